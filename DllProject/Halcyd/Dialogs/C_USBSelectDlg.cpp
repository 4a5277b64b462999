/*
 * Names the boxes by index from zero, so a count of 2 gives USB_ICE#000 and USB_ICE#001.
 */
#include "Dialogs/C_USBSelectDlg.h"

#include <cstdio>

bool C_USBSelectDlg::OnInitDialog(std::vector<std::string>& items, int& selected) const {
    items.clear();
    if (m_count <= 0) {
        return false;
    }
    for (int i = 0; i < m_count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "USB_ICE#%03d", i);
        items.emplace_back(text);
    }
    selected = m_selection;
    return true;
}
