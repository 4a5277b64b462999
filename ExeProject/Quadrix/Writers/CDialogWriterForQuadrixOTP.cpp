/*
 * Drives an OTP programming run in two stages: the outside tool turns the object file into SPI
 * images, then each image is written to the box, read back, or both. Start copies the lock choice
 * on the window thread; the worker then enters through RunCommand, and RunOnBox takes it through
 * JudgeRun and DownloadSteps, which share one image list. Messages from the tool come back through
 * the On... handlers and are passed to the frame for display. Supply switching is separate from
 * the worker and takes the same mutex itself.
 */
#include "Writers/CDialogWriterForQuadrixOTP.h"

#include "Common/FileIO/CZoIniFile.h"
#include "Common/Strings/StringFormat.h"
#include "Links/CGangSourceFile.h"
#include "Platform/PrivateProfile.h"
#include "Platform/Prompt.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/sGlobalSetting.h"

#include "Common/Log/GetAppLogger.h"

#include <chrono>
#include <vector>

namespace {

constexpr const char* kDownloadMethod = "CDialogWriterForQuadrixOTP::DoDownloadProcess";

// The settings kept in the project file, with our text of the values.
constexpr const char* kOn = "1";
constexpr const char* kOff = "0";

// The box operation of a supply-command row: the supply switch and on (1) or off (0).
int SendSupplyCommand(CQuadrixOTPCmd& box, size_t row) {
    using Switch = int (CQuadrixOTPCmd::*)(BYTE);
    // Entries follow the pairs of kSupplyCommands, enable before disable, so both tables must
    // change together. Row 5, "VPPA_DISABLE", gives 5 / 2 = 2, which is SetVPPA, and 5 % 2 = 1,
    // which sends 0.
    static constexpr Switch kSwitches[] = {&CQuadrixOTPCmd::SetVA,   &CQuadrixOTPCmd::SetVB,
                                           &CQuadrixOTPCmd::SetVPPA, &CQuadrixOTPCmd::SetVPPB,
                                           &CQuadrixOTPCmd::SetVDDA, &CQuadrixOTPCmd::SetVDDB};
    return (box.*kSwitches[row / 2])(row % 2 == 0 ? 1 : 0);
}

} // namespace

CDialogWriterForQuadrixOTP::CDialogWriterForQuadrixOTP()
    : m_frame(kMutexQuadrixOTP), m_Pellock(g_GlobalSetting.ExeFolder) {
    m_OTPCmd.SetPage(&m_frame.Page());
    m_Pellock.SetHandler(this);
    // A tool that hangs is ended by a stop, not waited for: closing the window stops the page.
    m_Pellock.SetStopCheck([this] { return m_frame.StopRequested(); });
    // The handlers capture this, so the page has to stay at one address while the frame and the
    // tool can call it; the deleted copy operations help to keep that so.
    m_frame.SetCommandHandler([this](int command) { RunCommand(command); });
    m_frame.SetPageCodeHandler(
        [this](const platform::Message& message, sWriterPageShown&) { return OnPageCode(message); });
}

CDialogWriterForQuadrixOTP::~CDialogWriterForQuadrixOTP() {
    // The worker's commands use m_OTPCmd and m_Pellock, which are declared after m_frame and so
    // are destroyed before it. Ending the worker in the destructor body comes ahead of all member
    // destruction.
    m_frame.EndWorker("CDialogWriterForQuadrixOTP");
}

void CDialogWriterForQuadrixOTP::InitializeDialog() {
    m_frame.InitializeGangPage(3);
}

void CDialogWriterForQuadrixOTP::StopAll() {
    m_frame.StopAll("CDialogWriterForQuadrixOTP");
}

void CDialogWriterForQuadrixOTP::SaveConfig(CZoIniFile& ini) {
    const C_CUString path = ini.GetFilePath();
    const struct {
        const char* key;
        BYTE value;
    } keys[] = {{"Download", g_GlobalSetting.Download},
                {"Verify", g_GlobalSetting.Verify},
                {"EnableLock", EnableLock}};
    // A value other than 1 is stored as "0". A key that cannot be written is logged and the loop
    // goes on, so one failure does not keep the others from being saved, and the caller is not
    // told.
    for (const auto& key : keys) {
        if (WritePrivateProfileStringA(kConfigSection, key.key, key.value == 1 ? kOn : kOff, path.c_str()) ==
            0) {
            GetAppLogger()->LogAt("CDialogWriterForQuadrixOTP::SaveConfig, cannot write %s to %s", 1,
                                  __FILE__, __LINE__, key.key, path.c_str());
        }
    }
}

void CDialogWriterForQuadrixOTP::LoadConfig(CZoIniFile& ini) {
    const struct {
        const char* key;
        // A reference, unlike the copy in SaveConfig, so the assignment in the loop below reaches
        // the setting itself.
        BYTE& value;
    } keys[] = {{"Download", g_GlobalSetting.Download},
                {"Verify", g_GlobalSetting.Verify},
                {"EnableLock", EnableLock}};
    for (const auto& key : keys) {
        const C_CUString text = ini.GetString(kConfigSection, key.key, "");
        // An absent key leaves its box as it is.
        if (!text.IsEmpty()) {
            // Only the exact text "1" switches an option on; "0", "yes" or "01" all switch it off.
            key.value = text.str() == kOn ? 1 : 0;
        }
    }
    // The callback is empty while no view is attached, and calling an empty std::function would
    // throw.
    if (m_optionsChanged) {
        m_optionsChanged();
    }
}

// ---- Window ----

void CDialogWriterForQuadrixOTP::OnStart() {
    m_frame.OnStart([this] {
        // The worker reads this atomic copy instead of EnableLock, which belongs to the window
        // thread. A click on the check box after this point no longer changes the lock option
        // handed to the tool.
        m_bLockOption = EnableLock == 1;
        return true;
    });
}

// Runs on the caller's thread, which can wait up to kWriterMutexWaitMs for the lock. The text must
// match a row exactly, including case; an unknown one is turned away before the lock or the box is
// touched.
bool CDialogWriterForQuadrixOTP::OnRun(std::string_view supplyCommand) {
    size_t row = 0;
    while (row < kSupplyCommands.size() && supplyCommand != kSupplyCommands[row]) {
        ++row;
    }
    if (row == kSupplyCommands.size()) {
        return false;
    }
    // Like any device run: the box is never driven while a run holds it, here or elsewhere.
    platform::NamedMutex::ScopedLock lock(m_frame.Mutex(), std::chrono::milliseconds(kWriterMutexWaitMs));
    if (!lock) {
        // The worker's record is not touched from here: the refusal goes to the window directly.
        m_frame.PostCode(CWriterPageFrame::kCodeStatus, sGangPage::kRed, std::string(kWriterMutexBusyText));
        return false;
    }
    // Becomes true only when the device opened and the switch answered kSuccess. The device is
    // closed on either path, also after a failed open.
    bool sent = false;
    if (m_OTPCmd.OpenDevice() == CQuadrixGangCmd::kSuccess) {
        const int result = SendSupplyCommand(m_OTPCmd, row);
        sent = result == CQuadrixGangCmd::kSuccess;
        if (!sent) {
            GetAppLogger()->LogAt("CDialogWriterForQuadrixOTP::OnRun, %s answered %d", 1, __FILE__, __LINE__,
                                  kSupplyCommands[row], result);
        }
    }
    m_OTPCmd.CloseDevice();
    return sent;
}

LRESULT CDialogWriterForQuadrixOTP::OnPageCode(const platform::Message& message) {
    if (message.wParam != CWriterPageFrame::kCodeLockQuestion) {
        return 0;
    }
    // No owner: the question stands on its own, whichever window is in front.
    EnableLock =
        MessageBoxA(nullptr, "Enable lock memory?", "Check Lock", MB_YESNO | MB_ICONQUESTION) == IDYES ? 1
                                                                                                       : 0;
    // The answer changed EnableLock behind the view's back, so its check box has to be refreshed.
    if (m_optionsChanged) {
        m_optionsChanged();
    }
    return 0;
}

// ---- Worker ----

void CDialogWriterForQuadrixOTP::RunCommand(int command) {
    switch (command) {
    case CWriterPageFrame::kCommandProgram:
        DoDownloadProcess();
        break;
    case CWriterPageFrame::kCommandCheck:
        CheckFirmwareProcess();
        break;
    case CWriterPageFrame::kCommandUpdate:
        m_OTPCmd.ChipReset();
        m_frame.SetCheckRunning(false);
        break;
    default:
        break;
    }
}

void CDialogWriterForQuadrixOTP::CheckFirmwareProcess() {
    m_frame.RunFirmwareCheck([this] { m_OTPCmd.GetFirmwareVersion(); }, kFirmwareNameFilter,
                             "CDialogWriterForQuadrixOTP::CheckFirmwareProcess");
}

int CDialogWriterForQuadrixOTP::DoDownloadProcess() {
    // Lives for the whole run: JudgeRun fills it and DownloadSteps reads it, both by reference
    // from inside RunOnBox.
    std::vector<CPellockCmd::SpiImage> images;
    return m_frame.RunOnBox(
        kDownloadMethod, m_OTPCmd, [&](std::string& text) { return JudgeRun(images, text); },
        [&] { return DownloadSteps(images); });
}

bool CDialogWriterForQuadrixOTP::JudgeRun(std::vector<CPellockCmd::SpiImage>& images, std::string& text) {
    // A run that programs and verifies nothing is no success.
    if (g_GlobalSetting.Download != 1 && g_GlobalSetting.Verify != 1) {
        text = "Nothing to do: neither Download nor Verify is selected";
        return false;
    }
    // Every image the tool made is there and holds data before the box is reached: a run that
    // programmed some of them would leave the chip half done.
    if (m_Pellock.GenerateSPIFiles(m_bLockOption ? 1 : 0, g_GlobalSetting.FlashFile, images) != 1 ||
        images.empty()) {
        // The tool's own reason, when there is one, goes out as a separate status line; the
        // refusal text of the run stays the general one.
        if (const std::string why = m_Pellock.RunFailureText(); !why.empty()) {
            m_frame.ReportStatus(why, 0);
        }
        text = "pack file fail";
        return false;
    }
    if (!m_Pellock.GetMissingImages().empty()) {
        text = FormatString("pack file fail: the image %s the tool listed is not there",
                            m_Pellock.GetMissingImages().front().c_str());
        return false;
    }
    for (const auto& [file, start] : images) {
        uint64_t length = 0;
        // Refusing a zero length here also keeps the end address in DownloadSteps, start + length
        // - 1, from falling below start.
        if (!QueryFileLength(file, length) || length == 0) {
            text = FormatString("pack file fail: the image %s the tool made is empty", file.c_str());
            return false;
        }
    }
    return true;
}

bool CDialogWriterForQuadrixOTP::DownloadSteps(const std::vector<CPellockCmd::SpiImage>& images) {
    const bool download = g_GlobalSetting.Download == 1;
    const bool verify = g_GlobalSetting.Verify == 1;
    RunOutcome& outcome = m_frame.Outcome();
    // Both parts are announced before any work, and their results are reported only after the last
    // image. A step that fails returns early, so neither part is reported for a run that was cut
    // short.
    outcome.Ask("program", download);
    outcome.Ask("verify", verify);
    std::string programmed;
    std::string compared;
    // Each image is written and then verified before the next one begins, so a failure leaves the
    // later images untouched.
    for (const auto& [file, start] : images) {
        const std::string name = CGangSourceFile::NamePart(file);
        uint64_t length = 0;
        QueryFileLength(file, length);
        // The end address is inclusive: start 0x1000 with length 0x200 gives 0x1000-0x11FF. The
        // sum is taken in 64 bits because length is a uint64_t, hence the %llX.
        const std::string region = FormatString("%s 0x%X-0x%llX", name.c_str(), start,
                                                static_cast<unsigned long long>(start + length - 1));
        std::string text;
        if (download) {
            const std::string title = FormatString("program %s", name.c_str());
            m_frame.ReportStatus(title, 1);
            const bool written = m_OTPCmd.WriteSPIFlash(title, file, start, text);
            if (!m_frame.FinishStep(written, text)) {
                return false;
            }
            // The separator goes in only between entries, so two images read like "a.bin 0x0-0xFF,
            // 256 bytes written; b.bin ...".
            programmed += (programmed.empty() ? "" : "; ") + region +
                          FormatString(", %llu bytes written", static_cast<unsigned long long>(length));
        }
        if (verify) {
            const std::string title = FormatString("verify %s", name.c_str());
            m_frame.ReportStatus(title, 1);
            const bool verified = m_OTPCmd.ReadSPIFlash(title, file, start, text);
            if (!m_frame.FinishStep(verified, text)) {
                return false;
            }
            compared += (compared.empty() ? "" : "; ") + region;
        }
    }
    if (download) {
        outcome.Report("program", programmed);
    }
    if (verify) {
        outcome.Report("verify", compared);
    }
    return m_frame.FinishRun();
}

// ---- I_ConsolePellockMsgHandler ----

int CDialogWriterForQuadrixOTP::OnMessage(const char* text) {
    // Null becomes an empty text, since a std::string must not be built from a null pointer.
    m_frame.ReportStatus(text != nullptr ? text : "", 1);
    return 1;
}

// The value doubles as the status colour. It is only stored here and nothing is posted, so the
// window gets it with a later post such as the one in OnResult.
int CDialogWriterForQuadrixOTP::OnStatus(int value) {
    m_nStatus = value;
    m_frame.Page().SetStatusColor(static_cast<DWORD>(value));
    return 1;
}

int CDialogWriterForQuadrixOTP::OnProgress(int percent) {
    m_frame.ReportProgress(percent);
    return 1;
}

int CDialogWriterForQuadrixOTP::OnResult(int value) {
    m_nResult = value;
    // Posts the page's current colour and text again; the result value itself is kept for
    // GetResultValue and is not part of the message.
    m_frame.PostCode(CWriterPageFrame::kCodeStatus, static_cast<LPARAM>(m_frame.Page().dwStatusColor),
                     m_frame.Page().strStatus);
    return 1;
}
