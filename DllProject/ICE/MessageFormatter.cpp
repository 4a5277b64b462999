/*
 * Walks a format string once, copying literal runs and handing conversions to snprintf one at a
 * time. FormatV rebuilds a conversion in a small buffer, takes the matching argument from the list
 * and lets BoundedWriter append the result; Format wraps it for variable arguments. The writer's
 * length stays below the buffer size throughout, so excess output is cut and Finish has a place
 * for the terminator.
 */
#include "MessageFormatter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace tindle {

namespace {

// Appends to a bounded buffer, always leaving room for the terminator.
class BoundedWriter {
public:
    // The span must not be empty, or the room calculations would wrap; FormatV returns before
    // building a writer in that case.
    explicit BoundedWriter(std::span<char> out) : m_out(out) {}

    void Put(std::string_view text) {
        const size_t room = m_out.size() - 1 - m_length;
        const size_t count = std::min(text.size(), room);
        std::memcpy(m_out.data() + m_length, text.data(), count);
        m_length += count;
    }

    // snprintf of one conversion straight into the remaining room.
    template <typename T> void PutConversion(const char* conversion, T value) {
        const size_t room = m_out.size() - m_length;
        const int written = std::snprintf(m_out.data() + m_length, room, conversion, value);
        // snprintf returns the length it wanted, not what it stored. With 4 bytes of room and a
        // 10-character result, 3 characters are stored and the length grows by 3. A negative
        // result adds nothing.
        if (written > 0) {
            m_length += std::min(static_cast<size_t>(written), room - 1);
        }
    }

    size_t Finish() {
        m_out[m_length] = '\0';
        return m_length;
    }

private:
    std::span<char> m_out;
    size_t m_length = 0;
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

size_t MessageFormatter::FormatV(std::span<char> out, const char* format, va_list args) {
    if (out.empty()) {
        return 0;
    }
    BoundedWriter writer(out);
    const char* p = format != nullptr ? format : "";
    while (*p != '\0') {
        if (*p != '%') {
            const char* next = std::strchr(p, '%');
            const size_t count = next != nullptr ? static_cast<size_t>(next - p) : std::strlen(p);
            writer.Put(std::string_view(p, count));
            p += count;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            writer.Put("%");
            ++p;
            continue;
        }
        // Rebuild the conversion for snprintf without the length prefix: "%" flags width precision.
        std::array<char, 32> conversion{};
        size_t used = 0;
        // Room is always left for the conversion letter and the terminator.
        auto keep = [&](char c) {
            // Keeps at most 30 characters; further ones are dropped here but still consumed from
            // the format.
            if (used + 3 <= conversion.size()) {
                conversion[used++] = c;
            }
        };
        auto finish = [&](char c) {
            conversion[used] = c;
            conversion[used + 1] = '\0';
        };
        keep('%');
        while (*p == '-' || *p == '#' || *p == '0') {
            keep(*p++);
        }
        while (IsDigit(*p)) {
            keep(*p++);
        }
        if (*p == '.') {
            keep(*p++);
            while (IsDigit(*p)) {
                keep(*p++);
            }
        }
        while (*p == 'l' || *p == 'h') {
            ++p;
        }
        const char type = *p;
        switch (type) {
        case 'd':
        case 'i':
            finish('d');
            writer.PutConversion(conversion.data(), va_arg(args, int));
            break;
        case 'u':
        case 'x':
        case 'X':
            finish(type);
            writer.PutConversion(conversion.data(), va_arg(args, unsigned int));
            break;
        case 'c':
            finish('c');
            // A char passed through variable arguments arrives promoted to int, so it must be read
            // as one.
            writer.PutConversion(conversion.data(), va_arg(args, int));
            break;
        case 's': {
            finish('s');
            const char* text = va_arg(args, const char*);
            writer.PutConversion(conversion.data(), text != nullptr ? text : "(null)");
            break;
        }
        // Also reached when the format stops inside a conversion, as in "%-5". Returning here
        // keeps p from stepping past the terminator.
        case '\0':
            // A lone '%' at the end prints nothing.
            return writer.Finish();
        default:
            // Copies from the '%' on, skipped length prefix included, and consumes no argument.
            writer.Put(std::string_view(start, static_cast<size_t>(p + 1 - start)));
            break;
        }
        ++p;
    }
    return writer.Finish();
}

size_t MessageFormatter::Format(std::span<char> out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const size_t length = FormatV(out, format, args);
    va_end(args);
    return length;
}

} // namespace tindle
