// The settings record as it is built before start-up fills it: every field at its default and
// the command-line record reset.
#pragma once

// Puts g_GlobalSetting back to that state (it is built so at static initialisation).
void BuildSettingRecord();
