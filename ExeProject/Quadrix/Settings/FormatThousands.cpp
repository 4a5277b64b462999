/*
 * Builds the text from the last digit to the first.
 */
#include "Settings/FormatThousands.h"

#include <cstdint>

std::string FormatThousands(DWORD low, DWORD high) {
    uint64_t value = (uint64_t{high} << 32) | low;
    std::string text;
    int digits = 0;
    // Runs at least once, so 0 gives "0".
    do {
        // Added only before a further digit, so 123 gets none.
        if (digits > 0 && digits % 3 == 0) {
            text.insert(text.begin(), ',');
        }
        text.insert(text.begin(), static_cast<char>('0' + value % 10));
        value /= 10;
        ++digits;
    } while (value != 0);
    return text;
}
