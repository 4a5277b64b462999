// The ICP box's firmware choice of the Help menu: the firmware paths in section "K210" of the box
// settings file, each written only when its firmware file is in the "Diag" folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace icpfirmware {

// Writes the paths of the choice (the menu's firmware ids); false when the settings file does not
// exist (nothing is written then).
bool Choose(int32_t id, const std::string& exeFolder, const std::string& iniPath);
// "UsbFwPath" of the settings file; nullopt when the file does not exist.
std::optional<std::string> CurrentPath(const std::string& iniPath);

} // namespace icpfirmware
