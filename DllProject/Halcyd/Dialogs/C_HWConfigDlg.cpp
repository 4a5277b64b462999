/*
 * Carries the breakpoint table into the breakpoint page on opening and back out on OK. Setup keeps
 * only pointers to the information block and the table, so both must outlive their use here.
 */
#include "Dialogs/C_HWConfigDlg.h"

int C_HWConfigDlg::Setup(const Info* info, BYTE* table, DWORD memoryBytes, const std::string& chipName,
                         DWORD value) {
    // A refused call leaves the earlier setup untouched.
    if (info == nullptr || table == nullptr) {
        return 0;
    }
    m_info = info;
    m_table = table;
    m_memoryBytes = memoryBytes;
    m_chipName = chipName;
    m_value = value;
    return 1;
}

void C_HWConfigDlg::OnInitDialog() {
    m_tab = 0;
    if (m_table != nullptr) {
        // The table's length is not checked: it must hold at least kTableSize bytes.
        m_breakPage.Fill(std::span<const BYTE, hwbreak::kTableSize>(m_table, hwbreak::kTableSize));
    }
    if (m_info != nullptr) {
        m_infoPage.Fill(m_chipName, m_memoryBytes, m_info->libraryId, m_info->boardIdHigh,
                        m_info->boardIdLow);
    }
}

void C_HWConfigDlg::SelectTab(int index) {
    // An index outside the tabs, such as -1 for no selection, keeps the current one.
    if (index >= 0 && index < static_cast<int>(kTabs.size())) {
        m_tab = index;
    }
}

void C_HWConfigDlg::OnOK() {
    if (m_table != nullptr) {
        m_breakPage.ReadBack(std::span<BYTE, hwbreak::kTableSize>(m_table, hwbreak::kTableSize));
    }
}
