// The debugger's linear address space of the emulated chip, and the registers run control uses.
//
// Below the code-flash base lie data RAM and the special-function registers; from the base up to
// the program size the internal program (the box's code flash at linear − base); from the data
// base on the external program (the SPI flash), which the host's memory image holds at the same
// place as in the linear space. Software breakpoints start, and the watch table's program pages
// begin, at the code-flash base.
#pragma once

#include "Chip/C_ChipProp.h"
#include "Platform/WinTypes.h"

namespace icespace {

inline constexpr DWORD kDataBase = 0x400000;
inline constexpr DWORD kDataSize = 0x4000000;
// Written with 255 by a restart: the second only when the first write fails.
inline constexpr WORD kRestartRegisters[2] = {0xF92, 0xF93};
// The register-transfer value of the box (low byte here, high byte in the next register).
inline constexpr WORD kPcRegister = 0xFF7;
// RAM is uploaded in pieces of this size.
inline constexpr DWORD kRamPiece = 1024;

// The register tables among the host's memory tables.
inline bool IsRegisterTable(DWORD id) {
    return (id >= 0x20010000 && id <= 0x20040000) || id == 0x20090000 || id == 0x200B0000 ||
           (id >= 0x20130000 && id <= 0x201D0000) || (id >= 0x201F0000 && id <= 0x20250000);
}

inline DWORD BreakpointBase() {
    return ChipProp().dwCodeFlashBase;
}
inline DWORD WatchBase() {
    return ChipProp().dwCodeFlashBase;
}

} // namespace icespace
