// The firmware check and update of the online box over HID.
#include "Icp/CDialogWriterForK210Tessaron.h"

#include "Common/Strings/StringFormat.h"
#include "Platform/NamedMutex.h"
#include "Platform/PrivateProfile.h"
#include "Platform/Prompt.h"
#include "Platform/WholeFile.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/sGlobalSetting.h"

#include "Common/Log/GetAppLogger.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Compares the online box's firmware with the bundled file over HID and, if the user agrees,
// writes the file to the box. CheckFirmwareOnlyThread skips the check after an earlier refusal,
// takes the frame's mutex and calls CompareAndUpdateFirmware, whose flag decides whether OpenICP
// follows. A refusal is kept in m_bFirmwareDeclined and, outside console runs, in an existing INI.
constexpr auto kLockWait = std::chrono::milliseconds(kWriterMutexWaitMs);

// Asked before the flag is read or written, so a missing INI counts as no stored choice and is not
// written to.
bool IceIniExists() {
    uint64_t length = 0;
    return QueryFileLength(g_GlobalSetting.IceIniPath, length);
}

} // namespace

void CDialogWriterForK210Tessaron::CheckFirmwareOnlyThread() {
    const char* method = "CDialogWriterForK210Tessaron::CheckFirmwareOnlyThread";
    // A No stays for the page's life even where the INI cannot be written.
    if (m_bFirmwareDeclined.load() ||
        (IceIniExists() &&
         GetPrivateProfileIntA("K210", "UpgradeFWFlag", 0, g_GlobalSetting.IceIniPath.c_str()) == 2)) {
        GetAppLogger()->LogAt("%s:Skip check firmware because UpgradeFWFlag is 2", 3, __FILE__, __LINE__, method);
        return;
    }
    // Held through the user's question and the whole update, so others waiting for this mutex can
    // time out and report it busy meanwhile.
    platform::NamedMutex::ScopedLock lock(m_frame.Mutex(), kLockWait);
    if (!lock) {
        ReportStatus(std::string(kWriterMutexBusyText), 0);
        ClearBusy();
        return;
    }
    int flag = 0;
    CompareAndUpdateFirmware(flag);
    // The flag is 1 once a HID box was opened, even if the versions matched or the update failed.
    if (flag != 1) {
        m_IceCmd.OpenICP(g_GlobalSetting.CurrentChip.ChipName);
    }
}

void CDialogWriterForK210Tessaron::CompareAndUpdateFirmware(int& flag) {
    const char* method = "CDialogWriterForK210Tessaron::CompareAndUpdateFirmware";
    flag = 0;
    if (m_OnlineCmd.OpenDevice() != 1) {
        return;
    }
    if (m_OnlineCmd.GetTransport() != CK210ICPLink::kTransportHid) {
        m_OnlineCmd.CloseDevice();
        return;
    }
    flag = 1;
    DWORD fileVersion = 0;
    DWORD offset = 0;
    std::string path;
    std::string boxText;
    DWORD boxVersion = 0;
    const bool haveFile = m_OnlineCmd.GetHIDFirmwareFileVersion(fileVersion, offset, path) == 1;
    // The box is asked only if the file's version was found, as there is nothing to compare
    // otherwise.
    const bool haveBox = haveFile && m_OnlineCmd.GetFirmwareVersion(boxText, boxVersion) == 1;
    // Any difference leads to the question, not just a newer file: box 0x20 against file 0x10 asks
    // too.
    if (!haveFile || !haveBox || fileVersion == boxVersion) {
        m_OnlineCmd.CloseDevice();
        return;
    }
    const std::string question = FormatString(
        "F/W Version is different.\nUpdate F/W with the bundled F/W file?\n\nF/W of USB: %X.\nF/W of Tessaron: %X.",
        boxVersion, fileVersion);
    const bool silentNo = sGangPage::IsConsole();
    const int answer = m_frame.Ask(question, "", MB_YESNO);
    if (answer == IDYES) {
        std::string image;
        std::string error;
        if (platform::ReadWholeFile(path, image, &error, platform::kImageInputLimit) != platform::ReadStatus::Ok || image.empty()) {
            GetAppLogger()->LogAt("%s, cannot read the firmware file %s: %s", 1, __FILE__, __LINE__, method,
                                  path.c_str(), error.c_str());
            ReportStatus("Download Firmware File Fail", 0);
        } else {
            const auto* data = reinterpret_cast<const BYTE*>(image.data());
            const DWORD length = static_cast<DWORD>(image.size());
            std::vector<BYTE> readBack(image.size());
            std::string message;
            // Each step runs only if the one before succeeded, so HIDFinishFirmware is sent only
            // after the data read back equals the image byte for byte.
            if (m_OnlineCmd.HIDWriteData(data, length, message) != 1) {
                GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, method, message.c_str());
                ReportStatus("Download Firmware File Fail", 0);
            } else if (m_OnlineCmd.HIDReadData(readBack.data(), length, message) != 1) {
                GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, method, message.c_str());
                ReportStatus("Upload Firmware File Fail", 0);
            } else if (std::memcmp(readBack.data(), data, length) != 0) {
                ReportStatus("Compare Firmware File Fail", 0);
            } else if (m_OnlineCmd.HIDFinishFirmware(message) != 1) {
                GetAppLogger()->LogAt("%s, %s", 1, __FILE__, __LINE__, method, message.c_str());
                ReportStatus("Download Firmware File Fail", 0);
            } else {
                GetAppLogger()->LogAt("%s, the box firmware %s was written", 3, __FILE__, __LINE__, method,
                                      path.c_str());
            }
        }
    } else {
        // Set for any answer but Yes, console runs included, so this page does not ask again.
        m_bFirmwareDeclined = true;
        // A console run's automatic No is nobody's decision: nothing is written for it.
        if (!silentNo && IceIniExists() &&
            !WritePrivateProfileStringA("K210", "UpgradeFWFlag", "2", g_GlobalSetting.IceIniPath.c_str())) {
            GetAppLogger()->LogAt("%s, cannot write UpgradeFWFlag into %s", 1, __FILE__, __LINE__, method,
                                  g_GlobalSetting.IceIniPath.c_str());
        }
    }
    // Every answer and every failed step ends here, so the box opened above is closed once.
    m_OnlineCmd.CloseDevice();
}
