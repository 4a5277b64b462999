// What the window of a console-tool page shows beyond the frame's status line and progress bar:
// the dongle, board, mode, firmware and chip-name labels with their colours, and the state of
// each option check box and of Start. The page keeps it on its window thread; a view draws it.
#pragma once

#include "Platform/WinTypes.h"

#include <string>

struct sToolPageShown {
    struct sControl {
        bool Checked = false;
        bool Shown = true;
        bool Enabled = true;
    };

    std::string DongleLabel = "USBDongle-Checking";
    DWORD DongleColor = 0x0000FF;
    std::string BoardLabel = "ChipBoard-Checking";
    DWORD BoardColor = 0x0000FF;
    std::string ModeLabel = "Current Mode";
    std::string FirmwareLabel = "UnKnow";
    std::string ChipNameLabel;

    sControl Erase;
    sControl Download;
    sControl Verify;
    sControl Lock;
    sControl BlankCheck;
    sControl Start;
};
