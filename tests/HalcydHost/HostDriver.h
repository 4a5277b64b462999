// What every host program of the driver does the same way: the driver (with its dialogs' module
// where the build has one) and the stand-in chip library copied into a module folder of its own, the driver loaded from there by path, the
// firmware image the box is offered, and the interface released as a host releases it.
#pragma once

#include "I_WIce.h"

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace hosttest {

struct Releaser {
    void operator()(I_WIce* ice) const { ice->Release(); }
};
using Ice = std::unique_ptr<I_WIce, Releaser>;

inline void CopyDriver(const std::filesystem::path& module) {
    std::filesystem::copy_file(FLASHPRESS_HALCYD, module / "Halcyd.so");
#ifdef FLASHPRESS_HALCYD_DIALOGS
    // Beside the driver as installed, though a host without windows never loads it.
    std::filesystem::copy_file(FLASHPRESS_HALCYD_DIALOGS, module / "HalcydDialogs.so");
#endif
    std::filesystem::copy_file(FLASHPRESS_VANTRY_STANDIN, module / "Vantry.so");
}

// The module's LoadWIce, or nullptr (dlerror says why). The driver stays loaded for the program,
// as in a host.
inline LoadWIceFunc LoadDriver(const std::filesystem::path& module) {
    const std::string path = (module / "Halcyd.so").string();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr ? reinterpret_cast<LoadWIceFunc>(dlsym(handle, kLoadWIceName)) : nullptr;
}

// A 0x400-byte firmware image carrying `version` (4 bytes) where the driver reads it.
inline std::string FirmwareImage(std::string_view version) {
    std::string image(0x400, '\x11');
    image.replace(image.size() - 12, 4, std::string(version.substr(0, 4)));
    return image;
}

} // namespace hosttest
