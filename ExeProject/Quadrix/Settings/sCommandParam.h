// The parsed command line of a console run. Every flag is one byte, 0 or 1; the console flag is
// the record's byte 1, which the links test to choose between printing a line and posting a
// page message.
#pragma once

#include "Platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Closes the console output file when the record lets go of it.
struct ConsoleFileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using ConsoleOutputFile = std::unique_ptr<std::FILE, ConsoleFileCloser>;

struct sCommandParam {
    BYTE Help = 0;
    BYTE Console = 0;
    BYTE DeviceGiven = 0;
    BYTE SetResetGiven = 0;
    BYTE SetIOModeGiven = 0;
    BYTE PureRun = 0;
    BYTE TestScript = 0;
    BYTE OfflineFlash = 0;
    BYTE KVDCmdTwoWire = 0;
    BYTE KVDCmdOneWire = 0;
    BYTE KVDCmdI2C = 0;
    BYTE KVD5Cmd = 0;
    BYTE KVD5Action = 0;
    BYTE KVD5UpdateResource = 0;
    BYTE KVDUpdateResource = 0;
    BYTE KVDUpdateResourceI2C = 0;
    BYTE KVD5UpdatePartialResource = 0;
    BYTE KVDUpdatePartialResource = 0;
    BYTE KVDUpdatePartialResourceI2C = 0;
    BYTE KVDGetUserDataInfo = 0;
    BYTE KVDGetUserDataInfoI2C = 0;
    BYTE KVDGetResDataInfo = 0;
    BYTE KVDGetResDataInfoI2C = 0;
    BYTE TraskelCmd = 0;
    BYTE PellockCmd = 0;
    BYTE KVDLoadUserData = 0;
    BYTE KVDLoadUserDataI2C = 0;
    BYTE KVDSaveUserData = 0;
    BYTE KVDSaveUserDataI2C = 0;
    BYTE KVDTouchConfigUpload = 0;
    BYTE KVDTouchConfigDownload = 0;
    BYTE KVDTouchConfigUploadI2C = 0;
    BYTE KVDTouchConfigDownloadI2C = 0;
    BYTE WaitTimeGiven = 0;
    // 1 while console output goes to LogFile instead of standard output.
    BYTE LogToFile = 0;
    BYTE SkipCheckBoardInfo = 0;
    BYTE ExtractObjEncodedRes = 0;
    BYTE OneWirePullHighLow = 0;
    BYTE ResetLevel = 0;
    BYTE IOMode = 0;
    BYTE I2CAddress = 0;
    BYTE CheckFWVer = 0;
    BYTE DecryptSetting = 0;
    BYTE CreateFileNTP = 0;

    // The /Device value.
    std::string DeviceText;
    // The input file of the update, script, NTP, touch-configuration and extraction options.
    std::string InputFile;
    std::string OutputPath;
    std::string LogFilePath;
    std::string KVD5ActionName;
    // Filled by no option; a working text of the console runner.
    std::string SpareText;
    // After /TraskelCmd or /PellockCmd: every later option as "/" + its text, for the tool.
    std::vector<std::string> PassThroughArgs;
    DWORD Config0 = 0xFFFFFFFF;
    DWORD Config1 = 0xFFFFFFFF;
    // The bytes of a KVD command option; CommandByteCount of them are in use.
    std::vector<BYTE> CommandBytes = std::vector<BYTE>(kCommandBytesSize, 0);
    // The bytes of a save-user-data option; UserDataCount of them are in use (for the load
    // options UserDataCount is the count to load).
    std::vector<BYTE> UserData = std::vector<BYTE>(kUserDataSize, 0);
    int32_t CommandByteCount = 0;
    int32_t UserDataCount = 0;
    int32_t ResIndex = 0;
    int32_t TouchConfigSize = 0;
    // Milliseconds.
    int32_t WaitTimeForLDROMToAPROM = 2000;

    // The file /LogToFile opened for the console output; kept open until the program ends.
    ConsoleOutputFile LogFile;

    static constexpr size_t kCommandBytesSize = 100;
    static constexpr size_t kUserDataSize = 10240;
};

static_assert(offsetof(sCommandParam, Help) == 0 && offsetof(sCommandParam, Console) == 1,
              "the console flag is byte 1 of the record");
