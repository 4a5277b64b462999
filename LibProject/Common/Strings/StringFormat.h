// printf-style formatting into a text of any length, for our own messages and the system's
// formatted lines. The format is always ours, never data.
#pragma once

#include <cstdarg>
#include <string>

std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
