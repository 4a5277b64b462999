// Where a related tool is installed: the "Install" value of a section named after the tool in the
// user's profile, else in the file of the same form in the first XDG_CONFIG_DIRS folder (the
// installation for every user). Only a path that exists counts.
#pragma once

#include <optional>
#include <string>

namespace relatedtools {

// <first XDG_CONFIG_DIRS folder, else /etc/xdg>/Flashpress/Flashpress.ini.
std::string SystemProfilePath();

std::optional<std::string> FindInstall(const std::string& tool);

} // namespace relatedtools
