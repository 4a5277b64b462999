// What one device check of the ICP page found, as the worker publishes it: it travels with
// WM_USER+4 code 3 as the message's own copy, so the window never reads texts the worker rewrites.
#pragma once

#include "Platform/WinTypes.h"

#include <string>

struct sIcpConnection {
    bool FindDongle = false;
    bool FindBoard = false;
    int ICPMode = 1;
    std::string FirmwareVersion;
    std::string BoardName;
    std::string CIDText;
    std::string PDIDText;
    std::string LockStatus;
    DWORD BoardFlashSize = 0;

    // One field per line; texts never hold a line break (they come from numbers and chip names).
    std::string Serialize() const;
    // False (the record left as it was) for a payload that is not one.
    bool Parse(const std::string& payload);
};
