// The program's global settings: filled at start-up by the path set-up and the settings loader
// before any worker thread exists, then read everywhere without a lock. Byte flags are 0 or 1.
//
// Built with its defaults at static initialisation (BuildSettingRecord), then filled by the path
// set-up (SetupPaths) and the settings loader (LoadSettings). Paths are counted strings, so a
// long Linux path is never cut; list fields own their elements.
#pragma once

#include "Platform/WinTypes.h"
#include "Settings/sChipInfo.h"
#include "Settings/sCommandParam.h"
#include "Settings/sToolItem.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct sGlobalSetting {
    BYTE SkipDownloadCheck = 0;
    BYTE UnlockFlash = 0;
    BYTE ISPUpdateVerify = 0;
    // 1: the in-circuit programming box is reached over HID only and no driver object is made.
    BYTE IsEnforceHIDConnection = 0;
    BYTE IsSupportProgramLogToExcel = 0;
    BYTE IsCheckVersion = 0;
    // Seconds; copied into the time-out of a box command's pass-through blocks.
    int32_t CommandTimeout = 100;
    // Milliseconds between two device checks of a page.
    int32_t CheckDeviceInterval = 2000;
    // The chip chosen in the window or on the command line.
    sChipInfo CurrentChip;

    BYTE OperationErase = 0;
    BYTE OperationProgram = 1;
    BYTE OperationVerify = 1;
    BYTE StoreCopy = 0;
    BYTE LimitCountGiven = 0;
    BYTE EnableInterrupt = 0;
    int64_t LimitCount = 0;
    int32_t ProgramOption = 0;
    // Working values of the console operations.
    std::array<int32_t, 4> ConsoleWorkValues{};
    std::string ConsoleWorkText;

    BYTE UseFlashFile = 0;
    BYTE UseLDROMFile = 0;
    BYTE UseSPIFlashFile = 0;
    BYTE UseDataFlashFile = 0;
    std::string FlashFile;
    std::string LDROMFile;
    std::string SPIFlashFile;
    std::string DataFlashFile;

    // The page check boxes; Store is "Store Middle Data", which turns on the step files.
    BYTE Erase = 0;
    BYTE EraseEnable = 1;
    BYTE Download = 1;
    BYTE Verify = 1;
    BYTE Upload = 0;
    BYTE UploadFlash = 0;
    BYTE UploadSPIFlash = 0;
    BYTE UploadConfig = 0;
    BYTE UploadProtectionPage = 0;
    BYTE Store = 0;
    BYTE ProgramConfig = 1;
    BYTE Check = 0;
    BYTE UpdateFW = 1;
    BYTE SPIFlashID = 1;
    BYTE FillSPIFlashInfo = 0;
    BYTE CompatibleMode = 0;
    BYTE TestMode = 0;
    BYTE DetectBoardInfo = 0;
    BYTE DetectBoardLock = 0;
    int32_t DefaultTabIndex = 0;
    std::string DefaultChip;
    std::string Version = "1.00.000";
    std::string Beta;
    // [SupportSeries] ChipSeries0..99 in key order; empty supports every series.
    std::vector<std::string> SupportSeries;

    // Writer mode: 0 voice-chip gang writer, 1 ICP writer, 2 speech gang writer, 3 OTP gang writer.
    int32_t Mode = 0;
    int32_t UIStyle = 0;
    int32_t WriterId = 0;
    // Writer ids 0..4 named by the digits of [DEFAULT_UI_SHOW] SupportWriter, ascending.
    std::vector<int32_t> SupportWriter;
    int32_t DebugFilter = 0;
    BYTE Export = 0;
    BYTE Import = 0;
    BYTE ICPFirmwareCheck = 0;

    std::string ExePath;
    // The executable's folder, without a trailing "/".
    std::string ExeFolder;
    std::string ExeTitle;
    // <ExeFolder>/Diag/mUsbIce.ini
    std::string IceIniPath;
    std::string LogIniPath;
    std::string InterruptIniPath;
    std::string LogPath;
    std::string SettingIniPath;
    // <temporary folder>/StoreData/, with the trailing "/": where the step files go.
    std::string StoreDataFolder;
    std::string ImportFolder;
    std::string ProgramLogFolder;

    sCommandParam CommandParam;

    static constexpr size_t kToolCount = 20;
    // [TOOL] Tool0..Tool19: slot i holds the tool name of Tool<i>; missing keys leave it empty.
    std::array<sToolItem, kToolCount> Tools;
};

extern sGlobalSetting g_GlobalSetting;
