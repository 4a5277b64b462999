/*
 * Works out which udev rules file applies to the running install and builds the messages for a
 * device node that will not open and for a search that lists no box. Both messages derive the
 * place afresh from the running module's folder, so no state is kept between calls. The choice
 * itself takes the folder and the file test as parameters, so it can be exercised without a real
 * install.
 */
#include "Platform/Scsi/DeviceAccess.h"

#include "Platform/ModuleHandle.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace platform {

namespace {

constexpr std::string_view kRulesName = "70-flashpress.rules";
constexpr std::string_view kModuleTail = "/lib/flashpress";
constexpr std::string_view kReloadText = "\"udevadm control --reload-rules && udevadm trigger\" as root";

// Links are followed, so a link to a regular file counts; a failed stat counts as no file.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

UdevRulesPlace ThisInstall() {
    const std::string module = ModuleFilePath(ThisModule());
    const size_t slash = module.rfind('/');
    // A module path without a slash gives an empty folder, which ends in the build-tree answer.
    return UdevRulesPlaceFor(slash == std::string::npos ? std::string_view() : std::string_view(module).substr(0, slash),
                             IsRegularFile);
}

} // namespace

UdevRulesPlace UdevRulesPlaceFor(std::string_view moduleFolder,
                                 const std::function<bool(const std::string&)>& exists) {
    // A trailing slash would defeat the tail comparison below; a lone "/" is kept.
    while (moduleFolder.size() > 1 && moduleFolder.back() == '/') {
        moduleFolder.remove_suffix(1);
    }
    const std::string etc = "/etc/udev/rules.d/" + std::string(kRulesName);
    if (moduleFolder.size() >= kModuleTail.size() &&
        moduleFolder.substr(moduleFolder.size() - kModuleTail.size()) == kModuleTail) {
        // "/usr/lib/flashpress" gives "/usr", whose file is used in place; "/opt/x/lib/flashpress"
        // gives "/opt/x", whose file must be copied to /etc; "/lib/flashpress" gives an empty
        // prefix, meaning the root.
        const std::string_view prefix = moduleFolder.substr(0, moduleFolder.size() - kModuleTail.size());
        const std::string installed = std::string(prefix) + "/lib/udev/rules.d/" + std::string(kRulesName);
        if (exists(installed)) {
            // udev reads /usr/lib/udev/rules.d (and /lib/udev/rules.d) and /etc/udev/rules.d only.
            if (prefix == "/usr" || prefix.empty()) {
                return {installed, {}};
            }
            return {etc, installed};
        }
    }
    // Also reached when the folder name matches but its rules file is absent.
    return {etc, "packaging/udev/" + std::string(kRulesName)};
}

std::string UdevRulesPath() {
    return ThisInstall().path;
}

std::string DeviceOpenErrorText(const std::string& path, int error) {
    std::string text = "cannot open " + path + " read-write: " + std::strerror(error);
    // Other errors, such as ENOENT, keep only the system text.
    if (error == EACCES || error == EPERM) {
        const UdevRulesPlace place = ThisInstall();
        text += ". The boxes' device nodes are given to the desktop user by the udev rules file " + place.path;
        text += place.copyFrom.empty() ? std::string(", installed with the program: run ")
                                       : ": copy " + place.copyFrom + " there, run ";
        text += std::string(kReloadText) + ", then unplug and replug the box";
    }
    return text;
}

// An empty FLASHPRESS_SIM counts as unset.
std::string NoBoxFoundText() {
    // A simulated run has no cable or rules to check: what it lacks is in its description.
    if (const char* simulation = std::getenv("FLASHPRESS_SIM"); simulation != nullptr && simulation[0] != '\0') {
        const std::string folder = simulation;
        return "No box was found: the simulation description " + folder + (folder.ends_with('/') ? "" : "/") +
               "boxes.ini (FLASHPRESS_SIM) lists no box of this kind that answers";
    }
    const UdevRulesPlace place = ThisInstall();
    return "No box was found: check the cable, and that the udev rules file " + place.path +
           (place.copyFrom.empty() ? std::string() : " (a copy of " + place.copyFrom + ")") +
           " is installed and loaded (" + std::string(kReloadText) + ")";
}

} // namespace platform
