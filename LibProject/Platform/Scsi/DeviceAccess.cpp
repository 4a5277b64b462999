#include "Platform/Scsi/DeviceAccess.h"

#include <cerrno>
#include <cstring>

#ifndef FLASHPRESS_UDEV_RULES_PATH
#define FLASHPRESS_UDEV_RULES_PATH "/etc/udev/rules.d/70-flashpress.rules"
#endif

namespace platform {

const char* UdevRulesPath() {
    return FLASHPRESS_UDEV_RULES_PATH;
}

std::string DeviceOpenErrorText(const std::string& path, int error) {
    std::string text = "cannot open " + path + " read-write: " + std::strerror(error);
    if (error == EACCES || error == EPERM) {
        text +=
            std::string(". The boxes' device nodes are given to the desktop user by the udev rules file ") +
            UdevRulesPath() +
            ": install it (cmake --install, or copy packaging/udev/70-flashpress.rules there), run "
            "\"udevadm control --reload-rules && udevadm trigger\" as root, then unplug and replug the box";
    }
    return text;
}

std::string NoBoxFoundText() {
    return std::string("No box was found: check the cable, and that the udev rules file ") + UdevRulesPath() +
           " is installed and loaded (\"udevadm control --reload-rules && udevadm trigger\" as root)";
}

} // namespace platform
