/*
 * Turns a firmware menu id into one or two file names and writes those found under the program
 * folder's "Diag" to the settings file as relative "./Diag/" paths; the stored USB path can be
 * read back for the menu's mark.
 */
#include "App/Menu/IcpFirmwareChoice.h"

#include "App/Menu/CQuadrixMenu.h"
#include "Platform/PrivateProfile.h"

#include <sys/stat.h>

namespace icpfirmware {

namespace {

constexpr const char* kSection = "K210";

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

bool Choose(int32_t id, const std::string& exeFolder, const std::string& iniPath) {
    if (!Exists(iniPath)) {
        return false;
    }
    const char* usb = nullptr;
    const char* hid = nullptr;
    switch (id) {
    case CQuadrixMenu::kNormalFirmware:
        usb = "KVDIceFw.bin";
        hid = "Hid_Tessaron.bin";
        break;
    case CQuadrixMenu::kFactoryFirmware:
        usb = "KVDAutoFw.bin";
        hid = "Hid_Tessaron_AutoProg.bin";
        break;
    case CQuadrixMenu::kAutoFirmware:
        usb = "KVDDetFw.bin";
        break;
    default:
        return false;
    }
    const platform::PrivateProfile ini(iniPath);
    // kAutoFirmware leaves hid null, so "UsbHIDFwPath" keeps its earlier value. An absent firmware
    // file skips only its own key, and the result is still true.
    for (auto [key, name] : {std::pair{"UsbFwPath", usb}, std::pair{"UsbHIDFwPath", hid}}) {
        if (name != nullptr && Exists(exeFolder + "/Diag/" + name)) {
            ini.Write(kSection, key, std::string("./Diag/") + name);
        }
    }
    return true;
}

std::optional<std::string> CurrentPath(const std::string& iniPath) {
    if (!Exists(iniPath)) {
        return std::nullopt;
    }
    // A file without the key gives an empty string, distinct from nullopt.
    return platform::PrivateProfile(iniPath).Read(kSection, "UsbFwPath").value_or("");
}

} // namespace icpfirmware
