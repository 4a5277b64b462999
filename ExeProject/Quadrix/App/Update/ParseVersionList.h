// The version list the checker downloads.
#pragma once

#include "App/Update/sVersionEntry.h"

#include <string_view>
#include <vector>

// One entry per line of at least six "|"-separated fields (each trimmed; later fields ignored).
// Blank lines, lines starting with ";" and shorter lines are skipped silently; a line whose
// version is not made of decimal pieces is skipped with a log line.
std::vector<sVersionEntry> ParseVersionList(std::string_view text);
