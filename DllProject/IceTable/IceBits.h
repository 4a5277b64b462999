// Widths and masks of values counted in units (bits, nibbles, bytes, words).
#pragma once

#include <cstdint>

namespace icebits {

// Bits of one unit for reading and limits: 1, 4, 8, 16 for units 0-3, 0 for any other code.
int UnitBits(int unit);
// Bits of one unit when composing children: as UnitBits, and 32 for unit 4.
int ChildUnitBits(int unit);
// The low `bits` bits set; none for 0 or fewer, all 32 for 32 or more.
uint32_t LowMask(int64_t bits);
// The mask a value of `count` units keeps: all 32 bits for a unit code outside 0-3.
uint32_t ValueMask(int unit, int count);
// Bytes from the data pointer that writes of `count` units at bit `shift` may touch.
int64_t WriteExtent(int unit, int count, int shift);

} // namespace icebits
