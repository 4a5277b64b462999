// What the driver keeps of the last object download: the paths, both code images (the trace
// history reads instruction bytes from them), the external data size, the program's end that the
// object's size code gives, and the information words of the object's trailer.
#pragma once

#include "Platform/WinTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct sDownloadRecord {
    std::string mainPath;
    std::string externalPath;
    std::vector<uint8_t> externalImage;
    std::vector<uint8_t> internalImage;
    DWORD externalDataSize = 0;
    // One past the last program address the object may use (0 before a download).
    DWORD programLimit = 0;
    // Trailer bytes 0-7 and 10-13, as the information page shows them (bytes 10-13: the library ID).
    std::array<DWORD, 3> info{};
};
