// CRC-32 (reflected, polynomial 0xEDB88320), the value zlib's crc32 gives: zlib's own code does
// the work, opened at the first CRC rather than at every start.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Continues `crc` (0 to begin) over `bytes`.
uint32_t Crc32(uint32_t crc, std::span<const uint8_t> bytes);

// The same value computed byte by byte, without zlib: what Crc32 gives on a system where zlib
// cannot be loaded.
uint32_t TableCrc32(uint32_t crc, std::span<const uint8_t> bytes);

} // namespace platform
