// Entries 0-3 and the enable word of the 72-byte hardware-breakpoint table, read and written in
// place (the table's bytes are its file form, little-endian).
#pragma once

#include "Platform/WinTypes.h"

#include <cstddef>
#include <span>

namespace hwbreak {

inline constexpr size_t kTableSize = 72;
inline constexpr size_t kEnableAt = 68;
inline constexpr BYTE kDontCare = 0xF8;

// Byte offsets of entries 0-3.
inline constexpr size_t kEntryAt[4] = {0, 7, 14, 19};

inline DWORD Get32(std::span<const BYTE, kTableSize> table, size_t at) {
    return DWORD{table[at]} | DWORD{table[at + 1]} << 8 | DWORD{table[at + 2]} << 16 |
           DWORD{table[at + 3]} << 24;
}

inline void Put32(std::span<BYTE, kTableSize> table, size_t at, DWORD value) {
    for (size_t i = 0; i < 4; ++i) {
        table[at + i] = static_cast<BYTE>(value >> (8 * i));
    }
}

inline bool EnableBit(std::span<const BYTE, kTableSize> table, int bit) {
    return bit <= 17 && (Get32(table, kEnableAt) >> bit & 1) != 0;
}

inline void SetEnableBit(std::span<BYTE, kTableSize> table, int bit, bool on) {
    const DWORD word = Get32(table, kEnableAt);
    Put32(table, kEnableAt, on ? word | (1u << bit) : word & ~(1u << bit));
}

} // namespace hwbreak
