// What the targets that drive a box share: no box pauses, no console lines, and the settings a
// gang page's run reads.
#pragma once

#include "FuzzCheck.h"
#include "Platform/Sleep.h"
#include "Settings/sGlobalSetting.h"

#include <cstdio>

namespace fuzzsupport {

// The boxes' own protocol pauses (busy retries, settling): a fuzzed box needs none. The command
// classes print their lines on the console; the fuzzer reports on stderr.
inline void QuietBoxes() {
    Check(std::freopen("/dev/null", "w", stdout) != nullptr);
    platform::SetProtocolPauseHook([](DWORD) {});
}

// Download and verify on, nothing stored, the step files in the run's private folder.
inline void GangRunSettings(const char* folderPrefix) {
    g_GlobalSetting.Download = 1;
    g_GlobalSetting.Verify = 1;
    g_GlobalSetting.Store = 0;
    g_GlobalSetting.CommandTimeout = 100;
    g_GlobalSetting.CommandParam.Console = 0;
    g_GlobalSetting.StoreDataFolder = PrivateFolder(folderPrefix) + "/";
}

} // namespace fuzzsupport
