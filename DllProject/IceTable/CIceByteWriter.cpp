/*
 * Encodes little-endian fields at the end of a growing buffer. Extend counts the bytes and yields
 * the place to fill, or null when measuring, so the same calls can first size a list and then
 * write it. Take ends the run by cutting off the spare room.
 */
#include "IceTable/CIceByteWriter.h"

#include <algorithm>
#include <cstring>

CIceByteWriter CIceByteWriter::Measuring() {
    CIceByteWriter writer;
    writer.m_measuring = true;
    return writer;
}

uint8_t* CIceByteWriter::Extend(size_t size) {
    const size_t at = m_used;
    m_used += size;
    if (m_measuring) {
        return nullptr;
    }
    // With 4 bytes in use and a capacity of 4, a fifth byte grows the buffer to 8. Growing may
    // move the storage, so an earlier pointer from Extend must not be kept.
    if (m_used > m_bytes.size()) {
        // Within the storage's capacity all of it at once; past it, doubling.
        const size_t room = m_used <= m_bytes.capacity() ? m_bytes.capacity() : m_bytes.size() * 2;
        m_bytes.resize(std::max(m_used, room));
    }
    return m_bytes.data() + at;
}

void CIceByteWriter::Append(const uint8_t* bytes, size_t size) {
    uint8_t* to = Extend(size);
    if (to != nullptr && size > 0) {
        std::memcpy(to, bytes, size);
    }
}

void CIceByteWriter::WriteI16(int16_t value) {
    const auto bits = static_cast<uint16_t>(value);
    const uint8_t bytes[2] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)};
    Append(bytes, sizeof bytes);
}

void CIceByteWriter::WriteI32(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    Append(bytes, sizeof bytes);
}

void CIceByteWriter::WriteText(const char* text, size_t size) {
    // Null text counts as empty: "AB" in a field of 4 becomes 41 42 00 00.
    const size_t length = text != nullptr ? strnlen(text, size) : 0;
    Append(reinterpret_cast<const uint8_t*>(text), length);
    WriteZeros(size - length);
}

void CIceByteWriter::WriteZeros(size_t size) {
    if (uint8_t* to = Extend(size); to != nullptr && size > 0) {
        // Reused storage may still hold old bytes, so the padding has to be written out.
        std::memset(to, 0, size);
    }
}

std::vector<uint8_t> CIceByteWriter::Take() {
    m_bytes.resize(m_used);
    m_used = 0;
    return std::move(m_bytes);
}
