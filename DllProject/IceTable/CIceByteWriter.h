// Writes a serialised table list into a byte buffer, little-endian. A measuring writer stores
// nothing and only counts, so that a list can size its buffer once before writing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class CIceByteWriter {
public:
    CIceByteWriter() = default;
    // Writes over `storage`, reusing what room it has.
    explicit CIceByteWriter(std::vector<uint8_t> storage) : m_bytes(std::move(storage)) {}
    static CIceByteWriter Measuring();

    void WriteU8(uint8_t value) { Append(&value, 1); }
    void WriteI16(int16_t value);
    void WriteI32(int32_t value);
    // Exactly `size` bytes of `text`, cut at its NUL and padded with NULs.
    void WriteText(const char* text, size_t size);
    void WriteZeros(size_t size);

    // What has been written (or counted) so far.
    size_t Size() const { return m_used; }
    std::vector<uint8_t> Take();

private:
    void Append(const uint8_t* bytes, size_t size);
    // Room for `size` more bytes past what is written, or null when measuring.
    uint8_t* Extend(size_t size);

    std::vector<uint8_t> m_bytes; // the first `m_used` bytes are written, the rest is room
    size_t m_used = 0;
    bool m_measuring = false;
};
