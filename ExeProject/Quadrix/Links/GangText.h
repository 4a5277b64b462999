// printf-style text for the gang box classes' status lines and logs, into a string of any length.
#pragma once

#include <string>

std::string FormatGangText(const char* format, ...) __attribute__((format(printf, 1, 2)));
