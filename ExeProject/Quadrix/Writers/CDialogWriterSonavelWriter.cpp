#include "Writers/CDialogWriterSonavelWriter.h"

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

#include <chrono>

namespace {

constexpr auto kLockWait = std::chrono::milliseconds(kWriterMutexWaitMs);
constexpr DWORD kGreen = sGangPage::kGreen;
constexpr DWORD kRed = sGangPage::kRed;

const char* ConnectText(bool connected) {
    return connected ? "Connect" : "Disconnect";
}

void PrintInformation(const std::string& text) {
    ConsolePrint(FormatString("%s %s. %s", kConsoleInformation, text.c_str(), kConsoleLineEnd));
}

} // namespace

CDialogWriterSonavelWriter::CDialogWriterSonavelWriter()
    : CDialogWriterSonavelWriter(GetModuleDirectory(0).str()) {}

CDialogWriterSonavelWriter::CDialogWriterSonavelWriter(const std::string& moduleFolder)
    : m_frame(kMutexSonavelWriter), m_reports(m_frame), m_worker(m_frame, "CDialogWriterSonavelWriter"),
      m_tool(moduleFolder) {
    m_tool.SetHandler(&m_reports);
    m_tool.SetStopCheck(m_worker.StopCheck());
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
    // Dialog 194 has neither.
    m_shown.Lock.Shown = m_shown.Lock.Enabled = false;
    m_shown.BlankCheck.Shown = m_shown.BlankCheck.Enabled = false;
    m_shown.FirmwareLabel.clear();
}

CDialogWriterSonavelWriter::~CDialogWriterSonavelWriter() {
    m_worker.Finish();
}

void CDialogWriterSonavelWriter::InitializeDialog() {
    m_worker.Start();
}

void CDialogWriterSonavelWriter::StopAll() {
    m_worker.Stop();
}

void CDialogWriterSonavelWriter::RunCommand(int command) {
    if (command == kCommandCheck) {
        CheckDevice();
        Sleep(kCheckPauseMs);
    } else if (command == kCommandProgram) {
        const auto* handed = std::any_cast<sToolRunOptions>(&m_frame.RunData());
        RunAdapter(handed != nullptr ? *handed : CurrentOptions());
    }
}

int CDialogWriterSonavelWriter::CheckDevice() {
    GetAppLogger()->LogAt("%s", 5, __FILE__, __LINE__, "CDialogWriterSonavelWriter::CheckDevice");
    const bool console = sGangPage::IsConsole();
    platform::NamedMutex::ScopedLock pageLock(m_frame.Mutex(), kLockWait);
    if (!pageLock) {
        if (console) {
            PrintInformation(std::string(kWriterMutexBusyText));
        }
        return 0;
    }
    // The tool runs without the control lock: the window waits on it without a limit.
    sDeviceState found;
    if (m_tool.IsToolExist()) {
        m_tool.SetCommandKind(CSonavelWriterCmd::kDeviceList);
        const std::string& tool = m_tool.GetToolPath();
        if (m_tool.Execute(FormatString("%s -l", tool.c_str())) == 1 && m_tool.IsAdapterFound()) {
            found.AdapterFound = true;
            m_tool.Execute(FormatString("%s -p", tool.c_str()));
            found.BoardFound = m_tool.IsChipFound();
            found.ChipName = m_tool.GetChipName();
        }
    }
    std::unique_lock<std::timed_mutex> controlLock(m_controlLock, kLockWait);
    if (!controlLock.owns_lock()) {
        if (console) {
            PrintInformation(std::string(kWriterMutexBusyText));
        }
        return 0;
    }
    m_device = found;
    controlLock.unlock();

    const bool valid = found.AdapterFound && found.BoardFound;
    if (console) {
        ConsolePrint(FormatString("%s Device %s. %s", kConsoleInformation, valid ? "Valid" : "Invalid",
                                  kConsoleLineEnd));
        ConsolePrint(FormatString("%s Dongle %s. ChipBoard %s.%s", kConsoleInformation,
                                  ConnectText(found.AdapterFound), ConnectText(found.BoardFound),
                                  kConsoleLineEnd));
    }
    m_frame.PostCode(CWriterPageFrame::kCodeDeviceInfo, 0);
    return valid ? 1 : 0;
}

bool CDialogWriterSonavelWriter::RunStep(int kind, const std::string& line,
                                         bool (CSonavelWriterCmd::*done)() const) {
    m_tool.SetCommandKind(kind);
    m_tool.SetLastPercent(0);
    const bool ok = m_tool.Execute(line) == 1 && (m_tool.*done)();
    m_reports.ClearBusy();
    Sleep(kStepPauseMs);
    return ok;
}

int CDialogWriterSonavelWriter::RunAdapter(const sToolRunOptions& options) {
    platform::NamedMutex::ScopedLock lock(m_frame.Mutex(), kLockWait);
    if (!lock) {
        m_reports.ClearBusy();
        m_reports.Report(kWriterMutexBusyText, 0);
        return 0;
    }
    m_frame.Page().EnableControls(false);
    m_reports.Report("", 1);
    m_reports.SetStatusColor(kGreen);
    const std::string& tool = m_tool.GetToolPath();
    const std::string& file = options.File;
    bool ok = true;
    if (!options.Erase && !options.Download && !options.Verify) {
        m_reports.Report("no select any work option\n", 0);
        ok = false;
    }
    if (ok && options.Erase) {
        ok = RunStep(CSonavelWriterCmd::kErase, FormatString("%s -e APROM", tool.c_str()),
                     &CSonavelWriterCmd::IsEraseDone);
    }
    // The file goes to the tool inside double quotes: one that would not arrive as one argument is
    // refused before the tool starts.
    const bool fileFits = IsSingleArgument("\"" + file + "\"", file);
    const char* quoteText = "The file path holds a double quote, which the tool cannot take: ";
    if (ok && options.Download) {
        if (!CGangSourceFile::Exists(file)) {
            m_reports.Report("File is not exist, program unsuccessfully", 0);
            ok = false;
        } else if (!fileFits) {
            m_reports.Report(quoteText + file, 0);
            ok = false;
        } else {
            ok = RunStep(CSonavelWriterCmd::kWrite,
                         FormatString("%s -w APROM \"%s\"", tool.c_str(), file.c_str()),
                         &CSonavelWriterCmd::IsWriteDone);
        }
    }
    if (ok && options.Verify) {
        if (!CGangSourceFile::Exists(file)) {
            m_reports.Report("File is not exist, verify unsuccessfully", 0);
            ok = false;
        } else if (!fileFits) {
            m_reports.Report(quoteText + file, 0);
            ok = false;
        } else {
            ok = RunStep(CSonavelWriterCmd::kVerify,
                         FormatString("%s -v APROM \"%s\"", tool.c_str(), file.c_str()),
                         &CSonavelWriterCmd::IsVerifyDone);
        }
    }
    m_reports.SetStatusColor(ok ? kGreen : kRed);
    m_frame.Page().EnableControls(true);
    return ok ? 1 : 0;
}

sToolRunOptions CDialogWriterSonavelWriter::CurrentOptions() const {
    sToolRunOptions options;
    options.Erase = m_shown.Erase.Checked;
    options.Download = m_shown.Download.Checked;
    options.Verify = m_shown.Verify.Checked;
    if (g_GlobalSetting.UseFlashFile == 1) {
        options.File = g_GlobalSetting.FlashFile;
    }
    return options;
}

bool CDialogWriterSonavelWriter::OnStart() {
    std::unique_lock<std::timed_mutex> lock(m_controlLock);
    if (!(m_device.AdapterFound && m_device.BoardFound)) {
        lock.unlock();
        m_worker.RefuseStart();
        return false;
    }
    return m_worker.RequestRun(kCommandProgram, CurrentOptions());
}

void CDialogWriterSonavelWriter::SetOptionChecked(int controlId, bool checked) {
    switch (controlId) {
    case 1033:
        m_shown.Download.Checked = checked;
        break;
    case 1034:
        m_shown.Verify.Checked = checked;
        break;
    case 1044:
        m_shown.Erase.Checked = checked;
        break;
    default:
        break;
    }
}

LRESULT CDialogWriterSonavelWriter::OnDeviceCode() {
    std::lock_guard<std::timed_mutex> lock(m_controlLock);
    m_shown.DongleColor = m_device.AdapterFound ? kGreen : kRed;
    m_shown.BoardColor = m_device.BoardFound ? kGreen : kRed;
    m_shown.DongleLabel = m_device.AdapterFound ? FormatString("OTP Dongle-%s", "Connect")
                                                : FormatString("Dongle-%s", "Disconnect");
    m_shown.BoardLabel = FormatString("Chip Board-%s", ConnectText(m_device.BoardFound));
    m_shown.ChipNameLabel = m_device.AdapterFound && m_device.BoardFound && !m_device.ChipName.empty() &&
                                    g_GlobalSetting.DetectBoardInfo == 1
                                ? FormatString("Chip Name: %s", m_device.ChipName.c_str())
                                : std::string();
    return 1;
}

void CDialogWriterSonavelWriter::OnFrameCode(WPARAM code) {
    if (code == CWriterPageFrame::kCodeControls) {
        const bool enable = m_frame.Shown().ControlsEnabled;
        for (sToolPageShown::sControl* control :
             {&m_shown.Erase, &m_shown.Download, &m_shown.Verify, &m_shown.Start}) {
            control->Enabled = enable;
        }
    }
    if (m_viewListener) {
        m_viewListener(code);
    }
}

CDialogWriterSonavelWriter::sDeviceState CDialogWriterSonavelWriter::DeviceState() const {
    std::lock_guard<std::timed_mutex> lock(m_controlLock);
    return m_device;
}
