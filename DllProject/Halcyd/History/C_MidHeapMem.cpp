/*
 * Allocates a byte block with spare room for moving its start up to an alignment boundary, after
 * freeing the earlier block.
 */
#include "History/C_MidHeapMem.h"

#include <cstdint>
#include <new>

int32_t C_MidHeapMem::Alloc(size_t size, size_t alignment) {
    Free();
    // Keeps the sum below from wrapping to a small allocation.
    if (size > SIZE_MAX - alignment) {
        return 0;
    }
    m_raw.reset(new (std::nothrow) uint8_t[size + alignment]);
    if (!m_raw) {
        return 0;
    }
    m_data = m_raw.get();
    if (alignment != 0) {
        const auto raw = reinterpret_cast<uintptr_t>(m_data);
        // With alignment 16, a remainder of 4 moves the start by 12.
        m_data += alignment - raw % alignment;
    }
    m_size = size;
    return 1;
}

void C_MidHeapMem::Free() {
    m_raw.reset();
    m_data = nullptr;
    m_size = 0;
}
