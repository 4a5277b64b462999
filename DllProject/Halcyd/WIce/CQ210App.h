// The driver library's start-up, once per loaded copy: the module handle through which the common
// library finds the driver's own folder, "ZoLog.ini" and texts, and the list of emulator chip IDs
// that the chip database names.
#pragma once

#include "Platform/WinTypes.h"

#include <string>
#include <vector>

class CQ210App {
public:
    static CQ210App& Instance();
    // Runs the start-up the first time only; later calls return at once.
    void InitInstance();
    // The ICE_ID of every main body that "SpeechSupportedMainBody" lists in the file.
    static std::vector<DWORD> ReadIceIds(const std::string& chipPropertyFile);
};
