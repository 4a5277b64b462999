// What a writer page's window shows, kept by the page on its window thread from the WM_USER+4
// messages its worker sends; a view draws it and never reads the worker's own record.
#pragma once

#include "Platform/WinTypes.h"

#include <string>

struct sWriterPageShown {
    // Progress bar position, 0-100.
    int ProgressPos = 0;
    // The last status text, its colour and the "%d %%" text of the last percentage.
    std::string Status;
    DWORD StatusColor = 0x0000FF;
    std::string PercentText;
    // The status line as shown: while a long step runs the status, "..." and the percent text.
    std::string StatusLine;
    // Device information lines.
    std::string FirmwareLine;
    std::string SPIFlash1Line;
    std::string SPIFlash2Line;
    bool UpdateFWShown = false;
    // The operating controls (option check boxes, Start, UpdateFW, Upload, ...).
    bool ControlsEnabled = true;
    // Code 7: the program-mode row.
    bool OptionRowShown = false;
    // Code 5: the CRC report box and its lines.
    bool CrcReportShown = false;
    std::string CrcReport;
};
