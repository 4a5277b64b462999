// The value forms of the simulation description (numbers, sizes, hex byte lists, flags), read
// strictly: anything else is refused, so a typing error in a description shows instead of
// quietly simulating something else.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Decimal or 0x-prefixed hexadecimal, without sign; false on anything else or on overflow.
bool ParseNumber(std::string_view text, uint64_t& value);

// A number with an optional K (x1024) or M (x1024x1024) suffix, case-blind: "4096", "0x80000",
// "512K", "16M".
bool ParseSize(std::string_view text, uint64_t& value);

// Hex bytes separated by ".", ":", "-" or blanks ("01.02.03.04", "EF 40 16"), each of one or two
// digits; or one run of an even number of digits ("EF4016"). An empty text is no bytes.
bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& bytes);

// "1"/"0", "yes"/"no", "true"/"false", "on"/"off", case-blind.
bool ParseFlag(std::string_view text, bool& value);

// Two upper-case hex digits per byte, separated by `separator` ("06 22 00").
std::string HexBytes(std::span<const uint8_t> bytes, char separator = ' ');

} // namespace sim
