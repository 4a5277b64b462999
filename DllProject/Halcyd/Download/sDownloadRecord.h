// What the driver keeps of the last object download: the paths, both code images (the trace
// history reads instruction bytes from them), the external data size, the program's end that the
// object's size code gives, and the information words of the object's trailer.
#pragma once

#include "Common/ObjFile/C_CodeFile.h"
#include "Platform/WinTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct sDownloadRecord {
    std::string mainPath;
    std::string externalPath;
    std::vector<uint8_t> externalImage;
    // The main object as read for the download (kept whole rather than copied out).
    std::unique_ptr<C_CodeFile> internalObject;
    DWORD externalDataSize = 0;
    // One past the last program address the object may use (0 before a download).
    DWORD programLimit = 0;
    // Trailer bytes 0-7 and 10-13, as the information page shows them (bytes 10-13: the library ID).
    std::array<DWORD, 3> info{};

    std::span<const uint8_t> InternalImage() const {
        if (!internalObject || internalObject->GetCode() == nullptr) {
            return {};
        }
        return {internalObject->GetCode(), internalObject->GetCodeLength()};
    }
};
