// Access to the boxes' device nodes. Desktop sessions get them through the udev rules file that is
// installed with the program (TAG+="uaccess"); a box that cannot be opened names that file and
// the fix.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Where udev reads the rules file of one install from, and where that file comes from.
struct UdevRulesPlace {
    // The rules file udev reads.
    std::string path;
    // Empty when `path` is the install's own file; else the file to copy to `path`.
    std::string copyFrom;
};

// For a module folder "<prefix>/lib/flashpress" whose install put
// "<prefix>/lib/udev/rules.d/70-flashpress.rules" (`exists` says whether a file is there): that
// file when udev reads that folder (prefix /usr, or the root), else /etc/udev/rules.d with the
// installed file to copy there. A module folder of no install (a build tree) gets /etc/udev/rules.d
// with the tree's packaging/udev file.
UdevRulesPlace UdevRulesPlaceFor(std::string_view moduleFolder,
                                 const std::function<bool(const std::string&)>& exists);

// The rules file of the install this code runs from (UdevRulesPlaceFor its module's folder).
std::string UdevRulesPath();

// The text for a device node that could not be opened read-write: the path and the system text,
// and for a refused permission (EACCES, EPERM) the rules file and how to put it to work.
std::string DeviceOpenErrorText(const std::string& path, int error);

// The text for a search that listed no box of the kind at all (not a box that failed): the cable,
// and the rules file without which the box's node is not the desktop user's; in a simulated run
// (FLASHPRESS_SIM set) the simulation's boxes.ini instead.
std::string NoBoxFoundText();

} // namespace platform
