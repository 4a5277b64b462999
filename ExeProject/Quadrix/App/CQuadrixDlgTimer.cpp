/*
 * Refreshes the dialog when a device comes or goes, and after a delay tells the writer pages which
 * of them is active. A device event is posted as a message, OnDeviceChange logs it and calls
 * ModeRefresh, and that rereads the object file and, except in mode 1, arms the timer. When the
 * timer fires, TimerAction sends each page its active or idle command from the page's table row.
 */
#include "App/CQuadrixDlg.h"

#include "App/QuadrixDlgCommon.h"
#include "Settings/sGlobalSetting.h"
#include "Settings/ProgramHelpers.h"

#include <cstdio>

using namespace quadrixdlg;

void CQuadrixDlg::StartTimer() {
    // Dropping a pending timer restarts the delay, so several device events in quick succession
    // end in one TimerAction.
    KillTimer();
    m_bTimerArmed = true;
    if (m_pWindow != nullptr) {
        m_pWindow->SetTimer(kDeviceCheckTimer, kDeviceCheckDelayMs);
    }
}

void CQuadrixDlg::KillTimer() {
    if (m_bTimerArmed && m_pWindow != nullptr) {
        m_pWindow->KillTimer(kDeviceCheckTimer);
    }
    m_bTimerArmed = false;
}

void CQuadrixDlg::OnTimer(UINT id) {
    if (id != kDeviceCheckTimer) {
        return;
    }
    // Disarmed before the action, so each StartTimer leads to one action at most.
    KillTimer();
    TimerAction();
}

// Gives the kind of the writer page that belongs to the current mode, or 0 when there is none.
// Mode 1 searches the table by WriterId, where an id of 0 never matches.
int CQuadrixDlg::TimerKind() const {
    const sGlobalSetting& setting = g_GlobalSetting;
    const DWORD series = setting.CurrentChip.SeriesEnum;
    switch (setting.Mode) {
    case 0:
        return IsSonavel2Chip(series) ? sWriterPageRow::kSonavel2 : sWriterPageRow::kSonavel1;
    case 2:
        return IsICPChip(series) ? sWriterPageRow::kK210Gang : 0;
    case 3:
        return sWriterPageRow::kOTPGang;
    case 1:
        for (const sWriterPageRow& row : m_table) {
            if (row.mode == 1 && row.writerId == setting.WriterId && setting.WriterId != 0) {
                return row.kind;
            }
        }
        return 0;
    default:
        return 0;
    }
}

void CQuadrixDlg::TimerAction() {
    const int active = TimerKind();
    if (active == 0) {
        return;
    }
    for (sPage& page : m_pages) {
        const sWriterPageRow& row = *page.row;
        // A negative value means that the page gets no command in that state.
        const int value = row.kind == active ? row.timerValue : row.idleValue;
        if (value >= 0 && row.setCommand != nullptr) {
            row.setCommand(*page.page, value);
        }
    }
}

void CQuadrixDlg::ModeRefresh() {
    const int mode = g_GlobalSetting.Mode;
    // Mode 1 returns before the timer is armed, so a refresh in this mode sends no delayed page
    // command.
    if (mode == 1) {
        ChangeSpeechChipNameFromObj();
        ChangeSpeechTessaronAndPellockMode();
        return;
    }
    if (mode == 3) {
        ChangeOTPChipNameFromObj();
    } else {
        SpeechChipSteps();
    }
    if (mode == 0 || mode == 2 || mode == 3) {
        StartTimer();
    }
}

void CQuadrixDlg::SpeechChipSteps() {
    if (IsSpeechChip(g_GlobalSetting.CurrentChip.SeriesEnum)) {
        // Comes first because the next two steps depend on the chip and the file's chip is
        // selected here.
        ChangeSpeechChipNameFromObj();
        UpdateChipSettingsFromObj(true);
        CheckSPIFlashRow(true);
    }
}

void CQuadrixDlg::WriteCommand(int kind, int command) {
    CMyDialog* page = WriterPage(kind);
    const sWriterPageRow* row = Row(kind);
    if (page != nullptr && row->setCommand != nullptr) {
        row->setCommand(*page, command);
    }
}

// Any action other than Arrival is posted as a removal, and any kind other than Hid as a volume.
void CQuadrixDlg::PostDeviceEvent(const platform::DeviceEvent& event) {
    const WPARAM what =
        event.action == platform::DeviceEvent::Action::Arrival ? kDeviceArrival : kDeviceRemoveComplete;
    const LPARAM type =
        event.kind == platform::DeviceEvent::Kind::Hid ? kDeviceTypeInterface : kDeviceTypeVolume;
    m_window.Post({kDeviceChangeMessage, what, type, event.name});
}

void CQuadrixDlg::OnDeviceChange(WPARAM event, LPARAM deviceType, const std::string& name) {
    if (event != kDeviceArrival && event != kDeviceRemoveComplete) {
        return;
    }
    const bool arrival = event == kDeviceArrival;
    char line[1024];
    if (deviceType == kDeviceTypeInterface) {
        // A name too long for the buffer is cut off in the log line; the refresh does not use it.
        std::snprintf(line, sizeof line,
                      arrival ? "HID device was mounted. (%s)\n" : "HID device was unmounted. (%s)\n",
                      name.c_str());
    } else if (deviceType == kDeviceTypeVolume) {
        std::snprintf(line, sizeof line,
                      arrival ? "Drive %s was mounted. (Mass Storage)\n"
                              : "Drive %s was unmounted. (Mass Storage)\n",
                      name.c_str());
    } else {
        return;
    }
    ConsolePrint(line);
    ModeRefresh();
}
