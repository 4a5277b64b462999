// A count as decimal text with "," between groups of three digits ("1,234,567").
#pragma once

#include "Platform/WinTypes.h"

#include <string>

// The count is given as its low and high 32-bit halves.
std::string FormatThousands(DWORD low, DWORD high);
