// The runs of the ICP page's worker: command 3 (process), 4 (upload) and 6 (the object's
// configuration checksum against the chip), each under the page's lock through the frame, and the
// program log's one entry per process run.
#include "Icp/CDialogWriterForK210Tessaron.h"
#include "Icp/sIcpRegionStep.h"

#include "Common/Strings/StringFormat.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"

#include "Common/Log/GetAppLogger.h"

#include <filesystem>

namespace {

// Runs the worker's process and upload commands and holds the helpers the paths share. RunProcess
// and RunUpload each reset the shown status, then hand a function to the frame's RunDevice, which
// picks the path from m_ICPMode and passes back its result, 1 for success. The helpers open and
// close the program log around a run, report a step's text, and connect region steps to the page
// transfers. A message travels through a text reference: a failing step leaves its reason there,
// and the flow that called it reports it once at its end.
constexpr const char* kSpiFlashLoadFailText = "Failed to load SPIFlash content from the file";

} // namespace

// The percentage, status line and busy state are cleared before RunDevice is entered, so a refusal
// by JudgeRun already shows on a fresh status. Every refusal line is reported, not just the first,
// and the run ends with 0 before any operation is recorded as asked.
int CDialogWriterForK210Tessaron::RunProcess() {
    m_LastPercent = -1;
    ReportStatus("", 1);
    ClearBusy();
    return m_frame.RunDevice([this] {
        // Refused before the flow touches the box, so that the lamp turns red on the reason.
        const std::vector<std::string> refused = JudgeRun(m_ICPMode.load());
        if (!refused.empty()) {
            for (const std::string& line : refused) {
                ReportStatus(line, 0);
            }
            return 0;
        }
        AskOperations();
        switch (m_ICPMode.load()) {
        case kModeOnlineICE:
            return ProcessOnlineICEThread();
        case kModeOnlineICP:
            // Only this path names the chip to m_IceCmd before its flow starts; the flow itself
            // then opens the box through m_OnlineCmd.
            m_IceCmd.OpenICP(g_GlobalSetting.CurrentChip.ChipName);
            return ProcessOnlineICPThread();
        case kModeOffline:
            return ProcessOfflineICPThread();
        default:
            return 0;
        }
    });
}

RunOutcome& CDialogWriterForK210Tessaron::Outcome() {
    // The frame's record: the one its verdict (the status colour and the lamp) is taken from.
    return m_frame.Outcome();
}

// Records what the run was asked to do before a flow starts, so that reports such as
// EraseAndBlankCheck's "erase" entry land in the same record.
void CDialogWriterForK210Tessaron::AskOperations() {
    const sGlobalSetting& setting = g_GlobalSetting;
    RunOutcome& outcome = Outcome();
    // The offline box is only given images: the erase box has no part in its flow.
    outcome.Ask("erase", setting.OperationErase == 1 && m_ICPMode.load() != kModeOffline);
    outcome.Ask("program", setting.OperationProgram == 1);
    outcome.Ask("verify", setting.OperationVerify == 1);
}

int CDialogWriterForK210Tessaron::RunUpload() {
    m_LastPercent = -1;
    ReportStatus("", 1);
    ClearBusy();
    // The pointer form of any_cast gives null instead of throwing when the run data holds another
    // type, and a default request is used then. The request is copied before RunDevice, so the
    // flow works on its own copy.
    const auto* given = std::any_cast<sIcpUploadRequest>(&m_frame.RunData());
    const sIcpUploadRequest request = given != nullptr ? *given : sIcpUploadRequest{};
    return m_frame.RunDevice([this, &request] {
        switch (m_ICPMode.load()) {
        case kModeOnlineICE:
            return ProcessOnlineICEUploadThread(request);
        case kModeOnlineICP:
            return ProcessOnlineICPUploadThread(request);
        case kModeOffline:
            return ProcessOfflineICPUploadThread(request);
        default:
            return 0;
        }
    });
}

// Returns true only when the log is really open, and the caller must hand that value to
// CloseProgramLogForRun. A run that programs nothing, has no flash data or whose file length can't
// be read gets no log entry.
bool CDialogWriterForK210Tessaron::OpenProgramLogForRun() {
    const sGlobalSetting& setting = g_GlobalSetting;
    uint64_t length = 0;
    if (setting.IsSupportProgramLogToExcel != 1 || m_bProgramLoggerReady == 0 ||
        m_pProgramLogger == nullptr || setting.OperationProgram != 1 || !m_bHasFlashData ||
        !QueryFileLength(setting.FlashFile, length)) {
        return false;
    }
    std::string folder = setting.ProgramLogFolder;
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    // The log is named after the flash file without its extension: folder "logs" and flash file
    // "data/app.hex" give "logs/app.xlsx". An empty folder gets no slash, which would otherwise
    // point at the root.
    const std::string file = folder + std::filesystem::path(setting.FlashFile).stem().string() + ".xlsx";
    if (m_pProgramLogger->Open(file.c_str()) != 1) {
        const char* error = m_pProgramLogger->GetErrorText();
        GetAppLogger()->LogAt("CDialogWriterForK210Tessaron, program log %s: %s", 1, __FILE__, __LINE__,
                              file.c_str(), error != nullptr ? error : "");
        return false;
    }
    return true;
}

// Does nothing unless the run opened the log, so a flow may call it on every exit. A good run with
// checksum 0x1A2B is entered as "0,0x1A2B,0," followed by its text.
void CDialogWriterForK210Tessaron::CloseProgramLogForRun(bool opened, bool ok, WORD checksum,
                                                         const std::string& text) {
    if (!opened || m_pProgramLogger == nullptr) {
        return;
    }
    // Failure flag, the object's checksum, a count the log keeps at 0, the run's last text.
    m_pProgramLogger->AddEntry(
        FormatString("%d,0x%.4X,%d,%s", ok ? 0 : 1, checksum, 0, text.c_str()).c_str());
    m_pProgramLogger->Close();
}

// The step is expected to write into the same text, which is cleared first so that a step with
// nothing to say doesn't repeat the previous message. On failure the text is left unreported for
// the caller.
bool CDialogWriterForK210Tessaron::RunReportedStep(std::string& text, const std::function<int()>& step) {
    text.clear();
    if (step() != 1) {
        return false;
    }
    if (!text.empty()) {
        ReportStatus(text, 1);
    }
    return true;
}

// A refusal moves the reason into text, while a remark on a suitable chip is reported at once and
// leaves text as it was.
bool CDialogWriterForK210Tessaron::PassesSuitability(int path, std::string& text) {
    std::string suitability;
    if (IsSuitableBodyNameOnlineMode(path, suitability) != 1) {
        text = suitability;
        return false;
    }
    if (!suitability.empty()) {
        ReportStatus(suitability, 1);
    }
    return true;
}

bool CDialogWriterForK210Tessaron::SpiFlashInRun() const {
    const sGlobalSetting& setting = g_GlobalSetting;
    return m_bHasSpiFlashData && (setting.OperationProgram == 1 || setting.OperationVerify == 1);
}

// The content was read before this point; only its presence is tested here, so an empty buffer
// counts as a failed load.
bool CDialogWriterForK210Tessaron::SpiFlashDataLoaded(std::string& text) {
    ClearBusy();
    ReportStatus("Load SPIFlash content from file...", 1);
    if (m_PrepareData.SpiFlashData.empty()) {
        text = kSpiFlashLoadFailText;
        return false;
    }
    return true;
}

// Turns the page calls' result of 1 into the true that a region step expects. Both functions hold
// this object's pointer, so the step must not outlive it.
void CDialogWriterForK210Tessaron::UsePages(sIcpRegionStep& step) {
    step.Write = [this](const BYTE* bytes, DWORD length, DWORD at) {
        return WritePages(bytes, length, at) == 1;
    };
    step.Read = [this](BYTE* buffer, DWORD length, DWORD at) { return ReadPages(buffer, length, at) == 1; };
}

std::string CDialogWriterForK210Tessaron::ProcessSuccessText(std::chrono::steady_clock::time_point started) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return FormatString("All Process Success...%.3f sec", seconds);
}
