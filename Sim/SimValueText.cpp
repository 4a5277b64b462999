/*
 * Turns text into numbers, sizes, byte lists and flags, and bytes back into hex text. The parsers
 * return false for text they do not accept and write their output only on success, so the caller's
 * earlier value survives bad input. ParseSize relies on ParseNumber for the part before its unit
 * letter.
 */
#include "Sim/SimValueText.h"

#include "Platform/IniDocument.h"

#include <charconv>

namespace sim {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsSeparator(char c) {
    return c == '.' || c == ':' || c == '-' || c == ' ' || c == '\t';
}

} // namespace

bool ParseNumber(std::string_view text, uint64_t& value) {
    int base = 10;
    // from_chars does not accept a "0x" prefix, so it is cut off here: "0x1F" gives 31. A bare
    // "0x" stays decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) {
        return false;
    }
    uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    // Overflow and a minus sign come back as errors. The end test refuses leftovers, as in "12z",
    // where parsing stops after 12.
    if (error != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    value = parsed;
    return true;
}

bool ParseSize(std::string_view text, uint64_t& value) {
    uint64_t unit = 1;
    if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) {
        unit = 1024;
    } else if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) {
        unit = 1024 * 1024;
    }
    if (unit != 1) {
        text.remove_suffix(1);
    }
    uint64_t number = 0;
    // Dividing the limit tests for overflow before the multiplication can wrap. "0x10K" gives 16 *
    // 1024 = 16384; a lone "K" leaves empty text, which ParseNumber refuses.
    if (!ParseNumber(text, number) || number > UINT64_MAX / unit) {
        return false;
    }
    value = number * unit;
    return true;
}

bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> parsed;
    bool separated = false;
    // One separator anywhere changes how the whole text is read: "1 2" is the bytes 01 and 02,
    // "12" is the single byte 0x12, and "0102 " is refused because its token has four digits.
    for (char c : text) {
        separated = separated || IsSeparator(c);
    }
    size_t at = 0;
    while (at < text.size()) {
        if (IsSeparator(text[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !IsSeparator(text[end])) {
            ++end;
        }
        const std::string_view token = text.substr(at, end - at);
        // A separated list takes one or two digits per byte; a bare run goes two by two.
        if ((separated && token.size() > 2) || (!separated && token.size() % 2 != 0)) {
            return false;
        }
        for (size_t i = 0; i < token.size();) {
            // A separated token is one byte, so this loop runs once for it. A bare run has even
            // length here, so reading two digits stays inside it.
            const size_t digits = separated ? token.size() : 2;
            int byte = 0;
            for (size_t d = 0; d < digits; ++d) {
                const int digit = HexDigit(token[i + d]);
                if (digit < 0) {
                    return false;
                }
                byte = byte * 16 + digit;
            }
            parsed.push_back(static_cast<uint8_t>(byte));
            i += digits;
        }
        at = end;
    }
    // Empty text, or separators alone, succeeds with an empty list.
    bytes = std::move(parsed);
    return true;
}

bool ParseFlag(std::string_view text, bool& value) {
    for (const char* yes : {"1", "yes", "true", "on"}) {
        if (platform::EqualsNoCase(text, yes)) {
            value = true;
            return true;
        }
    }
    for (const char* no : {"0", "no", "false", "off"}) {
        if (platform::EqualsNoCase(text, no)) {
            value = false;
            return true;
        }
    }
    return false;
}

std::string HexBytes(std::span<const uint8_t> bytes, char separator) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Without this return the size below would wrap around, as zero bytes give 0 * 3 - 1 in
    // unsigned arithmetic.
    if (bytes.empty()) {
        return {};
    }
    // Filled in place: every command's log line goes through here.
    std::string text(bytes.size() * 3 - 1, separator);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Each byte owns three places and the third keeps the separator from the fill: 0A and FF
        // with ':' give "0A:FF", five characters.
        text[i * 3] = kDigits[bytes[i] >> 4];
        text[i * 3 + 1] = kDigits[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace sim
