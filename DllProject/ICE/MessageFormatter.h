// wsprintf-shaped formatting of the message formats, bounded by the output buffer.
#pragma once

#include <cstdarg>
#include <span>

namespace tindle {

class MessageFormatter {
public:
    // Formats into `out`, cut to fit and terminated; returns the length written. Conversions:
    // %c %d %i %u %x %X %s and %%, with the flags '-', '#' and '0', a width and a precision. The
    // length prefixes 'l' and 'h' change nothing: integers are 32-bit and strings narrow, so "%ld"
    // reads an int as the format means. A null string prints as "(null)". An unknown conversion is
    // copied as written.
    static size_t FormatV(std::span<char> out, const char* format, va_list args);
    static size_t Format(std::span<char> out, const char* format, ...);
};

} // namespace tindle
