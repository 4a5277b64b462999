// The part every upload of the ICP page shares once its range is settled: the file opened beside
// its target, the range read into it in pieces, the file put over the target. Each path gives its
// own reader and texts (CDialogWriterForK210Tessaron::CopyRegionToFile does the steps).
#pragma once

#include "Platform/WinTypes.h"

#include <functional>
#include <string>

struct sIcpUploadCopy {
    // For the log.
    const char* Method = "";
    // printf forms of the file's path.
    const char* CreateFail = "";
    const char* SuccessText = "";
    // Shown once the file is open and the page is busy.
    const char* StartText = "";
    DWORD Start = 0;
    DWORD Size = 0;
    std::function<bool(BYTE* buffer, DWORD length, DWORD address)> Read;
    std::string ReadFail;
    // A piece that cannot be written, or the file that cannot be put in place.
    const char* WriteFail = "";
    bool ReportsProgress = true;
    // Run after the file opened and after the range was read (the emulator's SPI bypass goes on and
    // off there); either may be empty.
    std::function<void()> AfterOpen;
    std::function<void()> AfterRead;
};
