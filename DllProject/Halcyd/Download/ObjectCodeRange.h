// Where an object file's header puts its code, judged against the file itself. The download
// judges every object before it erases the chip, and the worker judges again before it sends.
#pragma once

#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Platform/WinTypes.h"

#include <cstdint>
#include <string>

namespace download {

// Empty when the code the header gives (offset at 4, length at 192 less the trailer and sums) lies
// inside a file of `fileSize` bytes and `asked` bytes (when not 0) lie inside that code; else the
// reason, ending with the file's path. Whether the file is whole is the object reader's question.
std::string CodeRangeFault(const std::string& path, const C_CodeFileHeader& header, uint64_t fileSize,
                           DWORD asked = 0);

} // namespace download
