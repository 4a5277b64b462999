/*
 * Converts between text and the numbers of the chip pages. The parsers drop leading blanks with
 * SkipBlanks, strip the sign or prefix std::from_chars would refuse, convert, then check the
 * range; text after the number is ignored. ParseStoredWord narrows what ParseDecimal returns. The
 * formatters print into stack buffers, and no state is kept between calls.
 */
#include "Dialogs/ChipPages/ChipPageNumbers.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

namespace chippages {

namespace {

std::string_view SkipBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n\v\f");
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

} // namespace

std::optional<int64_t> ParseDecimal(std::string_view text) {
    text = SkipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    uint64_t magnitude = 0;
    // An unsigned target accepts no sign of its own, so a second sign as in "+-5" fails here.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, 10);
    if (error != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (negative) {
        // A magnitude of 2^63 is valid only with a minus sign. It is returned directly as the
        // minimum, since casting it to int64_t and negating would overflow.
        if (magnitude > kMaxPositive + 1) {
            return std::nullopt;
        }
        return magnitude == kMaxPositive + 1 ? std::numeric_limits<int64_t>::min()
                                             : -static_cast<int64_t>(magnitude);
    }
    if (magnitude > kMaxPositive) {
        return std::nullopt;
    }
    return static_cast<int64_t>(magnitude);
}

std::optional<uint64_t> ParseHex(std::string_view text) {
    text = SkipBlanks(text);
    // The size test leaves a bare "0x" whole, which then reads as 0 up to the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // Only the missing digit is tested here: on overflow end has moved past the digits, and the
    // next test saturates.
    if (end == text.data()) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        return std::numeric_limits<uint64_t>::max();
    }
    return value;
}

std::optional<double> ParseKilobytes(std::string_view text) {
    text = SkipBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    // The fixed format stops at an exponent, so "1e3" gives 1. from_chars also reads "inf" and
    // "nan", hence the isfinite test.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end == text.data() || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<uint32_t> ParseStoredWord(std::string_view text) {
    const std::optional<int64_t> value = ParseDecimal(text);
    if (!value || *value < std::numeric_limits<int32_t>::min() ||
        *value > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    // The cast wraps negatives: "-1" and "4294967295" both give 0xFFFFFFFF.
    return static_cast<uint32_t>(*value);
}

std::string FormatWord(uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%.8X", word);
    return text;
}

std::string FormatAddress(uint32_t address) {
    char text[16];
    // Five digits are a minimum: 0x800 gives "0x00800", and longer addresses are not cut.
    std::snprintf(text, sizeof text, "0x%.5X", address);
    return text;
}

std::string FormatStoredAddress(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", address);
    return text;
}

std::string FormatDecimal(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

std::string FormatKilobytes(double kilobytes) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, kilobytes, std::chars_format::fixed, 1);
    // to_chars writes no terminator, so end bounds the string. A value too long for the buffer
    // gives "0.0".
    return error == std::errc() ? std::string(text, end) : std::string("0.0");
}

} // namespace chippages
