/*
 * Turns a place in a physical block into values read from and written to the image. Reads and
 * writes find each byte through ByteAt, which checks it against the image bounds, and bytes are
 * combined lowest first. ReadPrevious uses the same places but takes the bytes from the list's
 * shadow of the image.
 */
#include "IceTable/C_MemMap.h"

#include "IceTable/C_IceTableList.h"
#include "IceTable/C_PhyMemBlk.h"

C_MemMap::C_MemMap(int page, int address, int count, int size, C_PhyMemBlk* block, int offset, int shift)
    : m_page(page), m_address(address), m_count(count), m_block(block), m_size(size), m_offset(offset),
      m_shift(static_cast<uint8_t>(shift & 7)) {}

uint8_t* C_MemMap::GetDataPointer() {
    if (m_block == nullptr || m_block->GetData() == nullptr) {
        return nullptr;
    }
    return m_block->GetData() + m_offset;
}

uint8_t* C_MemMap::ByteAt(int64_t index) {
    if (m_block == nullptr || m_block->GetData() == nullptr) {
        return nullptr;
    }
    // Counted from the image start in 64 bits, so a large offset cannot wrap and a negative one is
    // caught; the limit is the image's end, not the block's.
    const int64_t place = (m_block->GetData() - m_block->ImageBegin()) + int64_t{m_offset} + index;
    if (place < 0 || place >= m_block->ImageEnd() - m_block->ImageBegin()) {
        return nullptr;
    }
    return m_block->ImageBegin() + place;
}

// Returns 32 raw bits from the shift on, not cut to unit or count. Places come from the live image
// and are used as indexes into `image`, so a shadow must have the same layout. With shift 3, bytes
// F8 01 give 0x1F8 >> 3 = 0x3F.
uint32_t C_MemMap::ReadFrom(const uint8_t* image) {
    // Five bytes cover 32 bits that start at bit 1-7 of the first.
    uint64_t bits = 0;
    for (int i = 0; i < 5; ++i) {
        const uint8_t* at = ByteAt(i);
        if (at != nullptr) {
            bits |= uint64_t{image[at - m_block->ImageBegin()]} << (8 * i);
        }
    }
    return static_cast<uint32_t>(bits >> (m_shift & 7));
}

uint32_t C_MemMap::Read() {
    if (m_block == nullptr || m_block->ImageBegin() == nullptr) {
        return 0;
    }
    return ReadFrom(m_block->ImageBegin());
}

uint32_t C_MemMap::ReadPrevious() {
    if (m_block == nullptr || m_block->ImageBegin() == nullptr) {
        return 0;
    }
    const uint8_t* shadow = C_IceTableList::ShadowOf(m_block->ImageBegin());
    return shadow != nullptr ? ReadFrom(shadow) : 0;
}

void C_MemMap::Write(uint32_t value, int unit) {
    const auto store = [this](int64_t index, uint8_t byte) {
        if (uint8_t* at = ByteAt(index)) {
            *at = byte;
        }
    };
    const auto byteAt = [this](int64_t index) -> uint8_t {
        const uint8_t* at = ByteAt(index);
        return at != nullptr ? *at : 0;
    };
    switch (unit) {
    // Shift 6 and count 4 fill bits 6-7 of the first byte and 0-1 of the next. Bits past the 32nd
    // are cleared, as shifting a 32-bit value that far is undefined.
    case 0: {
        int64_t bit = m_shift;
        for (int i = 0; i < m_count; ++i, ++bit) {
            const int64_t index = bit / 8;
            const auto mask = static_cast<uint8_t>(1u << (bit % 8));
            const bool set = i < 32 && ((value >> i) & 1u) != 0;
            store(index, static_cast<uint8_t>(set ? (byteAt(index) | mask) : (byteAt(index) & ~mask)));
        }
        break;
    }
    // A nonzero shift means starting in the high nibble: 0xAB with count 2 puts B there and A in
    // the low nibble of the next byte.
    case 1: {
        int64_t nibble = m_shift != 0 ? 1 : 0;
        for (int i = 0; i < m_count; ++i, ++nibble) {
            const uint8_t part = i < 8 ? static_cast<uint8_t>((value >> (4 * i)) & 0xF) : 0;
            const int64_t index = nibble / 2;
            const uint8_t old = byteAt(index);
            store(index,
                  static_cast<uint8_t>(nibble % 2 != 0 ? (old & 0x0F) | part << 4 : (old & 0xF0) | part));
        }
        break;
    }
    case 2:
        for (int i = 0; i < m_count; ++i) {
            store(i, i < 4 ? static_cast<uint8_t>(value >> (8 * i)) : 0);
        }
        break;
    case 3:
        for (int i = 0; i < m_count; ++i) {
            const uint32_t word = i < 2 ? (value >> (16 * i)) & 0xFFFF : 0;
            store(2 * int64_t{i}, static_cast<uint8_t>(word));
            store(2 * int64_t{i} + 1, static_cast<uint8_t>(word >> 8));
        }
        break;
    // One 32-bit value is stored whatever the count is.
    case 4:
        for (int i = 0; i < 4; ++i) {
            store(i, static_cast<uint8_t>(value >> (8 * i)));
        }
        break;
    default:
        break;
    }
}
