/*
 * Converts between data-flash sizes and base addresses below a limit. Each function handles a size
 * or address beyond the limit before subtracting, so the unsigned differences cannot wrap.
 */
#include "Dialogs/ChipPages/DataFlashGeometry.h"

#include "Dialogs/ChipPages/ChipPageNumbers.h"

#include <cmath>

namespace chippages {

uint32_t EffectiveLimit(uint32_t limit, bool ldromReserved) {
    if (!ldromReserved) {
        return limit;
    }
    return limit > kLdromReserve ? limit - kLdromReserve : 0;
}

std::vector<std::string> DataFlashSizeOptions(uint32_t limit, uint32_t step) {
    std::vector<std::string> options{FormatKilobytes(0.0) + " KByte"};
    if (step == 0) {
        return options;
    }
    // A 32-bit counter could wrap near the top of the range and never pass limit.
    for (uint64_t v = step; v <= limit; v += step) {
        options.push_back(FormatKilobytes(static_cast<double>(v) / 1024.0) + " KByte");
    }
    return options;
}

uint32_t AddressOfSize(uint32_t limit, double kilobytes) {
    const double bytes = std::trunc(kilobytes * 1024.0);
    // Written as a negation so that NaN also yields limit, meaning no data flash.
    if (!(bytes > 0)) {
        return limit;
    }
    return bytes >= limit ? 0 : limit - static_cast<uint32_t>(bytes);
}

double HalfKilobytesAbove(uint32_t limit, uint32_t address) {
    if (address >= limit) {
        return 0.0;
    }
    // With 1792 bytes left, 1.75 x 2 = 3.5 is floored to 3, giving 1.5.
    return std::floor(static_cast<double>(limit - address) / 1024.0 * 2.0) * 0.5;
}

int32_t WholeKilobytesAbove(uint32_t limit, uint32_t address) {
    if (address >= limit) {
        return 0;
    }
    // The same 1792 bytes give 2815 / 1024 = 2; the 64-bit sum keeps the added 1023 from
    // overflowing.
    return static_cast<int32_t>((static_cast<uint64_t>(limit - address) + 1023) / 1024);
}

} // namespace chippages
