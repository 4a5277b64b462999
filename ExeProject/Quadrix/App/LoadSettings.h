// The settings loader: reads the settings INI beside the executable (SettingIniPath, plain or
// enciphered) into the settings record once at start, then applies the log clean-up switch of
// ZoLog.ini.
#pragma once

#include "Settings/sGlobalSetting.h"

#include <string>
#include <string_view>

// Why the settings file at `path` is not read (a folder, a link that leads nowhere or round in a
// loop, not a regular file, larger than a settings file may be, a damaged enciphered header),
// naming it; empty when it may be read or is missing.
std::string SettingsFileRefusal(const std::string& path);

// The "Warning: " text for settings that read as no settings: empty (a byte-order mark and blanks
// only), not text, or without a single section; naming `path`. Empty when the text looks sound.
std::string SettingsTextWarning(const std::string& path, std::string_view content);

// LoadSettings(g_GlobalSetting).
bool LoadSettings();

// Fills the record from the INI its path fields name. An enciphered INI is deciphered into a
// private temporary copy that is removed on every road. True when the INI existed and could be
// read; false when it is missing or cannot be deciphered (the keys then keep their defaults).
bool LoadSettings(sGlobalSetting& setting);
