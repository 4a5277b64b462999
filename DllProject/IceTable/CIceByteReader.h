// Reads a serialised table list from a byte buffer, little-endian, every read bounded: running
// out of bytes is a C_IceFormatError naming the offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class CIceByteReader {
public:
    explicit CIceByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    uint8_t ReadU8();
    int16_t ReadI16();
    int32_t ReadI32();
    // A text field of `size` bytes into dst, which holds size + 1: a name filling the field
    // reads whole and is terminated.
    void ReadText(char* dst, size_t size);
    void Skip(size_t size);

    size_t Offset() const { return m_offset; }
    size_t Remaining() const { return m_bytes.size() - m_offset; }
    // Throws C_IceFormatError at `offset` (the current one by default).
    [[noreturn]] void Fail(const std::string& what) const;
    [[noreturn]] void FailAt(size_t offset, const std::string& what) const;

private:
    const uint8_t* Take(size_t size);

    std::span<const uint8_t> m_bytes;
    size_t m_offset = 0;
};
