/*
 * Holds the tab texts and the chosen index, calling the change handler after they change.
 * Out-of-range indexes are refused without touching the state, and texts are stored whole but cut
 * when read.
 */
#include "Dialogs/CMyTabControl.h"

int CMyTabControl::InsertItem(int index, std::string_view text) {
    if (index < 0 || index > GetItemCount()) {
        return -1;
    }
    m_tabs.insert(m_tabs.begin() + index, std::string(text));
    // Inserting at 0 while tab 1 is chosen makes it 2; with none chosen, -1 stays below any valid
    // index.
    if (m_nCurSel >= index) {
        ++m_nCurSel;
    }
    Changed();
    return index;
}

BOOL CMyTabControl::DeleteAllItems() {
    m_tabs.clear();
    m_nCurSel = -1;
    Changed();
    return TRUE;
}

std::string CMyTabControl::GetItemText(int index) const {
    if (index < 0 || index >= GetItemCount()) {
        return {};
    }
    // Cut between characters, never inside a UTF-8 sequence.
    const std::string& text = m_tabs[static_cast<size_t>(index)];
    size_t characters = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        // Counts only bytes that start a character; the 100th such byte ends the text, leaving 99
        // characters.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && characters++ == kMaxTextLength) {
            return text.substr(0, at);
        }
    }
    return text;
}

int CMyTabControl::SetCurSel(int index) {
    if (index < 0 || index >= GetItemCount()) {
        return -1;
    }
    const int previous = m_nCurSel;
    if (index != m_nCurSel) {
        m_nCurSel = index;
        Changed();
    }
    return previous;
}

void CMyTabControl::Changed() {
    if (m_onChanged) {
        m_onChanged();
    }
}
