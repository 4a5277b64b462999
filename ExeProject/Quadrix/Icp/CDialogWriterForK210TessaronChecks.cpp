// The path and device checks of the ICP page, the board readers and the console checks.
#include "Icp/CDialogWriterForK210Tessaron.h"

#include "Common/Strings/StringFormat.h"
#include "Platform/NamedMutex.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/ChipDatabase.h"
#include "Writers/ChipRecords.h"

#include "Common/Log/GetAppLogger.h"

#include <chrono>
#include <cstdlib>

namespace {

// Finds out whether the emulator or the ICP box answers, reads the identity of the board behind
// it, and hands the result to the page or the console. When the path is being chosen, the emulator
// is asked first and the box is opened if the emulator gives no full answer. CheckDevice confirms
// the stored mode, clears the shared board texts, lets the reader for that path fill them again,
// and PublishConnection packs them into one record. The frame's mutex is held while a device is
// talked to; ReadBoxCID and the ICP board reader expect m_OnlineCmd to be open already.
constexpr auto kLockWait = std::chrono::milliseconds(kWriterMutexWaitMs);

const char* ConnectText(bool connected) {
    return connected ? "Connect" : "Disconnect";
}

// Changes the first match and leaves any later one; a text without the match comes back unchanged.
std::string ReplaceFirst(std::string text, std::string_view from, std::string_view to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

} // namespace

// Asks for the chosen chip by name, then for each compatible one, until a probe reports status,
// dongle and board all as 1. On false, hit still describes the last probe made.
bool CDialogWriterForK210Tessaron::ProbeEmulator(int32_t requestFlag, const char* method, sProbe& hit) {
    const sChipInfo& chip = g_GlobalSetting.CurrentChip;
    auto probe = [&](const std::string& name, const char* kind) {
        sProbe result;
        result.ChipName = name;
        std::string versionText;
        // The driver call takes the flag by address, so each probe starts from a fresh copy of the
        // caller's value.
        int32_t flag = requestFlag;
        result.Status = m_IceCmd.GetFirmwareVersion(name, &result.Dongle, &result.Board, &result.Version,
                                                    &result.ChipId, versionText, &flag);
        GetAppLogger()->LogAt("%s, CheckConnectStatus: %s:%s, status:%d, bFindDongle:%d,bFindBoard:%d,"
                              "dwCurrentVersion:0x%X",
                              3, __FILE__, __LINE__, method, kind, name.c_str(), result.Status, result.Dongle,
                              result.Board, result.Version);
        m_FirmwareVersion = versionText;
        // Stored before the verdict, so a failed search still tells CheckDevice whether a dongle
        // was seen without a board.
        hit = result;
        return result.Status == 1 && result.Dongle == 1 && result.Board == 1;
    };
    if (probe(chip.ChipName, "origin_chip")) {
        return true;
    }
    // A probe that failed outright says nothing of the compatible chips: the box is asked next.
    if (hit.Status != 1) {
        return false;
    }
    // Reached when the driver answered but the dongle or the board was missing. A failed status
    // inside this loop does not end it; the next name is still tried.
    for (const sChipInfo& compatible : chip.CompatibleChips) {
        if (probe(compatible.ChipName, "compatible_chip")) {
            return true;
        }
    }
    return false;
}

// Reads the CID from the open box and, for a zero CID over the disk transport, tries to derive it
// from the PDID. A result of 1 says the reads worked, not that cid is nonzero, so callers must
// still check the value.
int CDialogWriterForK210Tessaron::ReadBoxCID(DWORD& cid) {
    const char* method = "CDialogWriterForK210Tessaron::ReadBoxCID";
    int result = m_OnlineCmd.GetChipCID(cid);
    // A zero CID over any other transport goes back as it is, with result 1.
    if (result != 1 || cid != 0 || m_OnlineCmd.GetTransport() != CK210ICPLink::kTransportDisk) {
        return result;
    }
    DWORD pdid = 0;
    result = m_OnlineCmd.GetChipPDID(pdid);
    if (result != 1) {
        return result;
    }
    // The first entry with this PDID supplies the CID, so list order decides where several chips
    // share one.
    for (const sChipInfo& item : g_ChipInfoList) {
        if (item.ChipPID == pdid) {
            cid = item.ICE_ID;
            return result;
        }
    }
    // Only an all-ones PDID that no entry claimed leads to this query, and its status becomes the
    // result. Any other unlisted PDID returns 1 with cid still 0.
    if (pdid == 0xFFFFFFFF) {
        result = m_OnlineCmd.QueryChipCIDEA(cid);
        GetAppLogger()->LogAt("%s, query 0xEA: %d, CID 0x%X", 3, __FILE__, __LINE__, method, result, cid);
    }
    return result;
}

// Waits up to kLockWait for the frame's mutex. A timeout returns kModeOnlineICP just as a probe
// can, so the status text is what tells the two apart.
int CDialogWriterForK210Tessaron::CheckUseOnlineMode() {
    const int mode = ProbeOnlinePath(kLockWait);
    if (mode < 0) {
        ReportStatus(std::string(kWriterMutexBusyText), 0);
        ClearBusy();
        return kModeOnlineICP;
    }
    return mode;
}

int CDialogWriterForK210Tessaron::CheckUseOnlineModeAtOnce() {
    // The lock's holder may be this page's own worker waiting for this very thread to answer its
    // question: waiting here would freeze the window, and the worker is no other process.
    const int mode = ProbeOnlinePath(std::chrono::milliseconds(0));
    // With the lock taken elsewhere nothing is reported and the stored mode stands in for a probe;
    // every stored value except kModeOnlineICE, the offline one included, comes back as
    // kModeOnlineICP.
    if (mode >= 0) {
        return mode;
    }
    return m_ICPMode.load() == kModeOnlineICE ? kModeOnlineICE : kModeOnlineICP;
}

// Returns -1 when the mutex could not be had in time, otherwise the online mode found. Both
// callers test for a negative value, so the mode constants must stay at zero or above.
int CDialogWriterForK210Tessaron::ProbeOnlinePath(std::chrono::milliseconds lockWait) {
    const char* method = "CDialogWriterForK210Tessaron::CheckUseOnlineMode";
    platform::NamedMutex::ScopedLock lock(m_frame.Mutex(), lockWait);
    if (!lock) {
        return -1;
    }
    sProbe hit;
    if (ProbeEmulator(1, method, hit)) {
        return kModeOnlineICE;
    }
    const int opened = m_OnlineCmd.OpenDevice();
    GetAppLogger()->LogAt("%s:status:%d", 3, __FILE__, __LINE__, method, opened);
    if (opened != 1) {
        return kModeOnlineICP;
    }
    DWORD cid = 0;
    // Only a probe: the run reads the CID again before it relies on it, so a failed read here is
    // said as a warning.
    m_OnlineCmd.m_bProbing = true;
    const int read = ReadBoxCID(cid);
    // Put back right after the read, because the same m_OnlineCmd serves the real checks, whose
    // failures are not mere probes.
    m_OnlineCmd.m_bProbing = false;
    GetAppLogger()->LogAt("%s, dwCID = 0x%X", 3, __FILE__, __LINE__, method, cid);
    int mode = kModeOnlineICP;
    if (read == 1) {
        // The order matters: over HID even a CID of 0xFFFF means ICP, while over another transport
        // 0xFFFF, if not in m_IceIds, selects ICE. Any other unknown CID, such as 0, keeps the ICP
        // default without a log line.
        if (m_IceIds.count(cid) != 0 || m_OnlineCmd.GetTransport() == CK210ICPLink::kTransportHid) {
            GetAppLogger()->LogAt("%s: Is Mode_OnlineICPMode", 3, __FILE__, __LINE__, method);
        } else if (cid == 0xFFFF) {
            GetAppLogger()->LogAt("%s: Is Mode_OnlineICEMode", 3, __FILE__, __LINE__, method);
            mode = kModeOnlineICE;
        }
    }
    m_OnlineCmd.CloseDevice();
    return mode;
}

// Run before the board is read again, so that a check which finds nothing does not leave the
// previous board's name, lock state or sizes on show.
void CDialogWriterForK210Tessaron::ResetBoardTexts() {
    m_BoardName.clear();
    m_BoardMainBody.clear();
    m_LockStatus.clear();
    m_CIDText.clear();
    m_PDIDText.clear();
    m_FirmwareVersion.clear();
    m_BoardFlashSize = 0;
    m_BoardLdromStart = 0;
    m_BoardLdromSize = 0;
}

// Returns 1 only when both dongle and board were found. A changed mode ends the check with 0, so
// the board is read by a later call. On the offline path board is never set: the result is 0 even
// if the box answered, and the published record carries the dongle.
int CDialogWriterForK210Tessaron::CheckDevice() {
    const char* method = "CDialogWriterForK210Tessaron::CheckDevice";
    bool dongle = false;
    bool board = false;
    const int mode = m_ICPMode.load();
    if (mode == kModeOnlineICE || mode == kModeOnlineICP) {
        // This call takes and releases the frame's mutex itself, so it comes before the lock
        // below. The offline mode is not probed.
        const int checked = CheckUseOnlineMode();
        if (checked != mode) {
            // SendMessageA returns after the window has handled the message, so the new mode is
            // stored first for a handler that reads it.
            m_ICPMode = checked;
            SendMessageA(m_hMainWnd, kModeChangeMessage, static_cast<WPARAM>(checked), 0);
            GetAppLogger()->LogAt("%s:CheckDevice Online Mode Change", 3, __FILE__, __LINE__, method);
            PublishConnection(false, false);
            return 0;
        }
    }
    ResetBoardTexts();
    {
        platform::NamedMutex::ScopedLock lock(m_frame.Mutex(), kLockWait);
        if (!lock) {
            ReportStatus(std::string(kWriterMutexBusyText), 0);
            ClearBusy();
            PublishConnection(false, false);
            return 0;
        }
        // Loaded again under the lock, since the mode may have changed while this thread waited.
        const int path = m_ICPMode.load();
        if (path == kModeOffline) {
            const int status = m_OfflineCmd.OpenDevice();
            if (status == 1) {
                dongle = true;
                DWORD version = 0;
                std::string text;
                std::string message;
                if (m_OfflineCmd.GetFirmwareVersion(text, version, message) == 1) {
                    m_FirmwareVersion = text;
                }
            }
            m_OfflineCmd.CloseDevice();
            GetAppLogger()->LogAt("%s:status=%d", 3, __FILE__, __LINE__, method, status);
        } else if (path == kModeOnlineICE) {
            sProbe hit;
            const bool found = ProbeEmulator(1, method, hit);
            // Taken from the last probe even when none succeeded, so a dongle without a board is
            // shown as such.
            dongle = hit.Dongle == 1;
            board = found && GetBoardInformationFromICEMode(hit.ChipName, hit.ChipId);
            GetAppLogger()->LogAt("%s:bFindDongle:%d,bFindBoard:%d,dwCurrentVersion:0x%X", 3, __FILE__,
                                  __LINE__, method, dongle ? 1 : 0, board ? 1 : 0, hit.Version);
        } else if (path == kModeOnlineICP) {
            const int status = m_OnlineCmd.OpenDevice();
            if (status == 1) {
                dongle = true;
                DWORD cid = 0;
                // A successful read is not enough: the CID must also be in m_IceIds, which rules
                // out a 0 or unknown value unless it is listed there.
                board = ReadBoxCID(cid) == 1 && m_IceIds.count(cid) != 0;
                DWORD version = 0;
                std::string text;
                if (m_OnlineCmd.GetFirmwareVersion(text, version) == 1) {
                    m_FirmwareVersion = text;
                }
                // The result is not used. The texts are filled even for a CID outside m_IceIds, so
                // the page can show the CID of a board that does not count as found.
                GetBoardInformationFromICPMode();
            }
            m_OnlineCmd.CloseDevice();
            GetAppLogger()->LogAt("%s:status=%d", 3, __FILE__, __LINE__, method, status);
        } else {
            GetAppLogger()->LogAt("%s: m_ICPMode = %d", 3, __FILE__, __LINE__, method, path);
        }
    }
    // The lock was obtained this time, so a busy notice from an earlier check no longer holds. Any
    // other status, such as the one the board readers just set, is kept.
    if (m_StatusText == kWriterMutexBusyText) {
        ReportStatus("", 1);
    }
    PublishConnection(dongle, board);
    return dongle && board ? 1 : 0;
}

// Snapshots the board members as they stand, so the reader must have finished before this is
// called.
void CDialogWriterForK210Tessaron::PublishConnection(bool dongle, bool board) {
    sIcpConnection record;
    record.FindDongle = dongle;
    record.FindBoard = board;
    record.ICPMode = m_ICPMode.load();
    record.FirmwareVersion = m_FirmwareVersion;
    record.BoardName = m_BoardName;
    record.CIDText = m_CIDText;
    record.PDIDText = m_PDIDText;
    record.LockStatus = m_LockStatus;
    record.BoardFlashSize = m_BoardFlashSize;
    {
        // The wait is bounded. If it runs out, m_Connection keeps its earlier record, but the new
        // one is still posted below.
        std::unique_lock<std::timed_mutex> lock(m_InfoMutex, std::chrono::milliseconds(kWriterMutexWaitMs));
        if (lock.owns_lock()) {
            m_Connection = record;
        }
    }
    m_frame.PostCode(CWriterPageFrame::kCodeDeviceInfo, 0, record.Serialize());
}

// Completes the board texts for the chip and CID that ProbeEmulator returned; the CID is not read
// again. A failed PDID read fails the check, while a failed configuration read merely leaves
// m_LockStatus empty.
bool CDialogWriterForK210Tessaron::GetBoardInformationFromICEMode(const std::string& chipName, DWORD cid) {
    const char* method = "CDialogWriterForK210Tessaron::GetBoardInformationFromICEMode";
    // The probe leaves the box closed, and the driver reads the board only through an open one:
    // the box is opened for the chip that answered and closed again, so the check holds it no
    // longer than its own reads.
    DWORD pdid = 0;
    BYTE config[16] = {};
    const int opened = m_IceCmd.OpenICE(chipName);
    // A failed open hands its own status on as pdidRead, so the single test below covers both
    // failures and the configuration is not read.
    const int pdidRead = opened == 1 ? m_IceCmd.GetChipPDID(&pdid) : opened;
    const bool configRead = pdidRead == 1 && m_IceCmd.ReadConfigWord(config) == 1;
    {
        // Closing comes before the early return, so it is attempted whatever the reads gave. The
        // driver's own mutex is waited for without limit.
        platform::NamedMutex::ScopedLock lock(m_IceCmd.Mutex(), platform::NamedMutex::kForever);
        if (lock && m_IceCmd.WIce() != nullptr) {
            m_IceCmd.WIce()->CloseIce();
        }
    }
    GetAppLogger()->LogAt("%s:CID=0x%.8X", 3, __FILE__, __LINE__, method, cid);
    if (pdidRead != 1) {
        GetAppLogger()->LogAt("%s: open %d, PDID read %d", 1, __FILE__, __LINE__, method, opened, pdidRead);
        ReportStatus("Get board PDID fail", 0);
        return false;
    }
    GetAppLogger()->LogAt("%s:PDID:0x%.8X", 3, __FILE__, __LINE__, method, pdid);
    // The precision is a minimum: 0x123 becomes "0x0123", and a wider value is not cut.
    m_CIDText = FormatString("0x%.4X", cid);
    m_PDIDText = FormatString("0x%.8X", pdid);
    std::string boardChip;
    // An unlisted CID is no failure. The main body and flash size then keep the values
    // ResetBoardTexts gave them, because the lookup writes nothing when it returns 0.
    if (GetBoardNameByIceId(cid, boardChip, m_BoardMainBody, m_BoardFlashSize) != 1) {
        boardChip = "UnknowChip";
    }
    m_BoardName = boardChip;
    // The LDROM section comes from the board's chip item; the lock from bit 0 of the
    // configuration word (0: locked).
    const auto item = FindChipByIceId(g_ChipInfoList, cid, g_GlobalSetting.UIStyle, 0);
    if (item != g_ChipInfoList.end()) {
        m_BoardLdromStart = item->LdRomStartAddress;
        m_BoardLdromSize = item->LdRomSize;
    }
    if (configRead) {
        // For example, a first byte of 0xFE has bit 0 clear and gives "Lock", while 0xFF gives
        // "Unlock".
        m_LockStatus = (config[0] & 1) == 0 ? "Lock" : "Unlock";
    }
    ReportStatus(FormatString("Board CID:0x%.4X, PID:0x%.8X", cid, pdid), 1);
    return true;
}

// Needs m_OnlineCmd open and leaves closing it to the caller. The CID read alone decides the
// result; the PDID is for display. This path does not set m_LockStatus, which stays empty after a
// reset.
bool CDialogWriterForK210Tessaron::GetBoardInformationFromICPMode() {
    const char* method = "CDialogWriterForK210Tessaron::GetBoardInformationFromICPMode";
    DWORD pdid = 0;
    DWORD cid = 0;
    m_OnlineCmd.GetChipPDID(pdid);
    GetAppLogger()->LogAt("%s:dwPDID=0x%.4X", 3, __FILE__, __LINE__, method, pdid);
    if (ReadBoxCID(cid) != 1) {
        // A CID that was never read is no board's: "0x0000" would pass for an answer.
        GetAppLogger()->LogAt("%s: CID read failed: %s", 1, __FILE__, __LINE__, method,
                              m_OnlineCmd.GetLastErrorText().c_str());
        ReportStatus("Get board CID fail", 0);
        return false;
    }
    GetAppLogger()->LogAt("%s:dwCID=0x%.4X", 3, __FILE__, __LINE__, method, cid);
    m_CIDText = FormatString("0x%.4X", cid);
    m_PDIDText = FormatString("0x%.8X", pdid);
    std::string chipName;
    if (GetBoardNameByIceId(cid, chipName, m_BoardMainBody, m_BoardFlashSize) != 1) {
        chipName = "UnknowChip";
    }
    m_BoardName = chipName;
    const auto item = FindChipByIceId(g_ChipInfoList, cid, g_GlobalSetting.UIStyle, 0);
    if (item != g_ChipInfoList.end()) {
        m_BoardLdromStart = item->LdRomStartAddress;
        m_BoardLdromSize = item->LdRomSize;
    }
    ReportStatus(FormatString("Board CID:0x%.4X, PID:0x%.8X", cid, pdid), 1);
    return true;
}

// Returns the first entry with this id, or the list's end. The iterator points into the caller's
// list, so it lasts only until that list is changed. The uiStyle value counts only when filter is
// 1; the callers here pass 0 and search every series.
std::vector<sChipInfo>::const_iterator
CDialogWriterForK210Tessaron::FindChipByIceId(const std::vector<sChipInfo>& list, DWORD id, int uiStyle,
                                              int filter) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        bool accepted = true;
        if (filter == 1) {
            if (uiStyle == 1 || uiStyle == 2) {
                accepted =
                    it->SeriesEnum == 0x900005 || it->SeriesEnum == 0x90000E || it->SeriesEnum == 0x90000F;
            } else {
                // With the filter on, styles 0 and 3 accept every series, and a style outside 0 to
                // 3 accepts none.
                accepted = uiStyle == 0 || uiStyle == 3;
            }
        }
        if (accepted && it->ICE_ID == id) {
            return it;
        }
    }
    return list.end();
}

// Returns 0 for an unlisted id or an entry without a name, and then leaves all three outputs as
// they were.
int CDialogWriterForK210Tessaron::GetBoardNameByIceId(DWORD id, std::string& chipName, std::string& boardName,
                                                      DWORD& size) {
    const auto item = FindChipByIceId(g_ChipInfoList, id, g_GlobalSetting.UIStyle, 0);
    if (item == g_ChipInfoList.end() || item->ChipName.empty()) {
        return 0;
    }
    chipName = item->ChipName;
    // The stored name is adapted to the UI: a name "K210X" reads "KVDX" under style 1 and "KVGX"
    // under style 3. Other styles show it as stored.
    if (g_GlobalSetting.UIStyle == 1) {
        chipName = ReplaceFirst(chipName, "K210", "KVD");
    } else if (g_GlobalSetting.UIStyle == 3) {
        chipName = ReplaceFirst(chipName, "K210", "KVG");
    }
    boardName = item->GeneralMainBodyName;
    size = item->MainBodySize;
    return 1;
}

// The console's device check: it prints any error first, then the verdict and the connection line,
// and returns the verdict. The box is tried only if the emulator search fails.
bool CDialogWriterForK210Tessaron::DirectCheckDevice() {
    const char* method = "CDialogWriterForK210Tessaron::DirectCheckDevice";
    m_IceCmd.SetProgressSink(&m_MsgHandler);
    platform::NamedMutex::ScopedLock lock(m_frame.Mutex(), kLockWait);
    if (!lock) {
        // The check was not made: that is the run's failure, said as one.
        ConsolePrint(FormatString("%s %s. %s", kConsoleError, std::string(kWriterMutexBusyText).c_str(),
                                  kConsoleLineEnd));
        return false;
    }
    ResetBoardTexts();
    bool valid = false;
    bool dongle = false;
    bool board = false;
    std::string boardText;
    // Why the device is not valid, where no line of the check said it.
    std::string why;
    // The command line's firmware-check value, forwarded to the probe unchanged.
    const int32_t option = g_GlobalSetting.CommandParam.CheckFWVer;
    sProbe hit;
    if (ProbeEmulator(option, method, hit)) {
        dongle = true;
        board = GetBoardInformationFromICEMode(hit.ChipName, hit.ChipId);
        // The probe already matched the chosen chip or a compatible one by name, so no CID
        // comparison follows here, unlike on the box path.
        valid = board;
        if (board && !m_BoardName.empty()) {
            boardText = FormatString(" Board:%s. ", m_BoardName.c_str());
        }
    } else {
        const int opened = m_OnlineCmd.OpenDevice();
        GetAppLogger()->LogAt(opened == 1 ? "%s:open device success" : "%s:open device fail", 1, __FILE__,
                              __LINE__, method);
        if (opened == 1) {
            dongle = true;
            // A failed read said so itself.
            if (GetBoardInformationFromICPMode()) {
                // After a successful read the name is set even for an unlisted CID ("UnknowChip"),
                // so such a board is printed as connected though it may not be valid.
                board = !m_BoardName.empty();
                if (board) {
                    boardText = FormatString(" Board:%s. ", m_BoardName.c_str());
                }
                const sChipInfo& chip = g_GlobalSetting.CurrentChip;
                // Base 16 accepts the "0x" prefix the reader wrote, so "0x1234" turns back into
                // 0x1234 and is compared with the chosen chip's id alone.
                valid = std::strtoul(m_CIDText.c_str(), nullptr, 16) == chip.ICE_ID;
                if (!valid) {
                    why = FormatString("The board's chip %s (CID %s) is not the device asked for, %s (CID 0x%.4X).",
                                       m_BoardName.c_str(), m_CIDText.c_str(), chip.ChipName.c_str(), chip.ICE_ID);
                }
            }
        } else {
            why = "Neither the emulator nor the ICP box answered the device check.";
        }
        m_OnlineCmd.CloseDevice();
    }
    if (!why.empty()) {
        ConsolePrint(FormatString("%s %s %s", kConsoleError, why.c_str(), kConsoleLineEnd));
    }
    ConsolePrint(
        FormatString("%s Device %s. %s", kConsoleInformation, valid ? "Valid" : "Invalid", kConsoleLineEnd));
    ConsolePrint(FormatString("%s Dongle %s. ChipBoard %s.%s%s", kConsoleInformation, ConnectText(dongle),
                              ConnectText(board), boardText.c_str(), kConsoleLineEnd));
    return valid;
}

// Starts the chip through the emulator; there is no fallback to the ICP box. If no probe succeeds
// it returns false without printing a FreeRun line.
bool CDialogWriterForK210Tessaron::DirectICEPureFreeRun() {
    const char* method = "CDialogWriterForK210Tessaron::DirectICEPureFreeRun";
    platform::NamedMutex::ScopedLock lock(m_frame.Mutex(), kLockWait);
    if (!lock) {
        ConsolePrint(FormatString("%s %s. %s", kConsoleError, std::string(kWriterMutexBusyText).c_str(),
                                  kConsoleLineEnd));
        return false;
    }
    sProbe hit;
    if (!ProbeEmulator(1, method, hit)) {
        return false;
    }
    bool ok = false;
    {
        // Taken after the frame's mutex, the same order as in the board reader; reversing it in
        // one place could let two threads block each other.
        platform::NamedMutex::ScopedLock iceLock(m_IceCmd.Mutex(), platform::NamedMutex::kForever);
        // Loaded for the name that answered, which may be a compatible chip's. The interface can
        // still be null afterwards, and that counts as a failed run.
        m_IceCmd.LoadInterfaces(hit.ChipName);
        if (m_IceCmd.WIce() != nullptr) {
            ok = m_IceCmd.WIce()->Run(44, 0) >= 0;
        }
    }
    if (!ok) {
        GetAppLogger()->LogAt("%s, free run failed (24)", 1, __FILE__, __LINE__, method);
    }
    ConsolePrint(FormatString("%s FreeRun %s", ok ? kConsoleInformation : kConsoleError, kConsoleLineEnd));
    return ok;
}
