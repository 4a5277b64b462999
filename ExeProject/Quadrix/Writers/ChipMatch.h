// A candidate chip item for a name, with the length of the name's common prefix with the item's
// chip name: the longer, the better the fit.
#pragma once

#include "Settings/sChipInfo.h"

#include <cstdint>

struct ChipMatch : sChipInfo {
    int32_t MatchLength = 0;
};
