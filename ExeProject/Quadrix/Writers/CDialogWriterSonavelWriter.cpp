/*
 * Drives a command-line tool that erases, writes and verifies the APROM of a chip behind an
 * adapter, and turns its results into page state. A device check runs the tool to look for the
 * adapter and then the chip, and keeps the outcome in one device record that later feeds the
 * labels and decides whether Start is allowed. A run goes through the chosen steps in a fixed
 * order under the page lock and stops at the first failure. Both paths share one tool object,
 * whose command kind is set before a command line is executed.
 */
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

namespace {

constexpr DWORD kGreen = sGangPage::kGreen;
constexpr DWORD kRed = sGangPage::kRed;

const char* ConnectText(bool connected) {
    return connected ? "Connect" : "Disconnect";
}

} // namespace

CDialogWriterSonavelWriter::CDialogWriterSonavelWriter()
    : CDialogWriterSonavelWriter(GetModuleDirectory(0).str()) {}

CDialogWriterSonavelWriter::CDialogWriterSonavelWriter(const std::string& moduleFolder)
    : CToolWriterPage(kMutexSonavelWriter, "CDialogWriterSonavelWriter", false), m_tool(moduleFolder) {
    m_tool.SetHandler(&m_reports);
    m_tool.SetStopCheck(StopCheck());
    // Dialog 194 has neither.
    m_shown.Lock.Shown = m_shown.Lock.Enabled = false;
    m_shown.BlankCheck.Shown = m_shown.BlankCheck.Enabled = false;
    m_shown.FirmwareLabel.clear();
}

// The worker has to end here, while the tool and report members still exist; they are destroyed
// once this body returns, before the base class destructor runs.
CDialogWriterSonavelWriter::~CDialogWriterSonavelWriter() {
    FinishWorker();
}

void CDialogWriterSonavelWriter::InitializeDialog() {
    StartWorker();
}

// Looks for the adapter with "-l" and asks for the chip with "-p" only if one was found. The
// result is gathered in a local record and stored whole by the second callback, so a check that
// finds no tool or no adapter also replaces what an earlier check found.
int CDialogWriterSonavelWriter::CheckDevice() {
    sDeviceState found;
    const auto find = [&] {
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
        return sFound{found.AdapterFound, found.BoardFound};
    };
    return CheckUnderLocks(find, [&] { m_device = found; });
}

// A step succeeds only if the tool's run returns 1 and the given check, asked after the run,
// confirms the operation. The check is skipped when the run itself failed.
bool CDialogWriterSonavelWriter::RunStep(int kind, const std::string& line,
                                         bool (CSonavelWriterCmd::*done)() const) {
    m_tool.SetCommandKind(kind);
    // Each step counts its progress from zero, not from where the step before it ended.
    m_tool.SetLastPercent(0);
    const bool ran = m_tool.Execute(line) == 1;
    const bool ok = ran && (m_tool.*done)();
    m_reports.ClearBusy();
    if (!ran) {
        // Whatever the tool printed last (a progress at 100, a line of its own), its end says it
        // failed: the status says so, as an error.
        m_reports.Report(m_tool.RunFailureText(), 0);
    }
    // A stop during the pause turns a good step into a failed one, which keeps the next step from
    // starting. A step that had already failed keeps its own message instead of the stop text.
    if (!platform::ProtocolPause(kStepPauseMs) && ok) {
        m_reports.Report(kStopRequestText, 0);
        return false;
    }
    return ok;
}

int CDialogWriterSonavelWriter::RunAdapter(const sToolRunOptions& options) {
    return RunUnderPageLock([&] { return RunSteps(options); });
}

// Runs erase, download and verify in that order, each only if chosen and nothing before it failed.
// With Erase and Verify chosen, "-e" runs and then "-v"; if the erase fails, "-v" is never
// started, the status turns red and 0 is returned. Choosing nothing counts as a failure.
int CDialogWriterSonavelWriter::RunSteps(const sToolRunOptions& options) {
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
    const auto fileStep = [&](const char* missingText, int kind, const char* option,
                              bool (CSonavelWriterCmd::*done)() const) {
        // Looked at only by the steps that use the file, so a run that just erases needs no path.
        if (!CGangSourceFile::Exists(file)) {
            m_reports.Report(missingText, 0);
            return false;
        }
        if (!IsSingleArgument("\"" + file + "\"", file)) {
            m_reports.Report("The file path holds a double quote, which the tool cannot take: " + file, 0);
            return false;
        }
        return RunStep(kind, FormatString("%s %s APROM \"%s\"", tool.c_str(), option, file.c_str()), done);
    };
    if (ok && options.Download) {
        ok = fileStep("File is not exist, program unsuccessfully", CSonavelWriterCmd::kWrite, "-w",
                      &CSonavelWriterCmd::IsWriteDone);
    }
    if (ok && options.Verify) {
        ok = fileStep("File is not exist, verify unsuccessfully", CSonavelWriterCmd::kVerify, "-v",
                      &CSonavelWriterCmd::IsVerifyDone);
    }
    // No step returns early from this function, so success, refusal and failure all arrive here
    // and the controls are enabled again.
    m_reports.SetStatusColor(ok ? kGreen : kRed);
    m_frame.Page().EnableControls(true);
    return ok ? 1 : 0;
}

bool CDialogWriterSonavelWriter::CanStart() const {
    return m_device.AdapterFound && m_device.BoardFound;
}

// Redraws the labels from the last check under the control lock. With an adapter but no board, the
// dongle reads "OTP Dongle-Connect" in green, the board "Chip Board-Disconnect" in red, and the
// chip name is empty. The name needs both devices, a non-empty name and DetectBoardInfo equal to
// 1.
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

// Lock and Blank Check are left out on purpose: the constructor disabled them, and enabling the
// page must not bring them back.
void CDialogWriterSonavelWriter::OnControlsChanged() {
    const bool enable = m_frame.Shown().ControlsEnabled;
    for (sToolPageShown::sControl* control : {&m_shown.Erase, &m_shown.Download, &m_shown.Verify, &m_shown.Start}) {
        control->Enabled = enable;
    }
}

// Returns a copy made while the lock is still held, so the caller can read it without locking.
CDialogWriterSonavelWriter::sDeviceState CDialogWriterSonavelWriter::DeviceState() const {
    std::lock_guard<std::timed_mutex> lock(m_controlLock);
    return m_device;
}
