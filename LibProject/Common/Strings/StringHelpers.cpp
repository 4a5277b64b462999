/*
 * Null-tolerant helpers for C strings: bounded copy, comparison, field extraction and wildcard
 * matching, plus a trim on string views. The C-string functions other than GetDelimitedField read
 * a null source text as empty through OrEmpty.
 */
#include "Common/Strings/StringHelpers.h"

#include <cstring>

namespace {

unsigned char LowerByte(char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

char* CopyText(char* destination, size_t size, const char* source) {
    if (destination == nullptr || size == 0) {
        return destination;
    }
    const char* from = OrEmpty(source);
    // Looks at no more than size - 1 bytes, leaving room for the NUL: with size 4, "abcdef" is
    // stored as "abc".
    const size_t n = strnlen(from, size - 1);
    std::memcpy(destination, from, n);
    destination[n] = '\0';
    return destination;
}

int CompareText(const char* left, const char* right) {
    return std::strcmp(OrEmpty(left), OrEmpty(right));
}

int CompareTextNoCase(const char* left, const char* right) {
    const char* a = OrEmpty(left);
    const char* b = OrEmpty(right);
    for (;; ++a, ++b) {
        const unsigned char x = LowerByte(*a);
        const unsigned char y = LowerByte(*b);
        // Equal bytes that are both 0 end the loop with 0. If one text is shorter, its NUL differs
        // from the other's byte, so neither is read past its end.
        if (x != y || x == 0) {
            return static_cast<int>(x) - static_cast<int>(y);
        }
    }
}

// Fields count from 1, and an index of 0 or less returns the whole text trimmed. For "a, b;c"
// index 2 gives "b". An index past the last field gives an empty string, just as an empty field
// does.
C_CUString GetDelimitedField(const char* text, int index) {
    if (text == nullptr) {
        return C_CUString();
    }
    if (index <= 0) {
        C_CUString whole(text);
        whole.TrimLeft();
        whole.TrimRight();
        return whole;
    }
    int current = 1;
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == ';' || *p == '\0') {
            if (current == index) {
                C_CUString field(std::string(start, p));
                field.TrimLeft();
                field.TrimRight();
                return field;
            }
            if (*p == '\0') {
                return C_CUString();
            }
            ++current;
            start = p + 1;
        }
    }
}

int WildcardMatch(const char* pattern, const char* text) {
    const char* p = OrEmpty(pattern);
    const char* t = OrEmpty(text);
    // Up to the first star every byte must match in place.
    while (*t != '\0' && *p != '*') {
        if (*p != *t && *p != '?') {
            return 0;
        }
        ++p;
        ++t;
    }
    // After a star: remember where it may resume, and on a mismatch let the star swallow one
    // more byte of the text.
    const char* resumePattern = nullptr;
    const char* resumeText = nullptr;
    while (*t != '\0') {
        if (*p == '*') {
            if (*++p == '\0') {
                return 1;
            }
            resumePattern = p;
            resumeText = t + 1;
        } else if (*p == *t || *p == '?') {
            ++p;
            ++t;
        } else {
            // A star has been seen by now, because the first loop leaves text over only when it
            // stops at one, so resumePattern is set. Matching "a*bc" against "abbc" fails at the
            // second "b", restarts "bc" there and succeeds.
            p = resumePattern;
            t = resumeText++;
        }
    }
    while (*p == '*') {
        ++p;
    }
    return *p == '\0' ? 1 : 0;
}

std::string_view TrimText(std::string_view text, std::string_view blanks) {
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // A non-blank byte exists here, so the second search cannot fail. The result is a view into
    // the caller's bytes and must not outlive them.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
