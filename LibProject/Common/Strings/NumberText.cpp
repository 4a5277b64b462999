/*
 * Turns number texts into ints and ints into binary text. The three form checks strip their prefix
 * or suffix and share Accumulate for the digits, then pass through Finish, which clears the
 * out-value on failure. ParseNumber chains them, and TextToDouble stands apart, relying on the C
 * library.
 */
#include "Common/Strings/NumberText.h"

#include "Common/Strings/ClassicLocale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

int DigitValue(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    if (ch >= 'A' && ch <= 'F') {
        return ch - 'A' + 10;
    }
    return -1;
}

// All of `digits` in `base` (none at all is 0); false on a foreign byte or a value above 32 bits.
bool Accumulate(std::string_view digits, uint32_t base, int* value) {
    uint32_t total = 0;
    for (const char ch : digits) {
        const int digit = DigitValue(ch);
        if (digit < 0 || static_cast<uint32_t>(digit) >= base) {
            return false;
        }
        // Tests for overflow before multiplying, as the wrapped total would look valid. In base 10
        // a total of 429496729 still accepts the digit 5, giving 4294967295, but rejects 6,
        // because the limit then drops to 429496728.
        if (total > (UINT32_MAX - static_cast<uint32_t>(digit)) / base) {
            return false;
        }
        total = total * base + static_cast<uint32_t>(digit);
    }
    if (value != nullptr) {
        *value = static_cast<int>(total);
    }
    return true;
}

bool Finish(bool ok, int* value) {
    if (!ok && value != nullptr) {
        *value = 0;
    }
    return ok;
}

bool EndsWithEither(std::string_view text, char lower, char upper) {
    return !text.empty() && (text.back() == lower || text.back() == upper);
}

} // namespace

bool IsDecimalNumber(const char* text, int* value) {
    const std::string_view digits(text != nullptr ? text : "");
    return Finish(!digits.empty() && Accumulate(digits, 10, value), value);
}

bool IsHexNumber(const char* text, int* value) {
    const std::string_view whole(text != nullptr ? text : "");
    bool ok = false;
    // The prefix is tested first and decides the form, so in "0x1Fh" the "h" counts as a foreign
    // digit and the parse fails.
    if (whole.size() >= 2 && whole[0] == '0' && (whole[1] == 'x' || whole[1] == 'X')) {
        ok = Accumulate(whole.substr(2), 16, value);
    } else if (EndsWithEither(whole, 'h', 'H')) {
        ok = Accumulate(whole.substr(0, whole.size() - 1), 16, value);
    }
    return Finish(ok, value);
}

bool IsBinaryNumber(const char* text, int* value) {
    const std::string_view whole(text != nullptr ? text : "");
    const bool ok =
        EndsWithEither(whole, 'b', 'B') && Accumulate(whole.substr(0, whole.size() - 1), 2, value);
    return Finish(ok, value);
}

bool ParseNumber(const char* text, int* value) {
    // A failed attempt writes 0 and the next one may overwrite it. The forms do not overlap:
    // "0x1b" is hexadecimal 27, since "x" is no binary digit.
    return IsDecimalNumber(text, value) || IsHexNumber(text, value) || IsBinaryNumber(text, value);
}

const char* ToBinaryString(int value, int bits) {
    // 32 characters and the terminator.
    thread_local char buffer[33];
    const auto pattern = static_cast<uint32_t>(value);
    const int count = std::max(bits, 0);
    // Digits most significant first, then the "B", cut to 32 characters.
    int length = 0;
    for (int bit = count - 1; bit >= 0 && length < 32; --bit) {
        // Shifting a 32-bit value by 32 or more is undefined, so higher positions print as '0'.
        // Value 5 with 4 bits gives "0101B"; zero or negative `bits` gives just "B".
        buffer[length++] = (bit < 32 && ((pattern >> bit) & 1u) != 0) ? '1' : '0';
    }
    if (length < 32) {
        buffer[length++] = 'B';
    }
    buffer[length] = '\0';
    return buffer;
}

double TextToDouble(const char* text) {
    if (text == nullptr) {
        return 0.0;
    }
    const locale_t classic = strings::ClassicLocale();
    // Falls back to the current locale if the "C" locale object could not be created. Infinities
    // pass through unchanged.
    const double number = classic != nullptr ? strtod_l(text, nullptr, classic) : std::strtod(text, nullptr);
    // A NaN would break every ordering built on the result.
    return std::isnan(number) ? 0.0 : number;
}
