// The emulator configuration dialog ("ICE Configuration"), without its window: two tab pages
// (hardware breakpoints and emulator information) over the driver's breakpoint table. The view
// shows the pages and ends the dialog; OK reads the breakpoint page back into the table.
#pragma once

#include "Dialogs/C_TabHWBreak.h"
#include "Dialogs/C_TabHistory.h"
#include "Dialogs/C_TabIceInfo.h"
#include "Platform/WinTypes.h"

#include <array>
#include <span>
#include <string>

class C_HWConfigDlg {
public:
    static constexpr int kTemplate = 206;
    static constexpr const char* kCaption = "ICE Configuration";
    static constexpr std::array<const char*, 2> kTabs = {"Hardware Breakpoints", "ICE Information"};

    // The driver's information block: library ID and the two board ID words.
    struct Info {
        DWORD libraryId = 0;
        DWORD boardIdHigh = 0;
        DWORD boardIdLow = 0;
    };

    // 0 when the block or the table is missing. `value` comes back unchanged from `Value`.
    int Setup(const Info* info, BYTE* table, DWORD memoryBytes, const std::string& chipName, DWORD value);

    // What opening the dialog shows.
    void OnInitDialog();
    // Selecting a tab hides the current page and shows the chosen one.
    void SelectTab(int index);
    int CurrentTab() const { return m_tab; }
    // OK: the breakpoint page into the table.
    void OnOK();

    C_TabHWBreak& BreakPage() { return m_breakPage; }
    const C_TabIceInfo& InfoPage() const { return m_infoPage; }
    // Kept beside the tabs, not in the tab control.
    C_TabHistory& HistoryPage() { return m_historyPage; }
    DWORD Value() const { return m_value; }

private:
    const Info* m_info = nullptr;
    BYTE* m_table = nullptr;
    DWORD m_memoryBytes = 0;
    std::string m_chipName;
    DWORD m_value = 0;
    int m_tab = 0;
    C_TabHWBreak m_breakPage;
    C_TabIceInfo m_infoPage;
    C_TabHistory m_historyPage;
};
