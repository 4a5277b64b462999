/*
 * Keeps the section name and the handling of empty text in one place for both directions.
 */
#include "Dialogs/ChipPages/ChipConfigProfile.h"

#include "Common/FileIO/CZoIniFile.h"
#include "Settings/QuadrixConstants.h"

namespace chippages {

bool WriteChipConfigKey(const CZoIniFile& ini, const char* key, const std::string& text) {
    C_CUString trimmed(text);
    trimmed.TrimLeft();
    trimmed.TrimRight();
    if (trimmed.IsEmpty()) {
        // Blank text counts as success and leaves any value already stored under the key.
        return true;
    }
    // The trimmed copy serves only the test; the text is written untrimmed.
    return ini.WriteString(std::string(kChipConfigSection).c_str(), key, text.c_str());
}

std::optional<std::string> ReadChipConfigKey(const CZoIniFile& ini, const char* key) {
    const C_CUString value = ini.GetString(std::string(kChipConfigSection), key, "");
    if (value.IsEmpty()) {
        return std::nullopt;
    }
    return value.str();
}

} // namespace chippages
