// The keys of the chip pages in the project file: section "CHIP_CONFIG", written one key at a
// time through the INI object (the private-profile writer into the file it names), read through it.
#pragma once

#include <optional>
#include <string>

class CZoIniFile;

namespace chippages {

// Writes the key when the text, trimmed, is not empty. False when the file could not be written.
bool WriteChipConfigKey(const CZoIniFile& ini, const char* key, const std::string& text);

// The key's text (comment cut, trimmed); nothing when the key is missing or empty, so that the
// caller keeps its default.
std::optional<std::string> ReadChipConfigKey(const CZoIniFile& ini, const char* key);

} // namespace chippages
