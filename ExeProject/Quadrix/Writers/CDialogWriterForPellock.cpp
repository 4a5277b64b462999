/*
 * Runs a writer page that works through two command-line tools, m_pellock for the OTP dongle and
 * m_traskel for the USB writer. CheckDevice asks the tools what is connected and stores the answer
 * in m_device; OnDeviceCode turns that into labels, colours and the set of usable controls.
 * RunProgram picks one of three runs from the device and the writer mode, and each run builds a
 * command line, executes it and closes through FinishRun. m_controlLock guards the device state,
 * the mode and the shown controls. It is not recursive, so the Apply methods expect it to be held
 * already, while SetWriterMode and GetWriterMode take it themselves.
 */
#include "Writers/CDialogWriterForPellock.h"

#include "Common/FileIO/PathHelpers.h"
#include "Common/Strings/StringFormat.h"
#include "Links/CGangSourceFile.h"
#include "Links/CommandLineArgs.h"
#include "Platform/Prompt.h"
#include "Platform/Sleep.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/sGlobalSetting.h"

#include "Common/Log/GetAppLogger.h"

namespace {

constexpr DWORD kGreen = sGangPage::kGreen;
constexpr DWORD kRed = sGangPage::kRed;

const char* ConnectText(bool connected) {
    return connected ? "Connect" : "Disconnect";
}

// A file the tool gets inside double quotes: false (with the status text) when it would not reach
// the tool as one argument.
bool QuotedFileFits(const std::string& file, std::string& text) {
    // The quoted text must parse back to exactly the file name. A path such as C:\my files\a.bin
    // passes because the quotes hold its blank together, while a double quote inside the path
    // would end the argument early.
    if (IsSingleArgument("\"" + file + "\"", file)) {
        return true;
    }
    text = "The file path holds a double quote, which the tool cannot take: " + file;
    return false;
}

} // namespace

CDialogWriterForPellock::CDialogWriterForPellock()
    : CDialogWriterForPellock(GetModuleDirectory(0).str(), platform::UserProfile()) {}

CDialogWriterForPellock::CDialogWriterForPellock(const std::string& moduleFolder,
                                                 platform::UserProfile profile)
    : CToolWriterPage(kMutexPellock, "CDialogWriterForPellock", true), m_pellock(moduleFolder),
      m_traskel(moduleFolder, std::move(profile)) {
    // Both tools report into the same m_reports and get the page's stop check, so status text and
    // stopping work alike whichever tool runs.
    m_pellock.SetHandler(&m_reports);
    m_traskel.SetHandler(&m_reports);
    m_pellock.SetStopCheck(StopCheck());
    m_traskel.SetStopCheck(StopCheck());
}

// The worker is ended in this body because m_pellock and m_traskel are destroyed right after it.
CDialogWriterForPellock::~CDialogWriterForPellock() {
    FinishWorker();
}

void CDialogWriterForPellock::InitializeDialog() {
    m_shown.ChipNameLabel.clear();
    m_shown.FirmwareLabel.clear();
    // The controls get their online layout before the worker starts, so its first device result
    // meets a page that is already set up.
    SetWriterMode(0);
    StartWorker();
}

// Chooses the run from the last stored check. A dongle wins over a USB writer, and its mode
// decides between OTP work (0) and SPI work (other values). With neither device it returns at
// once, without a pause.
void CDialogWriterForPellock::RunProgram(const sToolRunOptions& options) {
    sDeviceState device;
    int mode = 0;
    {
        // Device and mode are copied together, so they belong to the same moment, and the lock is
        // released before the tool runs. Holding it for a whole run would block everything that
        // reads or changes the controls.
        std::lock_guard<std::timed_mutex> lock(m_controlLock);
        device = m_device;
        mode = m_nWriterMode;
    }
    if (device.DongleFound) {
        if (mode == 0) {
            RunOnlineOTP(options);
        } else {
            RunOfflineSPI(options);
        }
        platform::ProtocolPause(kRunPauseMs);
    } else if (device.UsbWriter) {
        RunUSBWriter(options);
        platform::ProtocolPause(kRunPauseMs);
    }
}

// Asks the USB tool for the device with this id. It counts as present only if the tool ran
// successfully and reported both the device and a chip.
bool CDialogWriterForPellock::TryUsbDevice(const std::string& deviceId) {
    // The id goes into the command line without quotes, so a blank in it would split it into two
    // arguments.
    if (!IsSingleArgument("/Device:" + deviceId, "/Device:" + deviceId)) {
        GetAppLogger()->LogAt("CDialogWriterForPellock::CheckDevice, the device id \"%s\" holds a blank or a "
                              "double quote and is not tried",
                              1, __FILE__, __LINE__, deviceId.c_str());
        return false;
    }
    m_traskel.SetCommandKind(CTraskelCmd::kDeviceInfo);
    const std::string line =
        FormatString("%s /Console /Device:%s", m_traskel.GetToolPath().c_str(), deviceId.c_str());
    return m_traskel.Execute(line) == 1 && m_traskel.IsDeviceFound() && m_traskel.IsChipFound();
}

// Looks for the dongle first and tries the USB writer only when the first tool found neither
// dongle nor board. The result is collected in a local and copied to m_device in one assignment,
// so fields from two checks do not mix.
int CDialogWriterForPellock::CheckDevice() {
    sDeviceState found;
    const auto find = [&] {
        if (m_pellock.IsToolExist()) {
            // The old status is reset before the query, so that what is read below comes from this
            // answer.
            m_pellock.ResetStatus();
            m_pellock.SetCommandKind(CPellockCmd::kDeviceInfo);
            m_pellock.Execute(FormatString("%s /DeviceOption:c /INFO", m_pellock.GetToolPath().c_str()));
            found.DongleFound = m_pellock.IsDongleConnected() == 1;
            found.BoardFound = m_pellock.IsChipFound() == 1;
            found.Firmware = m_pellock.GetVersion();
            found.ChipName = m_pellock.GetChipName();
            found.Lock = m_pellock.GetOfflineLock() != 0;
        }
        // A check the stop ended goes no further: no second tool is started after it.
        const std::function<bool()> stopped = StopCheck();
        if (!found.DongleFound && !found.BoardFound && m_traskel.IsToolExist() && !stopped()) {
            const std::string stored = m_traskel.GetDeviceID();
            // The stored id is tried first, then the built-in one. With an empty stored id only
            // the built-in one is tried; when both are equal and the first try fails, there is no
            // second. A built-in id that answers becomes the stored one, which RunUSBWriter later
            // puts in its command line.
            bool answered = !stored.empty() && TryUsbDevice(stored);
            if (!answered && stored != kBuiltInDeviceId && TryUsbDevice(kBuiltInDeviceId)) {
                answered = true;
                m_traskel.SetDeviceID(kBuiltInDeviceId);
            }
            // One answer sets both flags, since TryUsbDevice succeeds only with a chip present.
            found.UsbWriter = answered;
            found.BoardFound = answered;
        }
        return sFound{found.DongleFound || found.UsbWriter, found.BoardFound};
    };
    return CheckUnderLocks(find, [&] { m_device = found; });
}

// The common end of the runs: it clears the busy state, reports the text, pauses, then sets the
// colour and enables the controls. It returns the result it was given, so a run can end with
// "return FinishRun(...)" at any step, and an early exit also gives the controls back.
int CDialogWriterForPellock::FinishRun(int result, const std::string& text) {
    m_reports.ClearBusy();
    m_reports.Report(text, result == 1 ? 1 : 0);
    if (!platform::ProtocolPause(kRunPauseMs) && result == 1) {
        // A stop after the tool's end changes nothing it did; the run's word stands.
        GetAppLogger()->LogAt("CDialogWriterForPellock::FinishRun, a stop came after the run had ended", 3,
                              __FILE__, __LINE__);
    }
    m_reports.SetStatusColor(result == 1 ? kGreen : kRed);
    m_frame.Page().EnableControls(true);
    return result;
}

// Picks the status text of a dongle run. On failure the tool's own reason comes first, then a
// status line already written during the run, and failureText only when neither exists. A pass
// goes straight to successText.
int CDialogWriterForPellock::FinishOtpRun(bool passed, const char* successText, const char* failureText) {
    if (const std::string why = m_pellock.RunFailureText(); !passed && !why.empty()) {
        // The tool's end says it failed (an exit status, a stop, a crash): that is the status.
        return FinishRun(0, why);
    }
    if (!passed && m_reports.StatusWrittenInRun()) {
        // The tool's own failure line stays the status.
        return FinishRun(0, std::string(m_frame.Page().strStatus));
    }
    return FinishRun(passed ? 1 : 0, passed ? successText : failureText);
}

// Does the online OTP work. Each ticked option adds a letter in the fixed order b, p, v, l, so
// download, verify and lock give "pvl". The verdict comes from IsOtpWorkPassed, not from what
// Execute returns.
int CDialogWriterForPellock::RunOnlineOTP(const sToolRunOptions& options) {
    return RunUnderPageLock([&] {
        m_pellock.ResetStatus();
        m_pellock.SetCommandKind(CPellockCmd::kOtpWork);
        const std::string& file = options.File;
        const bool fileExists = CGangSourceFile::Exists(file);
        // Only download and verify need the file; a blank check or a lock can run without one.
        if ((options.Download || options.Verify) && !fileExists) {
            return FinishRun(0, FormatString("File is not exist. %s\n", file.c_str()));
        }
        std::string letters;
        letters += options.BlankCheck ? "b" : "";
        letters += options.Download ? "p" : "";
        letters += options.Verify ? "v" : "";
        letters += options.Lock ? "l" : "";
        if (letters.empty()) {
            return FinishRun(0, "no select any work option\n");
        }
        const std::string& tool = m_pellock.GetToolPath();
        std::string line;
        // The file is named when it exists, except for a pure blank check. So "bp" passes it,
        // while "b" alone takes the short command line and leaves the path unchecked.
        if (fileExists && letters != "b") {
            std::string text;
            if (!QuotedFileFits(file, text)) {
                return FinishRun(0, text);
            }
            line = FormatString("%s /OTPOption:%s /ObjBinFile:\"%s\" /OTP", tool.c_str(), letters.c_str(),
                                file.c_str());
        } else {
            line = FormatString("%s /OTPOption:%s /OTP", tool.c_str(), letters.c_str());
        }
        m_pellock.Execute(line);
        return FinishOtpRun(m_pellock.IsOtpWorkPassed() == 1, "OTP online work successfully",
                            "OTP online work unsuccessfully");
    });
}

// Does the offline work through the tool's SPI command. Unlike the online run it needs an existing
// file for every choice, even for lock alone, and download is written "d" here: download and
// verify give "dv".
int CDialogWriterForPellock::RunOfflineSPI(const sToolRunOptions& options) {
    return RunUnderPageLock([&] {
        m_pellock.ResetStatus();
        m_pellock.SetCommandKind(CPellockCmd::kSpiWork);
        const std::string& file = options.File;
        if (!CGangSourceFile::Exists(file)) {
            return FinishRun(0, FormatString("File is not exist. %s\n", file.c_str()));
        }
        std::string letters;
        letters += options.Download ? "d" : "";
        letters += options.Verify ? "v" : "";
        letters += options.Lock ? "l" : "";
        if (letters.empty()) {
            return FinishRun(0, "no select any work option\n");
        }
        std::string text;
        if (!QuotedFileFits(file, text)) {
            return FinishRun(0, text);
        }
        m_pellock.Execute(FormatString("%s /SPIOption:%s /ObjBinFile:\"%s\" /SPI",
                                       m_pellock.GetToolPath().c_str(), letters.c_str(), file.c_str()));
        return FinishOtpRun(m_pellock.IsSpiWorkPassed() == 1, "OTP offline work successfully",
                            "OTP offline work unsuccessfully");
    });
}

// Runs the USB writer's automatic sequence with the stored device id. Erase adds two letters, so
// erase, download and verify give "ebpv". The lock and blank check options are not looked at, so
// ticking only those ends with "no select any work option".
int CDialogWriterForPellock::RunUSBWriter(const sToolRunOptions& options) {
    return RunUnderPageLock([&] {
        const std::string& file = options.File;
        if (!CGangSourceFile::Exists(file)) {
            return FinishRun(0, "File is not exist, process unsuccessfully");
        }
        m_traskel.SetCommandKind(CTraskelCmd::kAuto);
        std::string letters;
        letters += options.Erase ? "eb" : "";
        letters += options.Download ? "p" : "";
        letters += options.Verify ? "v" : "";
        if (letters.empty()) {
            return FinishRun(0, "no select any work option\n");
        }
        std::string text;
        if (!QuotedFileFits(file, text)) {
            return FinishRun(0, text);
        }
        const std::string deviceId = m_traskel.GetDeviceID();
        // The id is tested again because it is read afresh from the settings of the tool and again
        // stands unquoted in the command line.
        if (!IsSingleArgument("/Device:" + deviceId, "/Device:" + deviceId)) {
            return FinishRun(0, "The device id \"" + deviceId +
                                    "\" holds a blank or a double quote, which the tool cannot take.");
        }
        const bool ran =
            m_traskel.Execute(FormatString("%s /Console /Device:%s /ObjBinFile:\"%s\" /Option:%s /Auto",
                                           m_traskel.GetToolPath().c_str(), deviceId.c_str(), file.c_str(),
                                           letters.c_str())) == 1;
        // Success needs both: the tool ran properly, and it reported its automatic run as done.
        const int result = ran && m_traskel.IsAutoRun() ? 1 : 0;
        if (!ran) {
            // The reason is reported first, because FinishRun follows with only the general
            // "process file unsuccessfully".
            m_reports.Report(m_traskel.RunFailureText(), 0);
        }
        return FinishRun(result,
                         FormatString("process file %s", result == 1 ? "successfully" : "unsuccessfully"));
    });
}

// A USB writer needs its board in either mode. The dongle needs a board only online; in mode 1 the
// dongle alone is enough.
bool CDialogWriterForPellock::CanStart() const {
    return (m_device.UsbWriter && m_device.BoardFound) ||
           (m_nWriterMode == 0 && m_device.DongleFound && m_device.BoardFound) ||
           (m_nWriterMode == 1 && m_device.DongleFound);
}

void CDialogWriterForPellock::SetWriterMode(int mode) {
    std::lock_guard<std::timed_mutex> lock(m_controlLock);
    ApplyWriterMode(mode);
}

// Lays out the controls for the mode and the device in m_device. The caller holds m_controlLock.
// The order counts: first visibility and ticks, then the lock rule, which reads the Download tick,
// and last the block during a run, which overrides the enabling done before.
void CDialogWriterForPellock::ApplyWriterMode(int mode) {
    m_nWriterMode = mode;
    const bool usb = m_device.UsbWriter;
    const bool online = mode == 0;
    auto set = [](sToolPageShown::sControl& control, bool shown) {
        control.Shown = shown;
        control.Enabled = shown;
        // Hiding a control this way also clears its tick, so a hidden option is not left ticked.
        // Showing it again does not bring the tick back.
        if (!shown) {
            control.Checked = false;
        }
    };
    m_shown.Start.Shown = true;
    m_shown.Start.Enabled = true;
    if (usb && online) {
        m_shown.ModeLabel = "Online Mode";
        set(m_shown.Erase, true);
        set(m_shown.Download, true);
        set(m_shown.Verify, true);
        set(m_shown.Lock, false);
        // Hidden, but what was ticked stays for the OTP tool.
        m_shown.BlankCheck.Shown = false;
        m_shown.BlankCheck.Enabled = false;
    } else if (usb) {
        m_shown.ModeLabel = "Offline Mode(Not Support)";
        // Hidden, but what was ticked stays for the OTP tool.
        m_shown.Erase.Shown = false;
        m_shown.Erase.Enabled = false;
        set(m_shown.Download, false);
        set(m_shown.Verify, false);
        set(m_shown.Lock, false);
        set(m_shown.BlankCheck, false);
        // There is no offline work with the USB writer, so Start disappears along with the
        // options.
        m_shown.Start.Shown = false;
        m_shown.Start.Enabled = false;
    } else {
        m_shown.ModeLabel = online ? "Online Mode" : "Offline Mode";
        set(m_shown.Erase, false);
        set(m_shown.Download, true);
        set(m_shown.Verify, true);
        set(m_shown.Lock, true);
        set(m_shown.BlankCheck, online);
    }
    ApplyLockRule();
    // A device result or mode change can arrive during a run; without this last step it would
    // enable controls that the run had turned off.
    if (!m_frame.Shown().ControlsEnabled) {
        // A run holds the page: nothing is enabled until it ends.
        for (sToolPageShown::sControl* control : {&m_shown.Erase, &m_shown.Download, &m_shown.Verify,
                                                  &m_shown.Lock, &m_shown.BlankCheck, &m_shown.Start}) {
            control->Enabled = false;
        }
    }
}

// In offline mode with a dongle that reports its lock, and Download not ticked, Lock is ticked and
// cannot be changed. Ticking Download frees the control again but leaves the tick as it is. The
// caller holds m_controlLock.
void CDialogWriterForPellock::ApplyLockRule() {
    if (m_nWriterMode == 1 && m_device.Lock && !m_shown.Download.Checked) {
        m_shown.Lock.Checked = true;
        m_shown.Lock.Enabled = false;
    } else {
        m_shown.Lock.Enabled = true;
    }
}

// The Download tick is one of the inputs of the lock rule, so the rule is applied again after each
// click.
void CDialogWriterForPellock::OnDownloadClicked() {
    std::lock_guard<std::timed_mutex> lock(m_controlLock);
    ApplyLockRule();
}

// Shows the result of the last check. Either device turns the dongle colour green, while the label
// tells which one it is; the dongle is named first.
LRESULT CDialogWriterForPellock::OnDeviceCode() {
    std::lock_guard<std::timed_mutex> lock(m_controlLock);
    const bool dongle = m_device.DongleFound || m_device.UsbWriter;
    m_shown.DongleColor = dongle ? kGreen : kRed;
    m_shown.BoardColor = m_device.BoardFound ? kGreen : kRed;
    if (m_device.DongleFound) {
        m_shown.DongleLabel = FormatString("OTP Dongle-%s", "Connect");
    } else if (m_device.UsbWriter) {
        m_shown.DongleLabel = FormatString("USB Dongle-%s", "Connect");
    } else {
        m_shown.DongleLabel = FormatString("Dongle-%s", "Disconnect");
    }
    m_shown.BoardLabel = FormatString("Chip Board-%s", ConnectText(m_device.BoardFound));
    m_shown.FirmwareLabel = m_device.DongleFound && !m_device.Firmware.empty()
                                ? FormatString("Firmware Version: %s", m_device.Firmware.c_str())
                                : std::string();
    // The chip name needs a device, a board, a name that is not empty and the DetectBoardInfo
    // setting at 1; otherwise the label is emptied, so no old name remains.
    m_shown.ChipNameLabel =
        dongle && m_device.BoardFound && !m_device.ChipName.empty() && g_GlobalSetting.DetectBoardInfo == 1
            ? FormatString("Chip Name: %s", m_device.ChipName.c_str())
            : std::string();
    // The mode stays the same, but a USB writer may have come or gone, and that changes which
    // controls are offered. The lock is already held here, so SetWriterMode, which takes it again,
    // must not be used.
    ApplyWriterMode(m_nWriterMode);
    return 1;
}

// Applies the current mode again, which recomputes every control. The lock is taken twice, one
// after the other, so the caller must not hold it.
void CDialogWriterForPellock::OnControlsChanged() {
    SetWriterMode(GetWriterMode());
}

// Returns a copy made under the lock, so the caller can read it at leisure while a new check
// replaces m_device.
CDialogWriterForPellock::sDeviceState CDialogWriterForPellock::DeviceState() const {
    std::lock_guard<std::timed_mutex> lock(m_controlLock);
    return m_device;
}

int CDialogWriterForPellock::GetWriterMode() const {
    std::lock_guard<std::timed_mutex> lock(m_controlLock);
    return m_nWriterMode;
}
