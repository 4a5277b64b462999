/*
 * Drives a USB HID writer box for a window page or a console run: device checks, downloads,
 * uploads, resource updates and single commands. A window request is packed into an sRun and
 * handed to m_frame, whose worker calls back into RunCommand. Whole-flash transfers pass through
 * RunFramed, which takes the named mutex and settles the verdict, and then RunTimed, which opens
 * the box, times the transfer and closes the box again. Single commands go through
 * UnderLockWithBox instead and leave the outcome record's operations alone. A transfer counts as
 * successful only if the outcome record agrees with the box's own result.
 */
#include "Writers/CDialogWriterForKVD5.h"

#include "Common/Strings/StringFormat.h"
#include "Links/CGangSourceFile.h"
#include "Links/WholeFileHelpers.h"
#include "Platform/InputFile.h"
#include "Platform/Prompt.h"
#include "Platform/Sleep.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/sGlobalSetting.h"
#include "Sim/DeviceBus.h"
#include "Writers/VoiceFiles/CPartialUpdateFile.h"

#include "Common/Log/GetAppLogger.h"

#include <chrono>
#include <strings.h>

namespace {

constexpr auto kLockWait = std::chrono::milliseconds(kWriterMutexWaitMs);
constexpr DWORD kGreen = sGangPage::kGreen;
constexpr DWORD kRed = sGangPage::kRed;
constexpr const char* kOpenDeviceFail = "Open device fail";

struct sAction {
    const char* Name;
    BYTE Code;
};
// RunKVD5Action searches this table without regard to case; its error text lists the same names,
// so a new action needs both changed.
constexpr sAction kActions[] = {{"PowerUp", CDialogWriterForKVD5::kActionPowerUp},
                                {"PowerDown", CDialogWriterForKVD5::kActionPowerDown},
                                {"StopMacro", CDialogWriterForKVD5::kActionStopMacro}};

const char* ConnectText(bool connected) {
    return connected ? "Connect" : "Disconnect";
}

} // namespace

// The handlers set here capture this and are called through m_frame and m_cmd, so the object must
// stay in place for as long as the worker can run.
CDialogWriterForKVD5::CDialogWriterForKVD5() : m_frame(kMutexKVD5WriterProcess) {
    m_cmd.SetMessageCB(this);
    m_cmd.SetStopCheck([this] { return m_frame.StopRequested(); });
    m_frame.SetRestingCommand(kCommandCheck);
    m_frame.SetRunCommands({kCommandDownload, kCommandUpload});
    m_frame.SetCommandHandler([this](int command) { RunCommand(command); });
    m_frame.SetPageCodeHandler([this](const platform::Message&, sWriterPageShown&) { return OnDeviceCode(); },
                               {CWriterPageFrame::kCodeDeviceInfo});
    // m_viewListener is looked up at each call, so it may be set after construction or left empty.
    m_frame.SetListener([this](WPARAM code) {
        if (m_viewListener) {
            m_viewListener(code);
        }
    });
    m_UploadSizeEdit.m_nTextLimit = 6;
    m_UploadSizeEdit.m_nRadixMode = CMyEdit::kRadixHex;
    // Read as hex, the default 10000 is 65536 bytes; six digits allow at most 0xFFFFFF.
    m_UploadSizeEdit.SetText("10000");
}

CDialogWriterForKVD5::~CDialogWriterForKVD5() {
    GetAppLogger()->LogAt("%s", 5, __FILE__, __LINE__, "CDialogWriterForKVD5::~CDialogWriterForKVD5");
    // The worker goes first: a command still running would otherwise have the device closed under
    // it.
    m_frame.StopWorker();
    m_cmd.CloseDevice();
    m_cmd.HidIO().CloseDevice();
}

void CDialogWriterForKVD5::InitializeDialog() {
    m_bDownload = true;
    m_UploadSizeEdit.SetText("10000");
    // Mode 1 is the ICP writer; in the other modes this call starts no worker, so no periodic
    // device check begins here.
    if (g_GlobalSetting.Mode == 1) {
        m_frame.StartWorker();
    }
}

void CDialogWriterForKVD5::StopAll() {
    GetAppLogger()->LogAt("%s", 5, __FILE__, __LINE__, "CDialogWriterForKVD5::StopAll");
    m_frame.StopWorker();
}

// ---- Reports ----

void CDialogWriterForKVD5::Report(std::string_view text, BOOL information) {
    m_frame.Page().ReportStatus(text, information);
}

void CDialogWriterForKVD5::SetStatusColor(DWORD color) {
    sGangPage& page = m_frame.Page();
    if (page.dwStatusColor == color) {
        return;
    }
    page.dwStatusColor = color;
    if (!sGangPage::IsConsole()) {
        // The unchanged text is reported again so that a status report follows the new color. A
        // copy is passed because the text belongs to the page being updated.
        page.ReportStatus(std::string(page.strStatus), 1);
    }
}

void CDialogWriterForKVD5::ClearBusy() {
    // Without this reset, OnState would take the next run's first state for a repeat of the last
    // one and drop it.
    m_nLastState = 0;
    if (m_frame.Page().bBusy && !sGangPage::IsConsole()) {
        m_frame.Page().SetBusy(false);
    }
    m_frame.Page().bBusy = false;
}

void CDialogWriterForKVD5::OnMessage(const char* text, int type) {
    // A null text is treated as an empty message, since a string_view must not be built from a
    // null pointer.
    const std::string_view message = text != nullptr ? text : "";
    sGangPage& page = m_frame.Page();
    if (sGangPage::IsConsole()) {
        page.strStatus = message;
        ConsolePrint(FormatString("%s %.*s %s", type == kError ? kConsoleError : kConsoleInformation,
                                  static_cast<int>(message.size()), message.data(), kConsoleLineEnd));
        return;
    }
    // In a window, a message equal to the status already shown is dropped; the console branch
    // above prints repeats too.
    if (page.strStatus != message) {
        page.ReportStatus(message, type == kError ? 0 : 1);
    }
}

void CDialogWriterForKVD5::OnProgress(int percent) {
    m_frame.Page().ReportProgress(percent);
}

void CDialogWriterForKVD5::OnState(int state) {
    // Repeated states are dropped, so the page is told only of changes. State 1 means busy, any
    // other value idle.
    if (state == m_nLastState || sGangPage::IsConsole()) {
        return;
    }
    m_nLastState = state;
    m_frame.Page().SetBusy(state == 1);
}

// ---- Worker ----

void CDialogWriterForKVD5::RunCommand(int command) {
    switch (command) {
    case kCommandCheck:
        CheckDeviceThread();
        platform::ProgramWait(kCheckPauseMs);
        break;
    case kCommandDownload:
    case kCommandUpload: {
        // The pointer form of any_cast gives null instead of throwing when the run data holds no
        // sRun. An empty run then takes its place, and a download ends with the empty-buffer
        // message. The run is copied, so the transfer works on its own data.
        const auto* handed = std::any_cast<sRun>(&m_frame.RunData());
        const sRun run = handed != nullptr ? *handed : sRun{};
        if (command == kCommandDownload) {
            RunDownloadProcessThread(run.Data);
        } else {
            RunUploadProcessThread(run.UploadPath, run.UploadSize);
        }
        platform::ProtocolPause(kRunPauseMs);
        break;
    }
    default:
        break;
    }
}

// Looks for the box by vendor and product id in the bus listing, without opening it through m_cmd.
// Returns 1 when it is present and usable. If the mutex is not obtained within kLockWait,
// connected stays false and the result is the same as for a missing box.
int CDialogWriterForKVD5::CheckDeviceThread() {
    const bool console = sGangPage::IsConsole();
    bool connected = false;
    {
        platform::NamedMutex::ScopedLock lock(m_frame.Mutex(), kLockWait);
        if (!lock) {
            if (console) {
                ConsolePrint(FormatString("%s %s. %s", kConsoleInformation, kWriterMutexBusyText.data(),
                                          kConsoleLineEnd));
            }
        } else {
            // A bus set in m_pUsbBus takes the place of the default one.
            platform::IUsbBus& bus = m_pUsbBus != nullptr ? *m_pUsbBus : sim::UsbBus();
            std::string failedCall;
            const std::vector<platform::UsbDeviceInfo> devices = bus.Enumerate(&failedCall);
            if (!failedCall.empty()) {
                GetAppLogger()->LogAt("CDialogWriterForKVD5::CheckDeviceThread, %s failed", 1, __FILE__,
                                      __LINE__, failedCall.c_str());
            }
            for (const platform::UsbDeviceInfo& device : devices) {
                if (device.vendorId != CKVD5WriterCmd::kVendorId ||
                    device.productId != CKVD5WriterCmd::kProductId) {
                    continue;
                }
                if (device.openError != 0) {
                    // Said once, not every two seconds: the node stays refused until someone acts.
                    if (device.errorText != m_strReportedOpenError) {
                        m_strReportedOpenError = device.errorText;
                        Report(device.errorText, 0);
                    }
                } else {
                    // Forgetting the old error lets the same text be reported again if the box is
                    // refused once more after working.
                    m_strReportedOpenError.clear();
                    connected = true;
                }
                // The first device with matching ids decides, even if it was refused; later
                // matches are not looked at.
                break;
            }
        }
    }
    // Stored before the device code is sent, because OnDeviceCode takes the color and text from
    // this flag.
    m_bConnected = connected;
    if (console) {
        ConsolePrint(FormatString("%s Device %s. %s", kConsoleInformation, connected ? "Valid" : "Invalid",
                                  kConsoleLineEnd));
        // Dongle and chip board are both printed from the one connected flag; the board is not
        // probed separately.
        ConsolePrint(FormatString("%s Dongle %s. ChipBoard %s.%s", kConsoleInformation,
                                  ConnectText(connected), ConnectText(connected), kConsoleLineEnd));
    } else {
        m_frame.SendCode(CWriterPageFrame::kCodeDeviceInfo, 0);
    }
    return connected ? 1 : 0;
}

// On success the box is left open and the caller has to close it. On failure the reason goes to
// the log, and the caller reports its own line to the page.
bool CDialogWriterForKVD5::OpenBox() {
    if (m_cmd.HidIO().OpenDevice(CKVD5WriterCmd::kVendorId, CKVD5WriterCmd::kProductId) == 1) {
        return true;
    }
    const std::string& why = m_cmd.HidIO().GetOpenError();
    GetAppLogger()->LogAt("CDialogWriterForKVD5, %s%s%s", 1, __FILE__, __LINE__, kOpenDeviceFail,
                          why.empty() ? "" : ": ", why.c_str());
    if (!why.empty() && sGangPage::IsConsole()) {
        // A box that is there but refused says why, beside the page's own line.
        ConsolePrint(FormatString("%s %s %s", kConsoleError, why.c_str(), kConsoleLineEnd));
    }
    return false;
}

// Wraps a transfer with the page's controls, color, lock and verdict. The body must return exactly
// 1 for success; any other value marks the record as failed. With takeLock false the body runs
// without this method taking the mutex.
int CDialogWriterForKVD5::RunFramed(const std::function<int()>& body, bool takeLock) {
    sGangPage& page = m_frame.Page();
    if (!sGangPage::IsConsole()) {
        // A window run keeps a record of its own; the console run's is the process's.
        m_frame.Outcome().Begin();
    }
    page.EnableControls(false);
    SetStatusColor(kGreen);
    int result = 0;
    if (takeLock) {
        platform::NamedMutex::ScopedLock lock(m_frame.Mutex(), kLockWait);
        if (!lock) {
            ClearBusy();
            Report(kWriterMutexBusyText, 0);
        } else {
            result = body();
        }
    } else {
        result = body();
    }
    if (result != 1) {
        // The page's current status text serves as the reason. Fail keeps an earlier reason if the
        // record already has one, so this does not overwrite the first cause.
        m_frame.Outcome().Fail(page.strStatus.empty() ? std::string("the run failed") : std::string(page.strStatus));
    }
    // A body that ended well after a stop or a step it did not count is no success.
    result = m_frame.Verdict(result == 1) ? 1 : 0;
    SetStatusColor(result == 1 ? kGreen : kRed);
    page.EnableControls(true);
    return result;
}

int CDialogWriterForKVD5::RunDownloadProcessThread(const sPrepareData& data) {
    return RunFramed([&] { return RunTimedDownload(data.ApromData); }, true);
}

int CDialogWriterForKVD5::RunUploadProcessThread(const std::string& path, DWORD size) {
    return RunFramed(
        [&] {
            RunOutcome& outcome = m_frame.Outcome();
            // Asked before the transfer, so an upload that ends without its report cannot count as
            // a success.
            outcome.Ask("upload");
            return RunTimed([&](std::string& message) {
                const int done = m_cmd.Upload(path.c_str(), size, message);
                if (done != 0) {
                    // Integer division drops a tail shorter than one piece: a size of two pieces
                    // and 5 bytes is reported as two pieces. The range shown is inclusive, hence
                    // whole - 1.
                    const DWORD whole = size / CKVD5WriterCmd::kPiece * CKVD5WriterCmd::kPiece;
                    outcome.Report("upload", FormatString("flash 0x0-0x%X, %u bytes read into %s", whole - 1, whole,
                                                          path.c_str()));
                }
                return done;
            });
        },
        true);
}

int CDialogWriterForKVD5::RunTimedDownload(std::span<const BYTE> bytes) {
    // The box's download erases, programs and verifies in one: the three are asked of it, and it
    // says what it did only when all three were done.
    RunOutcome& outcome = m_frame.Outcome();
    for (const char* operation : {"erase", "program", "verify"}) {
        outcome.Ask(operation);
    }
    if (bytes.empty()) {
        // Nothing to write needs no box to be refused: the box is not opened for it.
        Report("File buffer content is empty.", 0);
        ClearBusy();
        return 0;
    }
    return RunTimed([&](std::string& message) {
        const int done = m_cmd.Download(bytes, message);
        if (done != 0) {
            const auto length = static_cast<DWORD>(bytes.size());
            outcome.Report("erase", "the whole flash erased (the chip's busy poll ended)");
            // The end address is inclusive: 65536 bytes are shown as 0x0-0xFFFF. The empty check
            // above keeps length - 1 from wrapping.
            outcome.Report("program", FormatString("flash 0x0-0x%X, %u bytes written", length - 1, length));
            outcome.Report("verify", FormatString("flash 0x0-0x%X compared by the chip's checksum", length - 1));
        }
        return done;
    });
}

// Opens the box, runs one transfer and reports its result; the caller is expected to hold the
// mutex. The transfer returns nonzero for success and fills message, which is what the page shows
// on failure. On success the text is replaced by the line with the elapsed time.
int CDialogWriterForKVD5::RunTimed(const std::function<int(std::string&)>& transfer) {
    if (!OpenBox()) {
        Report(kOpenDeviceFail, 0);
        return 0;
    }
    // Taken after the box is open, so the time shown leaves out the opening.
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    int result = transfer(message) != 0 ? 1 : 0;
    RunOutcome& outcome = m_frame.Outcome();
    if (result == 1 && !outcome.Succeeded()) {
        // Something holds against the run (a stop that came after the box's last step, an
        // operation that never said what it did): no success is claimed.
        result = 0;
        message = outcome.Shortfall();
    }
    if (result == 1) {
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        message = FormatString("All Process Success...%.3f sec", seconds.count());
    }
    Report(message, result);
    // Sealing follows the success line, so a stop that arrives later cannot contradict what was
    // already reported. A failed run stays unsealed, and RunFramed can still add its reason.
    if (result == 1) {
        outcome.Seal();
    }
    ClearBusy();
    m_cmd.HidIO().CloseDevice();
    return result;
}

// ---- Console operations ----

int CDialogWriterForKVD5::UnderLockWithBox(const char* openFailText, const std::function<int()>& body) {
    platform::NamedMutex::ScopedLock lock(m_frame.Mutex(), kLockWait);
    if (!lock) {
        Report(kWriterMutexBusyText, 0);
        ClearBusy();
        return 0;
    }
    if (!OpenBox()) {
        Report(openFailText, 0);
        return 0;
    }
    const int result = body();
    m_cmd.HidIO().CloseDevice();
    return result;
}

int CDialogWriterForKVD5::RunKVD5Cmd(const sKVD5ChipCommand& command, const BYTE* bytes, int length,
                                     BYTE* reply, int replyLength) {
    return UnderLockWithBox("Device can't connect.", [&] {
        std::string message;
        // Zero is the failure answer, and its message goes to the page. Success reports nothing
        // here and only returns 1.
        if (m_cmd.RunChipCommand(command, bytes, length, reply, replyLength, message) == 0) {
            Report(message, 0);
            return 0;
        }
        return 1;
    });
}

int CDialogWriterForKVD5::RunKVD5Action(std::string_view name) {
    return UnderLockWithBox("Device can't connect.", [&] {
        // strcasecmp needs a terminated string, which a string_view does not promise. "powerup"
        // finds PowerUp. The lookup runs after the box is opened, so with no box even an unknown
        // name gets the connection message.
        const std::string wanted(name);
        for (const sAction& action : kActions) {
            if (strcasecmp(wanted.c_str(), action.Name) == 0) {
                // The code alone: the parameter of the box's call is the byte count, 1.
                std::string message;
                if (m_cmd.SendCommandNoReply(&action.Code, 1, message) == 0) {
                    Report(message, 0);
                    return 0;
                }
                return 1;
            }
        }
        // Nothing is sent for a name the box has no action for, and that is no success.
        Report(FormatString("Unknown KVD5 action \"%s\": PowerUp, PowerDown or StopMacro.", wanted.c_str()),
               0);
        return 0;
    });
}

// Writes a whole resource file through the same erase, program and verify transfer as a page
// download. The file is read before the box is opened, so an unreadable file ends the run without
// touching the device.
int CDialogWriterForKVD5::RunKVD5UpdateResource(const std::string& path) {
    return RunFramed(
        [&] {
            std::vector<BYTE> bytes;
            std::string text;
            if (!ReadFileToBuffer(path, bytes, text)) {
                // The reader's text is the system's alone ("Permission denied"): the file and the
                // reason are named together.
                platform::InputFile file;
                // The file is opened again just to choose the text: if that works, the path is put
                // before the reader's message, otherwise InputFile's own error is used.
                Report(file.Open(path) ? path + ": " + text : file.Error(), 0);
                return 0;
            }
            return RunTimedDownload(bytes);
        },
        true);
}

// Updates one resource, chosen by index, from a partial-update file. The file is parsed first, so
// one that cannot be read ends the run before the box is opened. The box is opened and closed here
// rather than in RunTimed, so no operations are asked and no elapsed time is shown.
int CDialogWriterForKVD5::CheckAndRunKVDUpdatePartialResource(const std::string& path, DWORD resourceIndex) {
    return RunFramed(
        [&] {
            CPartialUpdateFile::sResource resource;
            std::string message;
            if (!CPartialUpdateFile::Read(path, resource, message)) {
                Report(message, 0);
                ClearBusy();
                return 0;
            }
            if (!OpenBox()) {
                Report(kOpenDeviceFail, 0);
                ClearBusy();
                return 0;
            }
            // Any nonzero answer is turned into 1, the one value RunFramed accepts as success.
            const int result = m_cmd.ReadInfoHeader(resource.Data, resourceIndex, message) != 0 ? 1 : 0;
            Report(message, result);
            ClearBusy();
            m_cmd.HidIO().CloseDevice();
            return result;
        },
        true);
}

// ---- Window ----

void CDialogWriterForKVD5::PrepareProgramData(sPrepareData& data) {
    data.Reset();
    const sGlobalSetting& setting = g_GlobalSetting;
    if (!m_bDownload || setting.UseFlashFile != 1 || !CGangSourceFile::Exists(setting.FlashFile)) {
        return;
    }
    const BYTE* bytes = nullptr;
    DWORD length = 0;
    if (m_ice.LoadFile(setting.FlashFile.c_str(), &bytes, &length) != 1 || bytes == nullptr || length == 0) {
        return;
    }
    // Copied so that the run owns its bytes and no longer depends on the pointer LoadFile handed
    // out.
    data.ApromData.assign(bytes, bytes + length);
    data.ApromChecksum = sPrepareData::Checksum(data.ApromData);
}

bool CDialogWriterForKVD5::OnStart() {
    if (!CGangSourceFile::Exists(g_GlobalSetting.FlashFile)) {
        MessageBoxA(m_frame.Window(), "Download file doesn't exist.", "", MB_OK | MB_ICONERROR);
        return false;
    }
    // This is the result of the last device check, not a fresh probe; the box is opened later,
    // when the run starts.
    if (!m_bConnected) {
        MessageBoxA(m_frame.Window(), "Please check device exists", "", MB_OK | MB_ICONERROR);
        return false;
    }
    if (m_frame.IsRunPendingOrRunning()) {
        return false;
    }
    // The file is loaded now, before the request, so the run carries the content as it was at the
    // start. Empty data is still requested, and the run itself reports it.
    sRun run;
    PrepareProgramData(run.Data);
    return m_frame.RequestRun(kCommandDownload, std::move(run));
}

bool CDialogWriterForKVD5::OnUpload(std::string path) {
    if (path.empty() || m_frame.IsRunPendingOrRunning()) {
        return false;
    }
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // A dot counts only after the last slash: in "a.b/dump" it belongs to the folder, so the
    // result is "a.b/dump.mem". Another extension is kept and added to, "dump.bin" becoming
    // "dump.bin.mem", while "dump.MEM" stays as it is.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension || strcasecmp(path.c_str() + dot, ".mem") != 0) {
        path += ".mem";
    }
    sRun run;
    run.UploadPath = std::move(path);
    // The size is read at the request, so later edits of the field do not change a run already
    // waiting.
    run.UploadSize = m_UploadSizeEdit.GetValue();
    return m_frame.RequestRun(kCommandUpload, std::move(run));
}

void CDialogWriterForKVD5::SetOfflineTab(bool offline) {
    m_bOfflineTab = offline;
    if (m_viewListener) {
        m_viewListener(CWriterPageFrame::kCodeControls);
    }
}

LRESULT CDialogWriterForKVD5::OnDeviceCode() {
    // The flag is loaded once, so color and text agree even if the worker changes it in between.
    const bool connected = m_bConnected.load();
    m_dwConnectionColor = connected ? kGreen : kRed;
    m_strConnection = ConnectText(connected);
    return 1;
}
