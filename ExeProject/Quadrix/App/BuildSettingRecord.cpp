#include "App/BuildSettingRecord.h"

#include "App/CommandLineParser.h"
#include "Settings/sGlobalSetting.h"

// The record and its initialiser share this file, so the initialiser runs after the record's own
// construction.
sGlobalSetting g_GlobalSetting;

void BuildSettingRecord() {
    g_GlobalSetting = sGlobalSetting();
    ResetCommandParam();
}

namespace {

[[maybe_unused]] const bool g_settingRecordBuilt = (BuildSettingRecord(), true);

} // namespace
