// Text building shared by the message functions and C_CUMsgHandler.
#pragma once

#include "Platform/WinTypes.h"

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace msgtext {

// The format with its arguments, cut to capacity-1 characters. A null format is an empty text.
std::string Format(size_t capacity, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// The string resource of the library's module; empty when the module handle is unset or the
// resource is missing.
std::string LoadResource(UINT id);

// What a report or console text of this type starts with: type 3 resource 0xA000, type 2
// resource 0xA001, nothing for other types.
std::string TypePrefix(int type);

// The caption of boxes that have none of their own.
std::string ExecutableCaption();

// Writes the text to standard output exactly as it is.
void WriteConsole(std::string_view text);

} // namespace msgtext
