// The parsed command line of a console run. Every flag is one byte, 0 or 1; the console flag is
// the record's byte 1, which the links test to choose between printing a line and posting a
// page message.
//
// Only the leading fields are declared so far, in their order; the command-line parser adds the
// rest (SkipCheckBoardInfo and what follows) after LogToFile, and ResetCommandParam with them.
#pragma once

#include "Platform/WinTypes.h"

#include <cstddef>
#include <cstdio>
#include <memory>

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

    // The file /LogToFile opened for the console output; kept open until the program ends.
    ConsoleOutputFile LogFile;
};

static_assert(offsetof(sCommandParam, Help) == 0 && offsetof(sCommandParam, Console) == 1,
              "the console flag is byte 1 of the record");
