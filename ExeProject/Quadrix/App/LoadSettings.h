// The settings loader: reads the settings INI beside the executable (SettingIniPath, plain or
// enciphered) into the settings record once at start, then applies the log clean-up switch of
// ZoLog.ini.
#pragma once

#include "Settings/sGlobalSetting.h"

#include <string>

// Why the settings file at `path` is not read (not a regular file, larger than a settings file
// may be), naming it; empty when it may be read or is missing.
std::string SettingsFileRefusal(const std::string& path);

// LoadSettings(g_GlobalSetting).
bool LoadSettings();

// Fills the record from the INI its path fields name. An enciphered INI is deciphered into a
// private temporary copy that is removed on every road. True when the INI existed and could be
// read; false when it is missing or cannot be deciphered (the keys then keep their defaults).
bool LoadSettings(sGlobalSetting& setting);
