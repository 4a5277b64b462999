/*
 * Looks for a tool's install path in the user's profile, then in the system one, and returns it
 * only when it exists.
 */
#include "App/Menu/RelatedTools.h"

#include "Platform/PrivateProfile.h"
#include "Platform/UserProfile.h"

#include <cstdlib>
#include <sys/stat.h>

namespace relatedtools {

std::string SystemProfilePath() {
    std::string folder = "/etc/xdg";
    if (const char* dirs = std::getenv("XDG_CONFIG_DIRS"); dirs != nullptr && dirs[0] == '/') {
        const std::string list = dirs;
        // Without a colon the whole value is taken; "/a:/b" gives "/a".
        folder = list.substr(0, list.find(':'));
    }
    return folder + "/Flashpress/Flashpress.ini";
}

std::optional<std::string> FindInstall(const std::string& tool) {
    std::string install = platform::UserProfile().GetProfileString(tool.c_str(), "Install");
    if (install.empty()) {
        install = platform::PrivateProfile(SystemProfilePath()).Read(tool, "Install").value_or("");
    }
    // A user entry whose path is gone gives nullopt; the system profile is not asked then.
    struct stat info {};
    if (install.empty() || ::stat(install.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return install;
}

} // namespace relatedtools
