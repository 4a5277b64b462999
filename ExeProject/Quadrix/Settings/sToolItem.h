// One row of the related-tool table: a tool named in the settings INI ([TOOL] Tool0..Tool19),
// with the install command the menus find for it and the command id of its menu item.
#pragma once

#include <cstdint>
#include <string>

struct sToolItem {
    std::string ToolName;
    std::string InstallCommand;
    int32_t CommandId = 0;
};
