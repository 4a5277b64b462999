// One item of the main window's menu model: a command (id not 0) or a pop-up (items).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sMenuItem {
    std::string text;
    int32_t id = 0;
    bool checked = false;
    bool enabled = true;
    bool popup = false;
    std::vector<sMenuItem> items;
};
