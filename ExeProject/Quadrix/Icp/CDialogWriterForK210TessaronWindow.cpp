// What the ICP page does on its window thread: the path's controls, the buttons and the page's
// own WM_USER+4 codes.
#include "Icp/CDialogWriterForK210Tessaron.h"

#include "Common/Strings/StringFormat.h"
#include "Icp/sIcpUploadRequest.h"
#include "Links/CK210OnlineICECmd.h"
#include "Platform/Prompt.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/ChipRecords.h"

#include "Common/Log/GetAppLogger.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <strings.h>

namespace {

using Id = sIcpPageShown::Id;

const char* ConnectText(bool connected) {
    return connected ? "Connect" : "Disconnect";
}

// Regions are recognised by their list text rather than their position, because the settings
// decide which entries exist and so shift the positions.
bool IsRegion(const std::string& text, const char* name) {
    return strcasecmp(text.c_str(), name) == 0;
}

// An edit's hexadecimal text; 0 for nothing readable.
DWORD HexValue(const std::string& text) {
    // strtoul takes an optional 0x and stops at the first character that is no hex digit, so "1F
    // zz" gives 0x1F. Where unsigned long is wider, the cast keeps the low 32 bits.
    return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 16));
}

} // namespace

// Stores the path and then rebuilds what depends on it: erase and limit boxes, region list, upload
// fields, enabled states and the held result. A mode outside the three known ones still clears the
// firmware text and hides the upload fields, but keeps the old mode text and list.
void CDialogWriterForK210Tessaron::SetICPMode(int mode) {
    GetAppLogger()->LogAt("%s: mode = %d", 3, __FILE__, __LINE__, "CDialogWriterForK210Tessaron::SetICPMode", mode);
    m_ICPMode = mode;
    // Cleared first because only a preselected region sets it again, and the flag decides further
    // down whether the size and start fields appear.
    m_shown.UploadRegionList = false;
    m_shown.FirmwareText.clear();
    const sGlobalSetting& setting = g_GlobalSetting;
    // The online paths tick Erase and drop the limit, the offline path does the reverse. Whether
    // Erase is visible online is not decided here but in ShowOptionControls.
    if (mode == kModeOnlineICE || mode == kModeOnlineICP) {
        m_shown[Id::Erase].Checked = true;
        m_shown[Id::SetLimit].Checked = false;
        m_shown[Id::SetLimit].Shown = false;
        m_shown[Id::LimitEdit].Shown = false;
    } else if (mode == kModeOffline) {
        m_shown[Id::Erase].Shown = false;
        m_shown[Id::Erase].Checked = false;
        m_shown[Id::SetLimit].Shown = true;
        m_shown[Id::LimitEdit].Shown = true;
    }
    // Relies on the three mode values being consecutive with offline last: the range test and the
    // final branch of both selections depend on that order.
    if (mode >= kModeOnlineICE && mode <= kModeOffline) {
        m_shown.ModeText = mode == kModeOnlineICE   ? "ICP Interface (ICECLK,ICEDATA)"
                           : mode == kModeOnlineICP ? "ICP Interface (BP00,BP01)"
                                                    : "Offline Mode";
        m_shown.Regions.clear();
        // -1 means no region is selected; ApplyRegionRule and OnUpload both test for it.
        m_shown.RegionIndex = -1;
        if (setting.Upload == 1) {
            // Appends a region only when its setting is 1, and a preselected one also switches the
            // flag on. Online ICP with Flash, SPIFlash and Config enabled gives three entries with
            // index 1 selected. Without SPIFlash the index stays -1 and the size and start fields
            // are hidden.
            auto add = [&](BYTE key, const char* name, bool select) {
                if (key != 1) {
                    return;
                }
                m_shown.Regions.emplace_back(name);
                if (select) {
                    // Taken after the append, so it points at the new entry however many earlier
                    // regions were skipped.
                    m_shown.RegionIndex = static_cast<int>(m_shown.Regions.size()) - 1;
                    m_shown.UploadRegionList = true;
                }
            };
            if (mode == kModeOnlineICE) {
                add(setting.UploadFlash, "Flash", false);
                add(setting.UploadSPIFlash, "SPIFlash", true);
                add(setting.UploadProtectionPage, "Protection Page", false);
            } else if (mode == kModeOnlineICP) {
                add(setting.UploadFlash, "Flash", false);
                add(setting.UploadSPIFlash, "SPIFlash", true);
                add(setting.UploadConfig, "Config", false);
                add(setting.UploadProtectionPage, "Protection Page", false);
            } else {
                // OnUpload compares against these exact spellings, so a change to either name has
                // to be made there too. Nothing is preselected offline, which leaves the size and
                // start fields hidden.
                add(setting.UploadFlash, "2st-SPIFlash", false);
                add(setting.UploadSPIFlash, "1nd-SPIFlash", false);
            }
        }
    }
    if (m_shown.UploadRegionList) {
        m_shown[Id::UploadSizeEdit].Shown = true;
        m_shown[Id::UploadStartEdit].Shown = true;
        // Must follow the two lines that show the fields, since it hides them again for regions
        // without a size.
        ApplyRegionRule();
    } else {
        m_shown[Id::UploadSizeEdit].Shown = false;
        m_shown[Id::UploadStartEdit].Shown = false;
        m_shown[Id::IncreaseNumber].Shown = false;
        m_shown[Id::IncreaseFromEdit].Shown = false;
        m_shown[Id::WriteAddressEdit].Shown = false;
    }
    // The boxes may have been changed above, so the edits that depend on them are worked out again
    // at the end.
    m_shown[Id::LimitEdit].Enabled = m_shown[Id::SetLimit].Checked;
    m_shown[Id::IncreaseFromEdit].Enabled = m_shown[Id::IncreaseNumber].Checked;
    m_shown[Id::WriteAddressEdit].Enabled = m_shown[Id::IncreaseNumber].Checked;
    // The last run's result was made on the path the page had: on another one it says nothing.
    if (ReleaseStaleResult() && m_viewListener) {
        // The view is told only if a result was really released. The release comes first in the
        // condition, so it takes place even with no listener set.
        m_viewListener(CWriterPageFrame::kCodeStatus);
    }
}

// Shows each option whose setting is 1, lets SetICPMode apply the path's rules on top, and finally
// copies the resulting ticks into the global settings. The order counts, because the later steps
// override the earlier ones.
void CDialogWriterForK210Tessaron::ShowOptionControls() {
    const sGlobalSetting& setting = g_GlobalSetting;
    const bool offline = m_ICPMode.load() == kModeOffline;
    m_shown[Id::Erase].Shown = setting.Erase == 1 && !offline;
    if (offline) {
        m_shown[Id::Erase].Checked = false;
    }
    m_shown[Id::Download].Shown = setting.Download == 1;
    m_shown[Id::Verify].Shown = setting.Verify == 1;
    m_shown[Id::StoreMiddleData].Shown = setting.Store == 1;
    m_shown[Id::Test].Shown = setting.TestMode == 1;
    // A first pass by setting alone; SetICPMode below may hide the size and start fields again.
    for (const Id id : {Id::Upload, Id::UploadRegion, Id::UploadSizeEdit, Id::UploadStartEdit}) {
        m_shown[id].Shown = setting.Upload == 1;
    }
    m_shown[Id::BoardInfo].Shown = setting.DetectBoardInfo == 1;
    m_shown[Id::BoardLock].Shown = setting.DetectBoardLock == 1;
    SetICPMode(m_ICPMode.load());
    for (const Id id : {Id::IncreaseNumber, Id::IncreaseFromEdit, Id::WriteAddressEdit}) {
        m_shown[id].Shown = false;
    }
    // Goes through SetControlChecked rather than the field itself, so that the two dependent edits
    // are disabled along with the box.
    SetControlChecked(Id::IncreaseNumber, false);
    ReadOptionControls();
}

// Config and Protection Page take no size or start address, so both edits disappear for them and
// return for the flash regions. Without the list flag or a valid index the fields are left as they
// are.
void CDialogWriterForK210Tessaron::ApplyRegionRule() {
    if (!m_shown.UploadRegionList || m_shown.RegionIndex < 0 ||
        m_shown.RegionIndex >= static_cast<int>(m_shown.Regions.size())) {
        return;
    }
    const std::string& region = m_shown.Regions[static_cast<size_t>(m_shown.RegionIndex)];
    const bool sized = !IsRegion(region, "Config") && !IsRegion(region, "Protection Page");
    m_shown[Id::UploadSizeEdit].Shown = sized;
    m_shown[Id::UploadStartEdit].Shown = sized;
}

void CDialogWriterForK210Tessaron::OnRegionSelected(int index) {
    // Stored unchecked: an index of -1 or past the end is caught by the range tests wherever the
    // index is used.
    m_shown.RegionIndex = index;
    ApplyRegionRule();
}

// Switches the listed controls together, but an edit tied to a box also needs that box ticked.
// With enable true and SetLimit unticked, LimitEdit stays disabled.
void CDialogWriterForK210Tessaron::ApplyEnableRules(bool enable) {
    for (const Id id : {Id::Download, Id::Verify, Id::Erase, Id::StoreMiddleData, Id::Start, Id::SetLimit,
                        Id::IncreaseNumber, Id::Upload, Id::UploadRegion, Id::UploadSizeEdit, Id::UploadStartEdit,
                        Id::Test, Id::ClearLog, Id::CheckObj, Id::ProgramOption}) {
        m_shown[id].Enabled = enable;
    }
    m_shown[Id::LimitEdit].Enabled = enable && m_shown[Id::SetLimit].Checked;
    m_shown[Id::IncreaseFromEdit].Enabled = enable && m_shown[Id::IncreaseNumber].Checked;
    m_shown[Id::WriteAddressEdit].Enabled = enable && m_shown[Id::IncreaseNumber].Checked;
    ApplyRegionRule();
}

void CDialogWriterForK210Tessaron::SetControlChecked(Id id, bool checked) {
    m_shown[id].Checked = checked;
    if (id == Id::SetLimit) {
        // Checks the frame's state as well, so a box ticked while the controls are locked does not
        // open its edit.
        m_shown[Id::LimitEdit].Enabled = checked && m_frame.Shown().ControlsEnabled;
    } else if (id == Id::IncreaseNumber) {
        const bool enabled = checked && m_frame.Shown().ControlsEnabled;
        m_shown[Id::IncreaseFromEdit].Enabled = enabled;
        m_shown[Id::WriteAddressEdit].Enabled = enabled;
    } else if (id == Id::StoreMiddleData) {
        // This box takes effect on the settings at once, and the other options are copied along
        // with it.
        ReadOptionControls();
        m_shown[Id::OpenDirectory].Shown = checked;
    }
}

void CDialogWriterForK210Tessaron::SetEditText(Id id, const std::string& text) {
    m_shown[id].Text = text;
}

// Turns the page's ticks into 0 or 1 in the global settings. Two values keep what they had:
// LimitCount while SetLimit is unticked, and ProgramOption while its row is hidden.
void CDialogWriterForK210Tessaron::ReadOptionControls() {
    sGlobalSetting& setting = g_GlobalSetting;
    setting.OperationErase = m_shown[Id::Erase].Checked ? 1 : 0;
    setting.OperationProgram = m_shown[Id::Download].Checked ? 1 : 0;
    setting.OperationVerify = m_shown[Id::Verify].Checked ? 1 : 0;
    setting.StoreCopy = m_shown[Id::StoreMiddleData].Checked ? 1 : 0;
    setting.LimitCountGiven = m_shown[Id::SetLimit].Checked ? 1 : 0;
    if (m_shown[Id::SetLimit].Checked) {
        const std::string& text = m_shown[Id::LimitEdit].Text;
        // strtoll sets errno on overflow but does not reset it on success, so a leftover ERANGE
        // would otherwise be mistaken for this text's result.
        errno = 0;
        char* end = nullptr;
        // Reading stops at the first character that is no digit: "12abc" gives 12 and an empty
        // text gives 0, which OnStart then refuses as out of range.
        const long long value = std::strtoll(text.c_str(), &end, 10);
        // Beyond 64 bits stays out of range rather than wrapping into it.
        setting.LimitCount = errno == ERANGE ? (value < 0 ? -1 : INT64_MAX) : value;
    }
    if (m_shown[Id::ProgramOption].Shown) {
        const int index = m_shown.ProgramOptionIndex;
        // An index outside the list yields an empty text, which matches nothing and so gives
        // option 0.
        const std::string text = index >= 0 && index < static_cast<int>(m_shown.ProgramOptions.size())
                                     ? m_shown.ProgramOptions[static_cast<size_t>(index)]
                                     : std::string();
        setting.ProgramOption = text == "Program only boot loader" ? 1 : 0;
    }
}

bool CDialogWriterForK210Tessaron::DeviceReady(bool needBoard) {
    // Both flags are read under one lock, so the answer does not mix two states of the connection
    // record.
    std::lock_guard<std::timed_mutex> lock(m_InfoMutex);
    return m_Connection.FindDongle && (!needBoard || m_Connection.FindBoard);
}

// Each test may end the start with a message or silently; only when all have passed is a run
// requested, and true means the frame accepted it.
bool CDialogWriterForK210Tessaron::OnStart() {
    const int mode = m_ICPMode.load();
    // Offline mode asks only for the dongle; the online modes need the board as well.
    if (!DeviceReady(mode != kModeOffline)) {
        MessageBoxA(m_frame.Window(), "Please check device exists.", "", MB_OK | MB_ICONHAND);
        return false;
    }
    ReadOptionControls();
    const sGlobalSetting& setting = g_GlobalSetting;
    // Has to follow ReadOptionControls, which fetches the typed count. An overflowing number
    // arrives as INT64_MAX or -1 and is refused here like any other.
    if (setting.LimitCountGiven == 1 && (setting.LimitCount < 1 || setting.LimitCount > kLimitMax)) {
        MessageBoxA(m_frame.Window(), FormatString("Limit Number Range 1 ~ %u", kLimitMax).c_str(), "",
                    MB_OK | MB_ICONHAND);
        return false;
    }
    // Tested before the data is prepared, so a second press does not rebuild the program data
    // under a run that is waiting or active.
    if (m_frame.IsRunPendingOrRunning()) {
        return false;
    }
    // The object's options are read with the run's data, as a console run reads them.
    PrepareProgramData();
    // Can be judged only after PrepareProgramData, since the object's options are read there. It
    // matters only for the boot loader choice; otherwise the problem text does not stop the run.
    if (setting.ProgramOption == 1 && !m_BootLoaderOptionProblem.empty()) {
        MessageBoxA(m_frame.Window(),
                    "Object file configuration doesn't support boot loader.\n"
                    "Please select valid program option.\n",
                    "", MB_OK | MB_ICONHAND);
        return false;
    }
    return AskRun(m_frame.RequestRun(kCommandProcess));
}

// Takes the name by value because the extension may be appended to it. The chosen region, size and
// start are packed into a request that goes along with the run.
bool CDialogWriterForK210Tessaron::OnUpload(std::string file) {
    const int mode = m_ICPMode.load();
    if (!DeviceReady(mode != kModeOffline)) {
        MessageBoxA(m_frame.Window(), "Please check device exists.", "", MB_OK | MB_ICONHAND);
        return false;
    }
    // An empty name ends the upload without a message.
    if (file.empty()) {
        return false;
    }
    const std::filesystem::path chosen(file);
    // "dump.BIN" stays as it is, "dump" becomes "dump.bin", and "dump.txt" becomes "dump.txt.bin":
    // another extension is kept, not replaced.
    if (strcasecmp(chosen.extension().string().c_str(), ".bin") != 0) {
        file += ".bin";
    }
    sIcpUploadRequest request;
    // With no valid selection the text is empty and all four region flags below come out false.
    const std::string region = m_shown.RegionIndex >= 0 &&
                                       m_shown.RegionIndex < static_cast<int>(m_shown.Regions.size())
                                   ? m_shown.Regions[static_cast<size_t>(m_shown.RegionIndex)]
                                   : std::string();
    // The online and the offline name of an entry lead to the same flag, matching the setting that
    // put them both in the list.
    request.Flash = IsRegion(region, "Flash") || IsRegion(region, "2st-SPIFlash");
    request.SPIFlash = IsRegion(region, "SPIFlash") || IsRegion(region, "1nd-SPIFlash");
    request.Config = IsRegion(region, "Config");
    request.ProtectionPage = IsRegion(region, "Protection Page");
    // The edits hold hexadecimal without a prefix, as OnPageCode writes them; unreadable text
    // counts as 0.
    request.Size = HexValue(m_shown[Id::UploadSizeEdit].Text);
    request.Start = HexValue(m_shown[Id::UploadStartEdit].Text);
    request.File = file;
    return AskRun(m_frame.RequestRun(kCommandUpload, request));
}

// Asks for the board whatever the mode, unlike OnStart and OnUpload, and makes sure the object
// file can be found before its data is prepared.
bool CDialogWriterForK210Tessaron::OnCheckObj() {
    if (!DeviceReady(true)) {
        MessageBoxA(m_frame.Window(), "Please check device exists.", "", MB_OK | MB_ICONHAND);
        return false;
    }
    uint64_t length = 0;
    // Only the success of the query counts here; the length itself is not used.
    if (!QueryFileLength(g_GlobalSetting.FlashFile, length)) {
        MessageBoxA(m_frame.Window(), "Object file doesn't exist.\n", "", MB_OK | MB_ICONHAND);
        return false;
    }
    PrepareProgramData();
    return AskRun(m_frame.RequestRun(kCommandCheckObj));
}

// Returns 1 for a code it handled and 0 for one it does not know or whose payload cannot be
// parsed. The record is parsed before any field is touched, so a bad one leaves the page
// unchanged.
LRESULT CDialogWriterForK210Tessaron::OnPageCode(const platform::Message& message) {
    if (message.wParam == CWriterPageFrame::kCodeOptionRow) {
        // Hiding the row also makes ReadOptionControls leave the ProgramOption setting alone.
        m_shown[Id::ProgramOption].Shown = message.lParam == 1;
        return 1;
    }
    if (message.wParam != CWriterPageFrame::kCodeDeviceInfo) {
        return 0;
    }
    sIcpConnection record;
    if (!record.Parse(message.payload)) {
        return 0;
    }
    const sGlobalSetting& setting = g_GlobalSetting;
    // If the record names none of the three paths, both labels read as disconnected whatever its
    // flags say.
    const bool knownPath = record.ICPMode >= kModeOnlineICE && record.ICPMode <= kModeOffline;
    const bool dongle = knownPath && record.FindDongle;
    const bool board = knownPath && record.FindBoard;
    // A held result keeps its progress bar; device records arriving in the meantime must not reset
    // it.
    if (m_run != eRun::Held) {
        m_shown.ProgressPos = 0;
    }
    m_shown.DongleColor = record.FindDongle ? kGreen : kRed;
    m_shown.BoardColor = record.FindBoard ? kGreen : kRed;
    m_shown.DongleLabel = FormatString("USB Dongle-%s", ConnectText(dongle));
    m_shown.BoardLabel = FormatString("Chip Board-%s", ConnectText(board));
    m_shown.FirmwareText = !record.FirmwareVersion.empty() && record.FindDongle
                               ? FormatString("Firmware Version: %s", record.FirmwareVersion.c_str())
                               : std::string();
    // The field is filled only when the reported size differs from the last one shown, so a size
    // typed by the user survives repeated records of the same board. 0x80000 appears as "80000",
    // which HexValue reads back to the same number.
    if (record.BoardFlashSize != 0 && record.BoardFlashSize != m_LastSizeShown) {
        m_LastSizeShown = record.BoardFlashSize;
        m_shown[Id::UploadSizeEdit].Text = FormatString("%X", record.BoardFlashSize);
    }
    if (setting.DetectBoardInfo == 1) {
        const bool any = !record.BoardName.empty() || !record.CIDText.empty() || !record.PDIDText.empty();
        // One of the three texts is enough to show the block, but only with a board present. The
        // shift turns bytes into K: 0x80000 becomes 512.
        m_shown[Id::BoardInfo].Text = any && record.FindBoard
                                          ? FormatString("Part Number:%s\nCID:%s\nPDID:%s,Size:%dK",
                                                         record.BoardName.c_str(), record.CIDText.c_str(),
                                                         record.PDIDText.c_str(),
                                                         static_cast<int>(record.BoardFlashSize >> 10))
                                          : std::string();
    }
    if (setting.DetectBoardLock == 1) {
        m_shown[Id::BoardLock].Text = !record.LockStatus.empty() && record.FindBoard
                                          ? FormatString("Lock Status: %s", record.LockStatus.c_str())
                                          : std::string();
    }
    return 1;
}

// A refused request leaves the state and any held result alone. An accepted one moves to Asked and
// refreshes the status at once, so the previous result gives way before the run begins.
bool CDialogWriterForK210Tessaron::AskRun(bool accepted) {
    if (accepted) {
        m_run = eRun::Asked;
        FollowRun(CWriterPageFrame::kCodeStatus);
    }
    return accepted;
}

// Follows a run by the frame's control state: disabled controls mean Running, and controls enabled
// again after that mean Held. Enabled controls while the state is still Asked do not count as an
// end.
void CDialogWriterForK210Tessaron::FollowRun(WPARAM code) {
    const sWriterPageShown& frame = m_frame.Shown();
    const std::string heldFor = HeldResultKey();
    if (code == CWriterPageFrame::kCodeControls) {
        if (!frame.ControlsEnabled) {
            m_run = eRun::Running;
        } else if (m_run == eRun::Running) {
            // The run's last text, in its result's colour, is what stays.
            m_run = eRun::Held;
            // Remembers the files, chip and path the result belongs to; a later difference in any
            // of them releases it.
            m_heldFor = heldFor;
            m_shown.StatusLine = frame.StatusLine;
            m_shown.StatusColor = frame.StatusColor;
            m_shown.DeviceLine.clear();
            return;
        }
    }
    // Has to come before the next test, because it may turn Held into None and so change which
    // line the frame's text goes to.
    ReleaseStaleResult();
    if (m_run != eRun::Held) {
        m_shown.StatusLine = frame.StatusLine;
        m_shown.StatusColor = frame.StatusColor;
        m_shown.DeviceLine.clear();
    } else if (code == CWriterPageFrame::kCodeStatus || code == CWriterPageFrame::kCodeProgress) {
        // While a result is held, new frame texts go to the separate device line so they do not
        // overwrite it. Other codes change nothing here.
        m_shown.DeviceLine = frame.StatusLine;
        m_shown.DeviceLineColor = frame.StatusColor;
    }
}

// The line breaks keep the parts apart: without them, names "a" and "bc" would give the same key
// as "ab" and "c".
std::string CDialogWriterForK210Tessaron::HeldResultKey() const {
    const sGlobalSetting& setting = g_GlobalSetting;
    return setting.FlashFile + '\n' + setting.SPIFlashFile + '\n' + setting.CurrentChip.ChipName + '\n' +
           std::to_string(m_ICPMode.load());
}

bool CDialogWriterForK210Tessaron::ReleaseStaleResult() {
    if (m_run != eRun::Held || HeldResultKey() == m_heldFor) {
        return false;
    }
    // What the result was made with is gone (another file, chip or path): its text and its lamp
    // give way to what the page shows now.
    m_run = eRun::None;
    // The device check's latest line, shown beside the result while it was held, takes the status
    // line; with none since the run, the line is empty until the next check reports.
    m_shown.StatusLine = m_shown.DeviceLine;
    // Depends on DeviceLine still being filled, so it must stay ahead of the clear below. With no
    // device text the old colour is kept.
    m_shown.StatusColor = m_shown.DeviceLine.empty() ? m_shown.StatusColor : m_shown.DeviceLineColor;
    m_shown.DeviceLine.clear();
    m_shown.ResultColor = sIcpPageShown::kNoResult;
    // True tells SetICPMode that the page changed and the view needs a notice.
    return true;
}
