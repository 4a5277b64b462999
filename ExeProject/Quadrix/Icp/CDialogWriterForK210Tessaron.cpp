/*
 * Connects the programming page's frame, worker and pollers, carries out worker commands and turns
 * the results into console lines or window status. Commands reach RunCommand through the frame,
 * while page messages come back through the frame's listener, which updates m_shown before the
 * view hears of them. Reports choose console or window at the moment of the call, and in a window
 * the status text is also weighed against the run's RunOutcome. Construction binds the threads
 * without starting them; InitializeDialog may start the worker, and StopAll or OnDestroy stops the
 * worker and both pollers.
 */
#include "Icp/CDialogWriterForK210Tessaron.h"

#include "Common/Strings/StringFormat.h"
#include "Platform/PrivateProfile.h"
#include "Platform/Sleep.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/sGlobalSetting.h"
#include "Settings/sInterruptRecord.h"
#include "Writers/ChipDatabase.h"

#include "Common/Log/GetAppLogger.h"
#include "Platform/StopSource.h"

#include <cctype>
#include <chrono>

namespace {

// Size in bytes of each work buffer: 0x4000 is 16384, so the four in m_WorkBuffers take 65536
// bytes per page object.
constexpr size_t kWorkBufferSize = 0x4000;

} // namespace

// The callbacks set here capture `this`, so the object must stay at its address while the frame or
// a poller can still call them.
CDialogWriterForK210Tessaron::CDialogWriterForK210Tessaron(HWND parent, int updateFlagOnStop)
    : m_bUpdateFlagOnStop(updateFlagOnStop), m_frame(kMutexK210Tessaron) {
    (void)parent;
    for (auto& buffer : m_WorkBuffers) {
        buffer.assign(kWorkBufferSize, 0);
    }
    // The chip database is complete before any page exists; its ICE_ID set is taken once.
    for (const sChipInfo& item : g_ChipInfoList) {
        // A set keeps one entry per value, so chips that share an ICE_ID collapse into one.
        m_IceIds.insert(item.ICE_ID);
    }
    m_MsgHandler.m_pMsgOwner = this;
    m_frame.SetRestingCommand(kCommandCheck);
    m_frame.SetRunCommands({kCommandProcess, kCommandUpload, kCommandCheckObj});
    m_frame.SetCommandHandler([this](int command) { RunCommand(command); });
    m_frame.SetPageCodeHandler(
        [this](const platform::Message& message, sWriterPageShown&) { return OnPageCode(message); },
        {CWriterPageFrame::kCodeDeviceInfo, CWriterPageFrame::kCodeOptionRow});
    // The order inside matters: m_shown is brought up to date first, then FollowRun acts on the
    // code, and the view's listener comes last so that it reads the finished state.
    m_frame.SetListener([this](WPARAM code) {
        if (code == CWriterPageFrame::kCodeProgress) {
            m_shown.ProgressPos = m_frame.Shown().ProgressPos;
        } else if (code == CWriterPageFrame::kCodeControls) {
            ApplyEnableRules(m_frame.Shown().ControlsEnabled);
            // A run turns the controls off while it runs and back on with its result's colour
            // set just before.
            m_shown.ResultColor =
                m_frame.Shown().ControlsEnabled ? m_frame.Shown().StatusColor : sGangPage::kGreen;
        }
        FollowRun(code);
        if (m_viewListener) {
            m_viewListener(code);
        }
    });
    m_frame.SetOptionReader([this] { ReadOptionControls(); });
    // The poller gets its own thread's running state as the condition to go on, so stopping that
    // thread is also what ends the loop.
    m_ShareMemoryThread.m_BoundFunction = [this] {
        ShareMemoryPoller([this] { return m_ShareMemoryThread.IsRunning() == 1; });
    };
    m_InterruptThread.m_BoundFunction = [this] {
        InterruptFilePoller([this] { return m_InterruptThread.IsRunning() == 1; });
    };
    const sGlobalSetting& setting = g_GlobalSetting;
    // Only the value 1 checks a box; any other stored number leaves it unchecked.
    m_shown[sIcpPageShown::Download].Checked = setting.Download == 1;
    m_shown[sIcpPageShown::Verify].Checked = setting.Verify == 1;
    m_shown[sIcpPageShown::Erase].Checked = setting.Erase == 1;
    m_shown[sIcpPageShown::StoreMiddleData].Checked = setting.Store == 1;
    m_shown[sIcpPageShown::LimitEdit].Text = "1";
    m_shown[sIcpPageShown::IncreaseFromEdit].Text = "18000000";
    m_shown[sIcpPageShown::WriteAddressEdit].Text = "40000";
    m_shown[sIcpPageShown::UploadSizeEdit].Text = "10000";
    m_shown[sIcpPageShown::UploadStartEdit].Text = "0";
    m_shown[sIcpPageShown::ClearLog].Shown = false;
    m_shown[sIcpPageShown::ProgramOption].Shown = false;
    m_shown[sIcpPageShown::OpenDirectory].Shown = false;
}

CDialogWriterForK210Tessaron::~CDialogWriterForK210Tessaron() {
    // The threads stop before the log object is released. This body runs before the members are
    // destroyed, so m_hProgramLogLib still exists during Release.
    StopAll();
    if (m_pProgramLogger != nullptr) {
        m_pProgramLogger->Release();
        m_pProgramLogger = nullptr;
    }
}

void CDialogWriterForK210Tessaron::InitializeDialog() {
    const sGlobalSetting& setting = g_GlobalSetting;
    if (setting.UIStyle == 1) {
        m_shown.ProgramOptions = {"Program all data", "Program only boot loader"};
        m_shown.ProgramOptionIndex = 0;
    }
    ReadOptionControls();
    SetICPMode(m_ICPMode.load());
    // The worker starts here only in mode 1, and its command is set before the start so that its
    // first pass already has the check to do.
    if (setting.Mode == 1) {
        m_frame.SetCommand(kCommandCheck);
        m_frame.StartWorker();
    }
    if (setting.IsSupportProgramLogToExcel == 1) {
        LoadProgramLog();
        m_shown[sIcpPageShown::ClearLog].Shown = true;
    }
}

// The threads are stopped before the INI writes, so the interrupt key is reset when this page's
// poller no longer reads it. A failed write is logged and does not stop the rest.
void CDialogWriterForK210Tessaron::StopAll() {
    m_frame.StopWorker();
    m_ShareMemoryThread.Stop();
    m_InterruptThread.Stop();
    const sGlobalSetting& setting = g_GlobalSetting;
    uint64_t length = 0;
    // The length serves only as proof that the file exists; the Windows profile call would
    // otherwise create a missing file. With the flag at 0 the file is not even queried.
    if (m_bUpdateFlagOnStop == 1 && QueryFileLength(setting.IceIniPath, length)) {
        GetAppLogger()->LogAt("Write UpgradeFWFlag %d", 3, __FILE__, __LINE__, 1);
        if (!WritePrivateProfileStringA("K210", "UpgradeFWFlag", "1", setting.IceIniPath.c_str())) {
            GetAppLogger()->LogAt("CDialogWriterForK210Tessaron::StopAll, cannot write UpgradeFWFlag into %s",
                                  1, __FILE__, __LINE__, setting.IceIniPath.c_str());
        }
    }
    // This reset does not depend on m_bUpdateFlagOnStop.
    if (QueryFileLength(setting.InterruptIniPath, length) &&
        !WritePrivateProfileStringA("Interrupt", "IsInterrupt", "0", setting.InterruptIniPath.c_str())) {
        GetAppLogger()->LogAt("CDialogWriterForK210Tessaron::StopAll, cannot reset IsInterrupt in %s", 1,
                              __FILE__, __LINE__, setting.InterruptIniPath.c_str());
    }
}

// Repeats StopAll's thread stops without its INI writes. The log object must be released before
// its library closes, because its code lives there; the null pointer keeps the destructor from
// releasing it twice.
void CDialogWriterForK210Tessaron::OnDestroy() {
    m_frame.StopWorker();
    m_ShareMemoryThread.Stop();
    m_InterruptThread.Stop();
    if (m_pProgramLogger != nullptr) {
        m_pProgramLogger->Release();
        m_pProgramLogger = nullptr;
    }
    m_bProgramLoggerReady = 0;
    m_hProgramLogLib.Close();
}

void CDialogWriterForK210Tessaron::RunCommand(int command) {
    switch (command) {
    case kCommandCheck:
        CheckFirmwareOnlyThread();
        CheckDevice();
        // The check is the resting command, so this wait sets the pace at which the device is
        // polled.
        platform::ProgramWait(static_cast<DWORD>(g_GlobalSetting.CheckDeviceInterval));
        break;
    case kCommandFirmware:
        CheckFirmwareOnlyThread();
        break;
    case kCommandProcess:
        RunProcess();
        break;
    case kCommandUpload:
        RunUpload();
        break;
    case kCommandCheckObj:
        CheckOBJFileWithConfigChecksum();
        break;
    default:
        break;
    }
}

// Type 1 is information, any other value an error. The result is 0 on every path and says nothing
// about the run.
int CDialogWriterForK210Tessaron::ReportStatus(const std::string& text, int type) {
    if (sGangPage::IsConsole()) {
        // A cleared status is the window's business: on the console it would be an empty line.
        if (text.empty()) {
            return 0;
        }
        ConsolePrint(FormatString("%s %s %s", type == 1 ? kConsoleInformation : kConsoleError, text.c_str(),
                                  kConsoleLineEnd));
        return 0;
    }
    // The window's record is marked as the console's is by its "Error: " lines, and the run's
    // last word comes from it: a success the record does not bear out is shown as what fell short.
    RunOutcome& outcome = Outcome();
    std::string shown = text;
    // An error with text is recorded before the repeat test below, so it counts even when the line
    // is not shown again.
    if (type != 1 && !text.empty()) {
        outcome.Fail(text);
    } else if (RunOutcome::IsFinalSuccessLine(text) && outcome.Failed()) {
        // The error the run already showed stays its last word.
        return 0;
    } else if (RunOutcome::IsFinalSuccessLine(text) && !outcome.Succeeded()) {
        // A shortfall of "verify missing" would appear as "Verify missing." in red, since type
        // becomes 0. The added full stop guarantees that shown[0] exists, and the unsigned char
        // cast keeps toupper defined for bytes above 127.
        shown = outcome.Shortfall() + ".";
        shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
        type = 0;
        outcome.Fail(outcome.Shortfall());
    }
    if (shown != m_StatusText) {
        m_StatusText = shown;
        // The line is drawn in the colour of its kind: information plain, an error red; a run's
        // end gives its last line the run's result colour.
        m_frame.Page().ShowStatus(shown, type == 1 ? kInformationColor : sGangPage::kRed);
    }
    return 0;
}

int CDialogWriterForK210Tessaron::ReportProgress(int percent) {
    // m_LastPercent starts at -1, so a first 0 is still reported; the sequence 0, 0, 1 gives two
    // reports.
    if (percent == m_LastPercent) {
        return 0;
    }
    m_LastPercent = percent;
    m_ProgressText = FormatString("%d %%", percent);
    if (sGangPage::IsConsole()) {
        ConsolePrint(FormatString("%s%s%s", kConsoleProgress, m_ProgressText.c_str(), kConsoleLineEnd));
        return 0;
    }
    m_frame.ReportProgress(percent);
    return 0;
}

void CDialogWriterForK210Tessaron::ClearBusy() {
    // The exchange tests and clears in one step, so when two threads call at once only one of them
    // posts the change.
    if (m_bBusy.exchange(false)) {
        m_frame.Page().SetBusy(false);
    }
}

// The path is stored first because RunProcess follows the current path, and the data is prepared
// before the run uses it. Everything happens on the calling thread, without the worker.
int CDialogWriterForK210Tessaron::ConsoleProcess(int path) {
    m_ICPMode = path;
    m_IceCmd.SetProgressSink(&m_MsgHandler);
    PrepareProgramData();
    return RunProcess();
}

bool CDialogWriterForK210Tessaron::IsExternalInterrupt() {
    // A stop requested of the process counts even with the interrupt option off; the stop byte and
    // the file key count only when EnableInterrupt is 1.
    return platform::StopSource::Process().Requested() ||
           (g_GlobalSetting.EnableInterrupt == 1 &&
            (g_InterruptRecord.StopByte.load() == 1 || g_InterruptRecord.FileInterrupt.load() == 1));
}

// Reporting with type 0 makes the interrupt an error, so a window run also records it as a
// failure.
bool CDialogWriterForK210Tessaron::CheckExternalInterrupt() {
    if (!IsExternalInterrupt()) {
        return false;
    }
    ReportStatus("Exist external interrupt", 0);
    return true;
}

sIcpConnection CDialogWriterForK210Tessaron::Connection() const {
    // The record is copied out under the lock, so the caller's copy stays consistent while the
    // worker publishes a new one. The mutex is not recursive: a thread that already holds
    // m_InfoMutex must not call this.
    std::lock_guard<std::timed_mutex> lock(m_InfoMutex);
    return m_Connection;
}
