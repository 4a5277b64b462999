/*
 * Holds a row's text and reports each change; a word is formatted first, so 0x1F shows as
 * 0x0000001F.
 */
#include "Dialogs/CMyPropertyGridProperty.h"

#include <cstdio>

void CMyPropertyGridProperty::SetText(std::string_view text) {
    m_strText = text;
    if (m_onChanged) {
        m_onChanged();
    }
}

void CMyPropertyGridProperty::SetWord(DWORD word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%.8X", static_cast<unsigned>(word));
    SetText(text);
}
