/*
 * Turns unit codes and counts into bit widths, masks and byte extents; ValueMask builds on
 * UnitBits and LowMask.
 */
#include "IceTable/IceBits.h"

#include <algorithm>

namespace icebits {

int UnitBits(int unit) {
    switch (unit) {
    case 0:
        return 1;
    case 1:
        return 4;
    case 2:
        return 8;
    case 3:
        return 16;
    default:
        return 0;
    }
}

int ChildUnitBits(int unit) {
    return unit == 4 ? 32 : UnitBits(unit);
}

uint32_t LowMask(int64_t bits) {
    if (bits <= 0) {
        return 0;
    }
    // Shifting a 32-bit value by 32 is undefined, so full widths take their own branch.
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

uint32_t ValueMask(int unit, int count) {
    if (unit < 0 || unit > 3) {
        return 0xFFFFFFFFu;
    }
    return LowMask(static_cast<int64_t>(count) * UnitBits(unit));
}

int64_t WriteExtent(int unit, int count, int shift) {
    const int64_t n = std::max(count, 0);
    switch (unit) {
    case 0:
        // Rounds up to whole bytes: 6 bits at shift 3 give 16 / 8 = 2.
        return (shift + n + 7) / 8;
    case 1:
        // A nonzero shift counts as one more nibble: 3 nibbles then give (3 + 1 + 1) / 2 = 2
        // bytes.
        return (n + (shift != 0 ? 1 : 0) + 1) / 2;
    case 2:
        return n;
    case 3:
        return 2 * n;
    case 4:
        return 4 * std::max<int64_t>(n, 1);
    default:
        return 0;
    }
}

} // namespace icebits
