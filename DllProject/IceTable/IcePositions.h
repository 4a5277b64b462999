// Positions of our containers: the index plus one, so that null stays "past the end".
#pragma once

#include "IceTable/IceTableTypes.h"

#include <cstddef>
#include <cstdint>

namespace icepos {

inline POSITION FromIndex(size_t index, size_t count) {
    return index < count ? reinterpret_cast<POSITION>(static_cast<uintptr_t>(index) + 1) : nullptr;
}

// The index of a position; a null or stale one throws std::invalid_argument.
size_t ToIndex(POSITION position, size_t count);

} // namespace icepos
