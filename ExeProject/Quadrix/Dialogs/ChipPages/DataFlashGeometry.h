// Data flash is carved from the top of the APROM in whole erase pages: the base address is the
// limit (the APROM size) minus the data-flash size. These are the sums of the pages with data
// flash; every one stays inside 0..limit whatever it is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace chippages {

// Bytes kept for the LDROM at the top of the K242's APROM while its LDROM is enabled.
inline constexpr uint32_t kLdromReserve = 0x1000;

// The limit every data-flash sum uses: the page's limit, less the LDROM reserve while it is on
// (never below 0).
uint32_t EffectiveLimit(uint32_t limit, bool ldromReserved);

// The size list: "%.1f KByte" of v / 1024 for v = 0, step, 2 x step, ... while v <= limit, counted
// in 64 bits. The first option, 0.0 KByte, is always there; a step of 0 adds no other.
std::vector<std::string> DataFlashSizeOptions(uint32_t limit, uint32_t step);

// The base address for a size in kilobytes: limit - size x 1024 (the product truncated), never
// below 0.
uint32_t AddressOfSize(uint32_t limit, double kilobytes);

// The size left above an address, in kilobytes cut down to a multiple of 0.5.
double HalfKilobytesAbove(uint32_t limit, uint32_t address);

// The size left above an address, in kilobytes raised to the next whole number.
int32_t WholeKilobytesAbove(uint32_t limit, uint32_t address);

} // namespace chippages
