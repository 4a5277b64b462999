// What the Upload button hands the ICP page's worker with command 4.
#pragma once

#include "Platform/WinTypes.h"

#include <string>

struct sIcpUploadRequest {
    bool Flash = false;
    bool SPIFlash = false;
    bool Config = false;
    bool ProtectionPage = false;
    DWORD Start = 0;
    DWORD Size = 0;
    std::string File;
};
