// Whether the object file of a run suits the board attached on the emulator or the online box.
#include "Icp/CDialogWriterForK210Tessaron.h"

#include "Common/Strings/StringFormat.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/ChipDatabase.h"
#include "Writers/ChipRecords.h"

#include "Common/Log/GetAppLogger.h"

#include <filesystem>
#include <strings.h>

bool CDialogWriterForK210Tessaron::FitsUIStyle(DWORD series, int uiStyle) {
    if (uiStyle == 0 || uiStyle == 3) {
        return IsK210SeriesChip(series);
    }
    if (uiStyle == 1) {
        return series == 0x900005 || series == 0x90000E || series == 0x90000F;
    }
    return false;
}

int CDialogWriterForK210Tessaron::IsSuitableBodyNameOnlineMode(int path, std::string& text) {
    const char* method = "CDialogWriterForK210Tessaron::IsSuitableBodyNameOnlineMode";
    const sGlobalSetting& setting = g_GlobalSetting;
    GetAppLogger()->LogAt("%s, skip download check = %d", 3, __FILE__, __LINE__, method, setting.SkipDownloadCheck);
    if (path != kModeOnlineICE && path != kModeOnlineICP) {
        text = "Not ICE mode or ICP mode";
        return 0;
    }
    DWORD pdid = 0;
    DWORD cid = 0;
    bool pdidRead = false;
    bool cidRead = false;
    if (path == kModeOnlineICE) {
        // The probe binds the driver to the chip and gives the board's CID.
        int32_t dongle = 0;
        int32_t board = 0;
        DWORD version = 0;
        std::string versionText;
        int32_t flag = 0;
        cidRead = m_IceCmd.GetFirmwareVersion(setting.CurrentChip.ChipName, &dongle, &board, &version, &cid,
                                              versionText, &flag) == 1;
        pdidRead = m_IceCmd.GetChipPDID(&pdid) == 1;
    } else {
        pdidRead = m_OnlineCmd.GetChipPDID(pdid) == 1;
        cidRead = ReadBoxCID(cid) == 1;
    }
    if (!pdidRead) {
        text = "Get board PDID fail";
        return 0;
    }
    // A CID that could not be read is no CID 0: taken as one, it would pass any board.
    if (!cidRead) {
        text = "Get board CID fail";
        return 0;
    }
    uint64_t length = 0;
    const std::string& objectFile = setting.FlashFile;
    const bool objectCheck = setting.OperationProgram == 1 && setting.UseFlashFile == 1 &&
                             QueryFileLength(objectFile, length) &&
                             strcasecmp(std::filesystem::path(objectFile).extension().string().c_str(), ".obj") == 0;
    sObjChipInfo object;
    if (pdid == 0xFFFFFFFF) {
        if (objectCheck) {
            if (GetChipInfoFromObjFile(objectFile, object) != 1) {
                text = "Can't extract obj file chip information.";
                return 0;
            }
            if (object.ICE_ID == 0) {
                text = FormatString("Current UI is not compatible with this obj file (%s)", object.ChipName.c_str());
                return 0;
            }
            if (object.ICE_ID != cid) {
                text = FormatString("Target chip CID (0x%.4X) is not compatible with this obj file CID (0x%.4X)", cid,
                                    object.ICE_ID);
                return 0;
            }
        }
        text = "Skip to check chip on ICE mode or ICP mode [PDID:0xFFFFFFFF]";
        return 1;
    }
    const sChipInfo* boardItem = nullptr;
    for (const sChipInfo& item : g_ChipInfoList) {
        if (item.ChipPID == pdid) {
            boardItem = &item;
            break;
        }
    }
    if (boardItem == nullptr) {
        const auto byCid = FindChipByIceId(g_ChipInfoList, cid, setting.UIStyle, 0);
        if (byCid != g_ChipInfoList.end()) {
            boardItem = &*byCid;
        }
    }
    if (boardItem == nullptr || boardItem->ChipName.empty()) {
        text = FormatString("Can't recognize this chip board [PDID: 0x%08X, CID: 0x%08X]", pdid, cid);
        return 0;
    }
    if (!objectCheck) {
        text = "Skip to check obj file and target chip series and size";
        return 1;
    }
    if (GetChipInfoFromObjFile(objectFile, object) != 1) {
        text = "Can't extract obj file chip information.";
        return 0;
    }
    const char* boardName = boardItem->ChipName.c_str();
    const char* objectName = object.ChipName.c_str();
    if (boardItem->SeriesEnum != object.SeriesEnum || (cid != 0 && cid != object.ICE_ID)) {
        if (setting.CompatibleMode == 1) {
            for (const sChipInfo& compatible : object.CompatibleChips) {
                if (compatible.ChipName == boardItem->ChipName) {
                    text = FormatString("Compatible Mode: You are using %s obj file and find compatible chip board "
                                        "%s, connect id checking pass.",
                                        objectName, boardName);
                    return 1;
                }
            }
        }
        text = FormatString("Target chip (%s) is not compatible with this obj file (%s)", boardName, objectName);
        return 0;
    }
    if (!FitsUIStyle(object.SeriesEnum, setting.UIStyle)) {
        text = FormatString("Current UI is not compatible with this obj file (%s)", objectName);
        return 0;
    }
    if (!FitsUIStyle(boardItem->SeriesEnum, setting.UIStyle)) {
        text = "Current UI is not compatible with this chip.";
        return 0;
    }
    if (!boardItem->GroupName.empty() && !object.GroupName.empty() && boardItem->GroupName != object.GroupName) {
        text = FormatString("Target chip group (%s) is not compatible with this obj file group (%s)",
                            boardItem->GroupName.c_str(), object.GroupName.c_str());
        return 0;
    }
    if (boardItem->MainBodySize < object.ObjSize) {
        if (object.SkipCompareSize == 1) {
            text = "Skip to compare size between obj file and target chip.";
            return 1;
        }
        text = FormatString("Target chip (%s) is not compatible with this obj file (%s)", boardName, objectName);
        return 0;
    }
    text = FormatString("Target chip (%s) is compatible with this obj file (%s)", boardName, objectName);
    return 1;
}
