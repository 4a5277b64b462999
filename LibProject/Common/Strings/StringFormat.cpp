/*
 * Formats in two passes: the first measures the length, the second fills a string of that size.
 */
#include "Common/Strings/StringFormat.h"

#include <cstdio>

std::string FormatStringV(const char* format, va_list args) {
    va_list again;
    // The measuring pass uses up `args`, so the second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

std::string FormatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatStringV(format, args);
    va_end(args);
    return text;
}
