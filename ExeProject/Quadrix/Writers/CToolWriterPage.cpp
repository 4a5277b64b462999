/*
 * Runs the device checks and programming runs of a console-tool page. The resting command is the
 * check, repeated with a pause; Start hands over a run with a copy of the options. Checks and runs
 * both take the page's named mutex, so they exclude each other, while a second lock guards the
 * device state that Start reads. Results reach the window as frame codes, which the page handles
 * before passing them to the view.
 */
#include "Writers/CToolWriterPage.h"

#include "Common/Strings/StringFormat.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/sGlobalSetting.h"
#include "Platform/Sleep.h"

#include "Common/Log/GetAppLogger.h"

#include <chrono>

namespace {

// Applies to each lock separately, so a check that needs both can wait up to twice this long.
constexpr auto kLockWait = std::chrono::milliseconds(kWriterMutexWaitMs);

const char* ConnectText(bool connected) {
    return connected ? "Connect" : "Disconnect";
}

void PrintBusy() {
    ConsolePrint(FormatString("%s %s. %s", kConsoleInformation, std::string(kWriterMutexBusyText).c_str(),
                              kConsoleLineEnd));
}

} // namespace

CToolWriterPage::CToolWriterPage(std::string_view mutexName, const std::string& pageName, bool otpOptions)
    : m_frame(mutexName), m_reports(m_frame), m_worker(m_frame, pageName), m_pageName(pageName),
      m_otpOptions(otpOptions) {
    m_frame.SetRestingCommand(kCommandCheck);
    m_frame.SetRunCommands({kCommandProgram});
    m_frame.SetCommandHandler([this](int command) { RunCommand(command); });
    m_frame.SetPageCodeHandler([this](const platform::Message&, sWriterPageShown&) { return OnDeviceCode(); },
                               {CWriterPageFrame::kCodeDeviceInfo});
    m_frame.SetListener([this](WPARAM code) { OnFrameCode(code); });
    const sGlobalSetting& setting = g_GlobalSetting;
    m_shown.Erase.Checked = setting.Erase == 1;
    m_shown.Download.Checked = setting.Download == 1;
    m_shown.Verify.Checked = setting.Verify == 1;
}

void CToolWriterPage::StopAll() {
    m_worker.Stop();
}

void CToolWriterPage::RunCommand(int command) {
    if (command == kCommandCheck) {
        CheckDevice();
        platform::ProgramWait(kCheckPauseMs);
    } else if (command == kCommandProgram) {
        // The pointer form of any_cast gives null instead of throwing when no options were handed
        // over; the run then uses the boxes as they stand.
        const auto* handed = std::any_cast<sToolRunOptions>(&m_frame.RunData());
        RunProgram(handed != nullptr ? *handed : CurrentOptions());
    }
}

// Takes the page lock first and the control lock second. `find` runs under the page lock alone,
// and only `store` runs under both, so a slow tool doesn't hold up OnStart, which waits for the
// control lock without a limit.
int CToolWriterPage::CheckUnderLocks(const std::function<sFound()>& find, const std::function<void()>& store) {
    GetAppLogger()->LogAt("%s::CheckDevice", 5, __FILE__, __LINE__, m_pageName.c_str());
    const bool console = sGangPage::IsConsole();
    platform::NamedMutex::ScopedLock pageLock(m_frame.Mutex(), kLockWait);
    if (!pageLock) {
        if (console) {
            PrintBusy();
        }
        return 0;
    }
    const sFound found = find();
    std::unique_lock<std::timed_mutex> controlLock(m_controlLock, kLockWait);
    if (!controlLock.owns_lock()) {
        if (console) {
            PrintBusy();
        }
        // What was found is dropped here: nothing is stored and no code is posted, so the window
        // keeps its last device state.
        return 0;
    }
    store();
    controlLock.unlock();

    // Both parts are needed. With the dongle found but no board, the console prints "Device
    // Invalid", then "Dongle Connect. ChipBoard Disconnect", and the result is 0.
    const bool valid = found.Dongle && found.Board;
    if (console) {
        ConsolePrint(FormatString("%s Device %s. %s", kConsoleInformation, valid ? "Valid" : "Invalid",
                                  kConsoleLineEnd));
        ConsolePrint(FormatString("%s Dongle %s. ChipBoard %s.%s", kConsoleInformation, ConnectText(found.Dongle),
                                  ConnectText(found.Board), kConsoleLineEnd));
    }
    // Posted for an invalid device too, so the window also learns that one has gone. It comes
    // after `store`, so the new state is there when the code is handled.
    m_frame.PostCode(CWriterPageFrame::kCodeDeviceInfo, 0);
    return valid ? 1 : 0;
}

// Holds the page lock until `run` returns. When the lock can't be had, the busy text is reported
// as an error and 0 returned without touching the controls.
int CToolWriterPage::RunUnderPageLock(const std::function<int()>& run) {
    platform::NamedMutex::ScopedLock lock(m_frame.Mutex(), kLockWait);
    if (!lock) {
        m_reports.ClearBusy();
        m_reports.Report(kWriterMutexBusyText, 0);
        return 0;
    }
    m_frame.Page().EnableControls(false);
    m_reports.Report("", 1);
    // The empty status above doesn't count as tool output, since only Message sets the flag that
    // is cleared here.
    m_reports.BeginRun();
    return run();
}

bool CToolWriterPage::OnStart() {
    // CanStart is called with this lock held and must not take it again, as a timed_mutex isn't
    // recursive.
    std::unique_lock<std::timed_mutex> lock(m_controlLock);
    if (!CanStart()) {
        // Released before the message box, which stays open until the user answers; holding it
        // would make the worker's checks time out.
        lock.unlock();
        m_worker.RefuseStart();
        return false;
    }
    return m_worker.RequestRun(kCommandProgram, CurrentOptions());
}

// Changes the page's own record, not the global settings; those follow when a run is requested.
// The ids 1102 and 1103 count only on a page made with the OTP options, and unknown ids are
// ignored.
void CToolWriterPage::SetOptionChecked(int controlId, bool checked) {
    switch (controlId) {
    case 1033:
        m_shown.Download.Checked = checked;
        OnDownloadChanged();
        break;
    case 1034:
        m_shown.Verify.Checked = checked;
        break;
    case 1044:
        m_shown.Erase.Checked = checked;
        break;
    case 1102:
        if (m_otpOptions) {
            m_shown.Lock.Checked = checked;
        }
        break;
    case 1103:
        if (m_otpOptions) {
            m_shown.BlankCheck.Checked = checked;
        }
        break;
    default:
        break;
    }
}

sToolRunOptions CToolWriterPage::CurrentOptions() const {
    sToolRunOptions options;
    options.Erase = m_shown.Erase.Checked;
    options.Download = m_shown.Download.Checked;
    options.Verify = m_shown.Verify.Checked;
    options.Lock = m_otpOptions && m_shown.Lock.Checked;
    options.BlankCheck = m_otpOptions && m_shown.BlankCheck.Checked;
    // Without a flash file in use, File keeps its default value.
    if (g_GlobalSetting.UseFlashFile == 1) {
        options.File = g_GlobalSetting.FlashFile;
    }
    return options;
}

void CToolWriterPage::OnFrameCode(WPARAM code) {
    // The page updates its own controls first, so the view's listener then sees them as changed.
    if (code == CWriterPageFrame::kCodeControls) {
        OnControlsChanged();
    }
    if (m_viewListener) {
        m_viewListener(code);
    }
}
