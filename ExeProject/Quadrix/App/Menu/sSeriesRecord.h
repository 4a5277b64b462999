// One series pop-up of the menu (under File > Recent or under Chip): which chip-series codes it
// gathers and the command ids of its items (first id + item index).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sSeriesRecord {
    // False when the series is not supported and its pop-up was removed.
    bool present = false;
    std::string name;
    int32_t enabled = 1;
    int32_t firstId = 0;
    std::vector<int32_t> codes;
    // Item texts in id order.
    std::vector<std::string> names;
    int32_t count = 0;
};
