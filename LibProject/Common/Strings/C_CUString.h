// The string value of the common library: a byte string (UTF-8 on Linux) with value semantics.
//
// Case change and case-blind work fold ASCII letters only; the ANSI/OEM conversions are kept for
// the callers but change nothing, since there is only one code page here.
#pragma once

#include "Platform/WinTypes.h"

#include <string>

class C_CUString {
public:
    // Blank, tab and line feed; a carriage return is deliberately not in it.
    static constexpr const char* kDefaultTrimSet = " \t\n";
    // Formatting never produces more than this many bytes (the rest is cut).
    static constexpr int kFormatLimit = 10239;

    C_CUString() = default;
    C_CUString(const char* text); // a null text gives the empty string
    C_CUString(char ch);
    C_CUString(const std::string& text);
    C_CUString(const C_CUString& other) = default;
    C_CUString(C_CUString&& other) noexcept = default;
    virtual ~C_CUString() = default;

    C_CUString& operator=(const C_CUString& other) = default;
    C_CUString& operator=(C_CUString&& other) noexcept = default;
    C_CUString& operator=(const char* text); // a null text gives the empty string

    const char* c_str() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }
    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }

    // Index of the first occurrence of `ch`, -1 when there is none.
    int Find(char ch) const;

    void AnsiToOem() {}
    void OemToAnsi() {}
    void MakeLower();
    void MakeUpper();

    // printf-style; the result is cut at kFormatLimit bytes and numbers use the "C" locale.
    const C_CUString& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Loads text `id` of the module held in g_hInstance: 1 when found; a missing or empty text
    // empties the value and gives 0. Without a module handle nothing changes and the result is 0.
    int LoadString(UINT id);

    int Replace(char from, char to);
    // Left to right without overlap; an empty or null `from` replaces nothing.
    int Replace(const char* from, const char* to);

    void TrimLeft() { TrimLeft(kDefaultTrimSet); }
    void TrimLeft(char ch);
    void TrimLeft(const char* set);
    void TrimRight() { TrimRight(kDefaultTrimSet); }
    void TrimRight(char ch);
    void TrimRight(const char* set);

    C_CUString Left(int count) const;
    C_CUString Right(int count) const;
    void Reverse();

    // Tab stops every `width` columns; 1 when at least one tab was expanded. A width below 1
    // changes nothing.
    int ExpandTabs(int width);

private:
    std::string m_text;
};

C_CUString operator+(const C_CUString& left, const C_CUString& right);
C_CUString operator+(const C_CUString& left, char right);
C_CUString operator+(const C_CUString& left, const char* right); // a null text appends nothing
C_CUString operator+(char left, const C_CUString& right);
C_CUString operator+(const char* left, const C_CUString& right);
