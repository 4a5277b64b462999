// What the voice-chip operations of CK210OnlineICPCmd share: the chip's 8-bit sums and the way
// a refused step keeps and prints its text.
#pragma once

#include "Common/Strings/StringFormat.h"
#include "Platform/WinTypes.h"
#include "Settings/ProgramHelpers.h"

#include <numeric>
#include <string>

namespace kvd {

inline BYTE Sum8(const BYTE* bytes, size_t count) {
    return static_cast<BYTE>(std::accumulate(bytes, bytes + count, 0u));
}

inline void PrintError(const std::string& text) {
    ConsolePrint(FormatString("%s %s%s", kConsoleError, text.c_str(), kConsoleLineEnd));
}

// The line "Error:  <text>. " printed and `code` returned; `message` keeps the text, with the
// period where the operation's texts carry it.
inline int Refuse(std::string& message, std::string text, int code, bool withPeriod = false) {
    message = std::move(text);
    if (withPeriod) {
        message += '.';
        PrintError(message + " ");
    } else {
        ConsolePrint(FormatString("%s %s. %s", kConsoleError, message.c_str(), kConsoleLineEnd));
    }
    return code;
}

} // namespace kvd
