#include "App/sCommandOption.h"

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

// clang-format off
const std::array<sCommandOption, kCommandOptionCount> g_CommandOptionTable = {{
    {0, "Help", "Show Help Information", "/Help"},
    {0, "h", "Show Help Information", "/h"},
    {1, "Console", "Set Console Mode", ""},
    {28, "DecryptSetting", "Decode current UI setting file", "/Console /DecryptSetting"},
    {2, "Operation", "", ""},
    {3, "Device", "Check Device Connection and set reset pin level", "/Console /Device:K210L313 /SetReset:1"},
    {4, "SetReset", "Set reset pin level (0:Low, 1:High)(reset pin is low active)", "/Console /SetReset:1"},
    {50, "SetIOMode", "Set I/O mode (0:SPI, 1:Input)(BP00,BP01 pin is active on SPI mode)", "/Console /SetIOMode:0"},
    {51, "SetProgramOption", "Set program option (0:Program all data(default), 1:Program only boot loader)",
     "/Console /Operation:epv /FlashFile:\"C:\\Flash.obj\" /SetProgramOption:0"},
    {52, "WaitTimeForLDROMToAPROM", "Wait time interval for LDROM to APROM (unit is milliseconds)",
     "/Console /KVDUpdateResource:\"C:\\UpdateFile.bin\" /WaitTimeForLDROMToAPROM:2000"},
    {5, "FlashFile", "Do operation for Flash file", "/Console /Operation:epv /FlashFile:\"C:\\Flash.obj\""},
    {6, "SPIFlashFile", "Do operation for SPIFlash file", "/Console /Operation:epv /SPIFlashFile:\"C:\\SPIFlash.obj\""},
    {41, "OfflineExternalFlash", "Do operation for offline external flash",
     "/Console /Operation:pv /OfflineExternalFlash:\"C:\\SPIFlash.obj\""},
    {42, "OfflineInternalFlash", "Do operation for offline internal flash",
     "/Console /Operation:pv /OfflineInternalFlash:\"C:\\Flash.obj\""},
    {43, "SetLimitCount", "Do operation for offline internal flash and limit program times",
     "/Console /Operation:pv /OfflineInternalFlash:\"C:\\Flash.obj\" /SetLimitCount:1"},
    {12, "PureRun", "Pure Run on ICP(ICECLK,ICEDATA) Mode", "/Console /PureRun:K210L313"},
    {27, "CheckFWVer", "Check Firmware Version", "/Console /CheckFWVer:K210L313"},
    {13, "KVDCmdTwoWire", "Run KVD command using two wire protocol", "/Console /KVDCmdTwoWire:10,EF"},
    {14, "KVDCmdOneWire", "Run KVD command using one wire protocol", "/Console /KVDCmdOneWire:01 /KVDOneWirePullHighLow:1"},
    {15, "KVDCmdI2C", "Run KVD command using I2C protocol", "/Console /KVDCmdI2C:10,EF /I2CAddress:0x10"},
    {16, "KVD5Cmd", "Run KVD5 command", "/Console /KVD5Cmd:40"},
    {17, "KVD5Action", "Run KVD5 action", "/Console /KVD5Action:StopMacro"},
    {20, "KVD5UpdateResource", "Run KVD5 command to update all resource",
     "/Console /KVD5UpdateResource:\"C:\\UpdateFile.bin\""},
    {23, "KVD5UpdatePartialResource", "Run KVD5 command to update single resource",
     "/Console /KVD5UpdatePartialResource:\"C:\\UpdateFile.bin\" /ResIndex:2"},
    {18, "KVDOneWirePullHighLow", "", ""},
    {19, "I2CAddress", "", ""},
    {21, "KVDUpdateResource", "Run KVD command to update all resource using two wire protocol",
     "/Console /KVDUpdateResource:\"C:\\UpdateFile.bin\" [/SkipCheckBoardInfo]"},
    {22, "KVDUpdateResourceI2C", "Run KVD command to update all resource using I2C protocol",
     "/Console /KVDUpdateResourceI2C:\"C:\\UpdateFile.bin\" /I2CAddress:0x10 [/SkipCheckBoardInfo]"},
    {24, "KVDUpdatePartialResource", "Run KVD command to update single resource using two wire protocol",
     "/Console /KVDUpdatePartialResource:\"C:\\UpdateFile.bin\" /ResIndex:2"},
    {25, "KVDUpdatePartialResourceI2C", "Run KVD command to update single resource using I2C protocol",
     "/Console /KVDUpdatePartialResourceI2C:\"C:\\UpdateFile.bin\" /ResIndex:2 /I2CAddress:0x10"},
    {26, "ResIndex", "", ""},
    {54, "SkipCheckBoardInfo", "", ""},
    {33, "KVDGetUserDataInfo", "Get User Data Information using two wire protocol", "/Console /KVDGetUserDataInfo"},
    {34, "KVDGetUserDataInfoI2C", "Get User Data Information using I2C protocol",
     "/Console /KVDGetUserDataInfoI2C /I2CAddress:0x10"},
    {35, "KVDGetResDataInfo", "Get Resource Data Information using two wire protocol",
     "/Console /KVDGetResDataInfo /ResIndex:1"},
    {36, "KVDGetResDataInfoI2C", "Get Resource Data Information using I2C protocol",
     "/Console /KVDGetResDataInfoI2C /ResIndex:1 /I2CAddress:0x10"},
    {37, "KVDLoadUserData", "Run Load ISP User Data using two wire protocol", "/Console /KVDLoadUserData:10"},
    {38, "KVDLoadUserDataI2C", "Run Load ISP User Data using I2C protocol",
     "/Console /KVDLoadUserDataI2C:10 /I2CAddress:0x10"},
    {39, "KVDSaveUserData", "Run Save ISP User Data using two wire protocol",
     "/Console /KVDSaveUserData:AA,BB,CC,DD,EE,FF"},
    {40, "KVDSaveUserDataI2C", "Run Save ISP User Data using I2C protocol",
     "/Console /KVDSaveUserDataI2C:AA,BB,CC,DD,EE,FF /I2CAddress:0x10"},
    {44, "CreateFileNTP", "Create KVD OTP factory files",
     "/Console /CreateFileNTP:\"C:\\Flash.obj\" /OutputPath:\"C:\\Output.ntp\""},
    {46, "KVDTouchConfigUpload", "Upload touch configuration to file using two wire protocol",
     "/Console /KVDTouchConfigUpload:95 /OutputPath:\"C:\\TouchConfig.bin\""},
    {47, "KVDTouchConfigDownload", "Download touch configuration from file using two wire protocol",
     "/Console /KVDTouchConfigDownload:\"C:\\TouchConfig.bin\""},
    {48, "KVDTouchConfigUploadI2C", "Upload touch configuration to file using I2C protocol",
     "/Console /KVDTouchConfigUploadI2C:95 /OutputPath:\"C:\\TouchConfig.bin\" /I2CAddress:0x10"},
    {49, "KVDTouchConfigDownloadI2C", "Download touch configuration from file using I2C protocol",
     "/Console /KVDTouchConfigDownloadI2C:\"C:\\TouchConfig.bin\" /I2CAddress:0x10"},
    {45, "OutputPath", "Set the output file path", ""},
    {32, "TestScript", "Load and run run test script", "/Console /TestScript:\"C:\\testscript.txt\""},
    {7, "APROMFile", "Do operation for APROM File", "/Console /Operation:epv /APROMFile:\"C:\\APROM.bin\""},
    {8, "LDROMFile", "Do operation for LDROM File", "/Console /Operation:epv /LDROMFile:\"C:\\Flash.bin\""},
    {9, "DataFlashFile", "Do operation for DataFlash File", "/Console /Operation:epv /DataFlashFile:\"C:\\DataFlash.bin\""},
    {10, "CFG0", "Do operation for Config0 Value", "/Console /Operation:epv /CFG0:0xFFFFFFFF"},
    {11, "CFG1", "Do operation for Config1 Value", "/Console /Operation:epv /CFG1:0xFFFFFFFF"},
    {29, "TraskelCmd", "Call USB Writer command mode",
     "/TraskelCmd /Console /Device:32821 /ObjBinFile:\"C:\\File.obj\" /Option:ebpv /Auto"},
    {30, "PellockCmd", "Call OTP Writer command mode", "/PellockCmd /SPIOption:dvl /ObjBinFile:\"C:\\File.obj\" /SPI"},
    {31, "EnableInterrupt", "Can interrupt current process using shared memory ",
     "/Console /Operation:epv /FlashFile:\"C:\\Flash.bin\" /EnableInterrupt"},
    {53, "LogToFile", "Redirect output to file", "/LogToFile:text.log"},
    {55, "ExtractObjEncodedRes", "Extract all encoded data from the OBJ file",
     "/Console /ExtractObjEncodedRes:\"C:\\Flash.obj\" /OutputPath:\"C:\\OutputObj\""},
}};
// clang-format on

const sCommandOption* FindCommandOption(std::string_view name) {
    for (const sCommandOption& option : g_CommandOptionTable) {
        if (EqualNoCase(option.Name, name)) {
            return &option;
        }
    }
    return nullptr;
}
