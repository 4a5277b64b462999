// Writes a serialised table list into a growing byte buffer, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CIceByteWriter {
public:
    void WriteU8(uint8_t value) { m_bytes.push_back(value); }
    void WriteI16(int16_t value);
    void WriteI32(int32_t value);
    // Exactly `size` bytes of `text`, cut at its NUL and padded with NULs.
    void WriteText(const char* text, size_t size);
    void WriteZeros(size_t size) { m_bytes.insert(m_bytes.end(), size, 0); }

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};
