/*
 * Decodes little-endian fields from a byte span. Each read goes through Take, which checks the
 * length before it moves the offset, so a read that fails leaves the offset at the field's start
 * and the error names that place.
 */
#include "IceTable/CIceByteReader.h"

#include "IceTable/C_IceFormatError.h"

#include <cstring>

const uint8_t* CIceByteReader::Take(size_t size) {
    // Comparing with what remains, not with offset plus size, keeps a huge size from wrapping past
    // the check.
    if (size > Remaining()) {
        Fail("the list ends inside a record");
    }
    const uint8_t* at = m_bytes.data() + m_offset;
    m_offset += size;
    return at;
}

uint8_t CIceByteReader::ReadU8() {
    return *Take(1);
}

int16_t CIceByteReader::ReadI16() {
    const uint8_t* at = Take(2);
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | at[1] << 8));
}

int32_t CIceByteReader::ReadI32() {
    // Bytes are widened unsigned before shifting, so a top byte of 0x80 or more cannot overflow a
    // signed int.
    const uint8_t* at = Take(4);
    return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                                static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
}

void CIceByteReader::ReadText(char* dst, size_t size) {
    // A name may fill its whole field: the terminator is ours, one past the field.
    const uint8_t* at = Take(size);
    std::memcpy(dst, at, size);
    dst[size] = '\0';
}

void CIceByteReader::Skip(size_t size) {
    Take(size);
}

void CIceByteReader::Fail(const std::string& what) const {
    FailAt(m_offset, what);
}

void CIceByteReader::FailAt(size_t offset, const std::string& what) const {
    throw C_IceFormatError(offset, what);
}
