// Access to the boxes' device nodes. Desktop sessions get them through the udev rules file that is
// installed with the program (TAG+="uaccess"); a box that cannot be opened names that file and
// the fix.
#pragma once

#include <string>

namespace platform {

// The installed udev rules file, as the build configured it.
const char* UdevRulesPath();

// The text for a device node that could not be opened read-write: the path and the system text,
// and for a refused permission (EACCES, EPERM) the rules file and how to put it to work.
std::string DeviceOpenErrorText(const std::string& path, int error);

// The text for a search that listed no box of the kind at all (not a box that failed): the cable,
// and the rules file without which the box's node is not the desktop user's.
std::string NoBoxFoundText();

} // namespace platform
