// Free text helpers of the common library: bounded copies, comparisons, delimited fields and
// wildcard matching. Texts are byte strings; case-blind comparison folds ASCII letters only.
#pragma once

#include "Common/Strings/C_CUString.h"

#include <cstddef>
#include <string>
#include <string_view>

// Copies at most size-1 bytes and always terminates; size 0 writes nothing. A null source
// copies the empty text.
char* CopyText(char* destination, size_t size, const char* source);

// Byte-wise comparison (unsigned bytes), <0, 0 or >0; a null text compares as the empty text.
int CompareText(const char* left, const char* right);
// The same with ASCII letters folded to lower case.
int CompareTextNoCase(const char* left, const char* right);

// The text as a string; a null text gives "".
inline std::string TextOrEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// The white space TrimText removes by default.
inline constexpr std::string_view kWhiteSpaceChars = " \t\r\n\v\f";

// The text without the characters of `blanks` at its start and end; empty when nothing else is left.
std::string_view TrimText(std::string_view text, std::string_view blanks = kWhiteSpaceChars);

// Field `index` (from 1) of a text split at ',' and ';', trimmed of blanks, tabs and line feeds;
// index 0 or below gives the whole text trimmed; a missing field or a null text gives "".
C_CUString GetDelimitedField(const char* text, int index);

// 1 when the whole text matches: '*' any run (also none), '?' exactly one byte, anything else
// itself, case-sensitive. A null pattern or text counts as the empty text.
int WildcardMatch(const char* pattern, const char* text);
