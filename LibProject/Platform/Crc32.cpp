/*
 * Computes CRC-32 through zlib when its function can be found, else through a table. Both ways
 * continue from a previous result, so data may be fed in pieces.
 */
#include "Platform/Crc32.h"

#include "Platform/LazyLibrary.h"

#include <algorithm>
#include <array>

#include <zlib.h>

namespace platform {

// Byte by byte, for a system without zlib: the same values, only slower.
uint32_t TableCrc32(uint32_t crc, std::span<const uint8_t> bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> entries{};
        for (uint32_t i = 0; i < entries.size(); ++i) {
            uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit) {
                value = (value >> 1) ^ ((value & 1u) != 0 ? 0xEDB88320u : 0u);
            }
            entries[i] = value;
        }
        return entries;
    }();
    // Undoes the inversion made when the previous call returned, so chained calls continue the
    // same register; a start value of 0 becomes all ones.
    crc = ~crc;
    for (const uint8_t byte : bytes) {
        crc = table[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
    }
    return ~crc;
}

uint32_t Crc32(uint32_t crc, std::span<const uint8_t> bytes) {
    // Looked up once; a failed lookup is kept too, so later calls stay on the table.
    static auto* const function = ZlibLibrary().Function<decltype(crc32)>("crc32");
    if (function == nullptr) {
        return TableCrc32(crc, bytes);
    }
    // For empty input the loop is skipped and `crc` comes back unchanged.
    uLong value = crc;
    // zlib takes at most 4 GiB minus one per call.
    while (!bytes.empty()) {
        const size_t piece = std::min<size_t>(bytes.size(), 0x40000000);
        value = function(value, bytes.data(), static_cast<uInt>(piece));
        bytes = bytes.subspan(piece);
    }
    return static_cast<uint32_t>(value);
}

} // namespace platform
