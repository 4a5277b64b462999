// Numbers of the chip property pages as text: what the grid shows, what a project file keeps and
// what the user types. Parsing and formatting never depend on the process locale (the UI toolkit
// may set one with a decimal comma), so "0.5" always means half a kilobyte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace chippages {

// A decimal integer at the start of the text (leading blanks and one sign allowed, anything after
// the digits ignored), as strtoll reads it; nothing when no digit starts the text or the value
// does not fit 64 bits.
std::optional<int64_t> ParseDecimal(std::string_view text);

// A hexadecimal number at the start of the text (leading blanks, an optional "0x" or "0X"),
// as strtoul base 16 reads it but without a sign; a value past 64 bits saturates.
std::optional<uint64_t> ParseHex(std::string_view text);

// A decimal fraction at the start of the text ("0.5 KByte" is 0.5); nothing unless the text starts
// with a finite number that is not negative.
std::optional<double> ParseKilobytes(std::string_view text);

// A word stored with "%d" (negative when bit 31 is set), read back with 64-bit parsing: any value
// from INT32_MIN to UINT32_MAX, taken modulo 2^32; nothing for other texts.
std::optional<uint32_t> ParseStoredWord(std::string_view text);

std::string FormatWord(uint32_t word);             // "0x%.8X"
std::string FormatAddress(uint32_t address);       // "0x%.5X"
std::string FormatStoredAddress(uint32_t address); // "0x%X"
std::string FormatDecimal(int64_t value);          // "%d"
std::string FormatKilobytes(double kilobytes);     // "%.1f"

} // namespace chippages
