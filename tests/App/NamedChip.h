// A chip record with only a name and a series, for tests that look chips up by either.
#pragma once

#include "Writers/ChipDatabase.h"

#include <string>

namespace apptest {

inline sChipInfo NamedChip(const std::string& name, DWORD series) {
    sChipInfo chip;
    chip.ChipName = name;
    chip.SeriesEnum = series;
    return chip;
}

} // namespace apptest
