// The data files shipped in the installed module folder, copied into a folder of a test's own.
#pragma once

#include <filesystem>
#include <string>

namespace components {

inline std::filesystem::path ShippedFile(const std::string& name) {
    for (const char* folder : {FLASHPRESS_MODULE_DATA_DIR, FLASHPRESS_VANTRY_DATA_DIR}) {
        if (std::filesystem::exists(std::filesystem::path(folder) / name)) {
            return std::filesystem::path(folder) / name;
        }
    }
    return {};
}

// Copies the shipped data files the components read into `folder`.
inline void CopyShippedData(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const char* name : {"ChipProperty.cfg", "ChipSFR.cfg", "ChipHw.cfg", "Vantry.cfg"}) {
        std::filesystem::copy_file(ShippedFile(name), folder / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

} // namespace components
