/*
 * Implements a string value on top of one std::string, working byte by byte. Case changes,
 * replacing, trimming, reversing and tab expansion edit the value in place, while Left, Right and
 * the + operators build a new one. The trim overloads all end in the versions taking a set, which
 * turn it into a 256-entry lookup table first. Null text arguments are caught before they reach
 * std::string, which does not accept them.
 */
#include "Common/Strings/C_CUString.h"

#include "Common/Strings/ClassicLocale.h"
#include "Common/Sys/ModuleInstance.h"
#include "Platform/StringTable.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Resource texts are read through a buffer of this size (longer texts are cut).
constexpr int kResourceBufferSize = 2080;

using ByteSet = std::array<bool, 256>;

ByteSet MakeSet(const char* set) {
    ByteSet members{};
    for (const char* p = set; p != nullptr && *p != '\0'; ++p) {
        // The cast keeps bytes from 0x80 up, which are negative where char is signed, from
        // indexing before the table.
        members[static_cast<unsigned char>(*p)] = true;
    }
    return members;
}

bool InSet(const ByteSet& set, char ch) {
    return set[static_cast<unsigned char>(ch)];
}

char AsciiLower(char ch) {
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}
char AsciiUpper(char ch) {
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

} // namespace

C_CUString::C_CUString(const char* text) : m_text(text != nullptr ? text : "") {}

C_CUString::C_CUString(char ch) : m_text(1, ch) {}

C_CUString::C_CUString(const std::string& text) : m_text(text) {}

C_CUString& C_CUString::operator=(const char* text) {
    // The text may point into this very value.
    m_text = std::string(text != nullptr ? text : "");
    return *this;
}

int C_CUString::Find(char ch) const {
    const auto pos = m_text.find(ch);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

void C_CUString::MakeLower() {
    std::transform(m_text.begin(), m_text.end(), m_text.begin(), AsciiLower);
}

void C_CUString::MakeUpper() {
    std::transform(m_text.begin(), m_text.end(), m_text.begin(), AsciiUpper);
}

// Formats into a local buffer and assigns at the end, so an argument may point into this value's
// own text.
const C_CUString& C_CUString::Format(const char* format, ...) {
    if (format == nullptr) {
        m_text.clear();
        return *this;
    }
    // Per call, so that several threads may format at once.
    std::array<char, kFormatLimit + 1> buffer;
    va_list args;
    va_start(args, format);
    int written;
    {
        strings::ClassicLocaleScope classic;
        written = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    }
    va_end(args);
    // After an encoding error the buffer content is not reliable, so the result becomes the empty
    // string.
    if (written < 0) {
        buffer[0] = '\0';
    }
    m_text = buffer.data();
    return *this;
}

int C_CUString::LoadString(UINT id) {
    if (g_hInstance == nullptr) {
        return 0;
    }
    std::array<char, kResourceBufferSize> buffer;
    if (LoadStringA(g_hInstance, id, buffer.data(), static_cast<int>(buffer.size())) <= 0) {
        m_text.clear();
        return 0;
    }
    m_text = buffer.data();
    return 1;
}

int C_CUString::Replace(char from, char to) {
    int count = 0;
    for (char& ch : m_text) {
        if (ch == from) {
            ch = to;
            ++count;
        }
    }
    return count;
}

// Builds the result separately and swaps it in at the end, so both arguments may point into this
// text. Each search resumes behind the last hit and inserted text is not searched again: replacing
// "aa" by "b" in "aaa" gives "ba" and a count of 1.
int C_CUString::Replace(const char* from, const char* to) {
    if (from == nullptr || *from == '\0') {
        return 0;
    }
    const std::string_view search(from);
    const std::string_view replacement(to != nullptr ? to : "");
    std::string result;
    int count = 0;
    size_t start = 0;
    for (size_t hit = m_text.find(search); hit != std::string::npos; hit = m_text.find(search, start)) {
        result.append(m_text, start, hit - start);
        result.append(replacement);
        start = hit + search.size();
        ++count;
    }
    if (count > 0) {
        result.append(m_text, start, std::string::npos);
        m_text = std::move(result);
    }
    return count;
}

void C_CUString::TrimLeft(char ch) {
    // A NUL as `ch` makes an empty set, so nothing is trimmed.
    const char set[2] = {ch, '\0'};
    TrimLeft(set);
}

void C_CUString::TrimLeft(const char* set) {
    const ByteSet members = MakeSet(set);
    const auto first = std::find_if(m_text.begin(), m_text.end(), [&](char c) { return !InSet(members, c); });
    m_text.erase(m_text.begin(), first);
}

void C_CUString::TrimRight(char ch) {
    const char set[2] = {ch, '\0'};
    TrimRight(set);
}

void C_CUString::TrimRight(const char* set) {
    const ByteSet members = MakeSet(set);
    const auto last =
        std::find_if(m_text.rbegin(), m_text.rend(), [&](char c) { return !InSet(members, c); });
    // The base of a reverse iterator lies one past the byte it refers to, so the last kept byte
    // stays. If all bytes are in the set, base is the beginning and the text becomes empty.
    m_text.erase(last.base(), m_text.end());
}

C_CUString C_CUString::Left(int count) const {
    if (count <= 0) {
        return C_CUString();
    }
    return C_CUString(m_text.substr(0, static_cast<size_t>(count)));
}

C_CUString C_CUString::Right(int count) const {
    if (count <= 0) {
        return C_CUString();
    }
    // The clamp keeps the subtraction below from wrapping when `count` exceeds the length; the
    // whole text is returned then.
    const size_t n = std::min(m_text.size(), static_cast<size_t>(count));
    return C_CUString(m_text.substr(m_text.size() - n));
}

void C_CUString::Reverse() {
    std::reverse(m_text.begin(), m_text.end());
}

int C_CUString::ExpandTabs(int width) {
    if (width < 1) {
        return 0;
    }
    int expanded = 0;
    for (size_t tab = m_text.find('\t'); tab != std::string::npos; tab = m_text.find('\t', tab)) {
        // Blanks needed to reach the next stop: with width 8 a tab at index 2 becomes 6 blanks,
        // and one at index 8 becomes 8. Earlier tabs are already expanded, so the index is the
        // column. It counts bytes from the start of the text, and a line feed does not reset it.
        const size_t blanks = static_cast<size_t>(width) - tab % static_cast<size_t>(width);
        m_text.replace(tab, 1, blanks, ' ');
        tab += blanks;
        expanded = 1;
    }
    return expanded;
}

C_CUString operator+(const C_CUString& left, const C_CUString& right) {
    return C_CUString(left.str() + right.str());
}

C_CUString operator+(const C_CUString& left, char right) {
    return C_CUString(left.str() + right);
}

C_CUString operator+(const C_CUString& left, const char* right) {
    return right == nullptr ? left : C_CUString(left.str() + right);
}

C_CUString operator+(char left, const C_CUString& right) {
    return C_CUString(left + right.str());
}

C_CUString operator+(const char* left, const C_CUString& right) {
    return left == nullptr ? right : C_CUString(left + right.str());
}
