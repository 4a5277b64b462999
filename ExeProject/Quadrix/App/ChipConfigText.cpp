/*
 * Turns text from the chip configuration into numbers, chip names and section names, and rejects
 * sizes and addresses that cannot be used. Number parsing stops quietly at the first character
 * that is no digit, so bad text yields a value and not an error. The extent check builds on this:
 * it cuts the text at the semicolon, converts what is left and then judges both sign and size. No
 * state is kept between calls.
 */
#include "App/ChipConfigText.h"

#include "Common/Strings/StringFormat.h"
#include "Common/Strings/StringHelpers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace {

// The digit's value, or 99 for a character that is no digit in any base up to 36.
int DigitValue(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'a' && ch <= 'z') {
        return ch - 'a' + 10;
    }
    if (ch >= 'A' && ch <= 'Z') {
        return ch - 'A' + 10;
    }
    return 99;
}

} // namespace

// Blank text or text without a leading digit gives 0, so a caller cannot tell it from a real zero.
// In base 10, "12KB" gives 12 and "0x10" gives 0.
DWORD ConfigNumber(std::string_view text, int base) {
    size_t at = text.find_first_not_of(kWhiteSpaceChars);
    if (at == std::string_view::npos) {
        return 0;
    }
    bool negative = false;
    if (text[at] == '+' || text[at] == '-') {
        negative = text[at] == '-';
        ++at;
    }
    // "0x" counts as a prefix only when a hexadecimal digit follows it; "0x" alone reads as 0.
    if (base == 16 && at + 2 < text.size() && text[at] == '0' &&
        (text[at + 1] == 'x' || text[at + 1] == 'X') && DigitValue(text[at + 2]) < 16) {
        at += 2;
    }
    uint64_t value = 0;
    bool overflow = false;
    for (; at < text.size(); ++at) {
        const int digit = DigitValue(text[at]);
        if (digit >= base) {
            break;
        }
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull; // keeps the product below 2^64 however many digits follow
        }
    }
    // Overflow wins over the sign: a too large number gives 0xFFFFFFFF even after a minus.
    if (overflow) {
        return 0xFFFFFFFF;
    }
    const auto result = static_cast<DWORD>(value);
    // A negative number wraps modulo 2^32, so "-1" becomes 0xFFFFFFFF.
    return negative ? static_cast<DWORD>(0u - result) : result;
}

// The result is a view into the caller's text and must not outlive it.
std::string_view TextBeforeSemicolon(std::string_view text) {
    const size_t semicolon = text.find(';');
    return semicolon == std::string_view::npos ? text : text.substr(0, semicolon);
}

std::vector<std::string> SplitChipNameList(std::string_view text) {
    std::vector<std::string> names;
    // The database's own list form, "{A, B}", names the same chips as "A, B".
    const std::string_view trimmed = TrimText(text);
    if (trimmed.size() >= 2 && trimmed.front() == '{' && trimmed.back() == '}') {
        text = trimmed.substr(1, trimmed.size() - 2);
    }
    size_t start = 0;
    // The bound includes size() so that text after the last comma, even empty, is still visited;
    // "A,,B," gives A and B.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view name = TrimText(text.substr(start, end - start));
        if (!name.empty()) {
            names.emplace_back(name);
        }
        start = end + 1;
    }
    return names;
}

// Brackets are removed only as a pair: "[ X ]" gives "X", while "[X" stays as it is.
std::string SectionNameOf(std::string_view item) {
    std::string_view name = TrimText(item);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = TrimText(name.substr(1, name.size() - 2));
    }
    return std::string(name);
}

bool IsInvalidExtent(std::string_view key, std::string_view text) {
    static constexpr std::string_view kExtentKeys[] = {"ApRomSize",       "LdRomSize", "LdRomStartAddress",
                                                       "CfgStartAddress", "CfgSize",   "MainBodySize",
                                                       "EmbeddedSPIFSize"};
    if (std::find(std::begin(kExtentKeys), std::end(kExtentKeys), key) == std::end(kExtentKeys)) {
        return false;
    }
    // The base must follow the key, as "100" means 256 for an address but 100 for a size.
    const int base = key.find("Address") != std::string_view::npos ? 16 : 10;
    const std::string_view number = TextBeforeSemicolon(text);
    const DWORD value = ConfigNumber(number, base);
    const size_t first = number.find_first_not_of(kWhiteSpaceChars);
    // The sign is looked at separately because wrapping can hide it: "-4294967295" converts to 1.
    // "-0" passes as zero.
    const bool negative = first != std::string_view::npos && number[first] == '-' && value != 0;
    return negative || value >= 0x80000000u;
}

// An empty result means that no invalid value was recorded for the chip.
std::string InvalidChipText(const sChipInfo& chip) {
    if (chip.InvalidValue.empty()) {
        return {};
    }
    return FormatString("The chip %s is not run: its item in ChipProperty.cfg holds the invalid value %s.",
                        chip.ChipName.c_str(), chip.InvalidValue.c_str());
}
