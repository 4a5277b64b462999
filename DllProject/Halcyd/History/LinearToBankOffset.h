// Linear addresses as the debugger shows them: offsets 0x0000-0x7FFF are the common window,
// 0x8000-0xFFFF the 32 KB window its bank selects.
#pragma once

#include "Platform/WinTypes.h"

// bank << 16 | offset for a linear address.
inline DWORD LinearToBankOffset(DWORD linear) {
    const DWORD high = (linear >> 16) & 0xFFF;
    const DWORD low = linear & 0xFFFF;
    if (high == 0) {
        return low < 0x8000 ? low : low + 0x10000;
    }
    return low + (low < 0x8000 ? 0x8000 : 0x10000) + (high << 17);
}
