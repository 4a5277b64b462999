// The 16-bit byte sum an export package keeps for each of its parts.
#pragma once

#include "Platform/WinTypes.h"

#include <string_view>

// The sum of all bytes of the file as unsigned values, modulo 65536; 0 when the file cannot be
// opened or is not a regular file.
WORD GetFileByteSum16(std::string_view path);
