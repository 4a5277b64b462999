/*
 * Turns a position back into an index: with count 3, values 1 to 3 give 0 to 2, and 0 or 4 throws.
 */
#include "IceTable/IcePositions.h"

#include <stdexcept>

namespace icepos {

size_t ToIndex(POSITION position, size_t count) {
    const auto value = reinterpret_cast<uintptr_t>(position);
    if (value == 0 || value > count) {
        throw std::invalid_argument("table list position is null or past the end");
    }
    return static_cast<size_t>(value - 1);
}

} // namespace icepos
