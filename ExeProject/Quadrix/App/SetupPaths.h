// The path fields of the settings record (ExePath to ImportFolder): the files beside the
// executable and the program's folders under the user's temporary folder.
#pragma once

#include "Settings/sGlobalSetting.h"

#include <string_view>

// SetupPaths(g_GlobalSetting, the running executable's path).
void SetupPaths();

// From the executable's full path: its folder (no trailing "/"), its title (file name without
// extension), the settings INI (the path with the extension ".ini"), "Diag/mUsbIce.ini" and
// "ZoLog.ini" in its folder; the log file (the file name with the extension ".log") and
// "ZoInterrupt.ini" in its folder when the program may write there, else in the user's state
// folder (platform::WriteFolder); StoreData and
// QuadrixImport (each with a trailing "/") in the user's private temporary folder, StoreData
// created (failures are ignored: the paths stay as formed).
void SetupPaths(sGlobalSetting& setting, std::string_view executablePath);
