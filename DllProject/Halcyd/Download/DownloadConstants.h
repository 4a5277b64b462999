// Values both download paths use: the download dialog's worker and the debugger's own download.
#pragma once

#include "Platform/WinTypes.h"

namespace download {

// The box's ISCK1 setting for an in-circuit programming download and for an emulator download.
inline constexpr DWORD kIcpIsck = 5;
inline constexpr DWORD kIceIsck = 2;
// An object file's code length counts a trailer and checksums behind the code.
inline constexpr DWORD kTrailerAndSums = 30;

} // namespace download
