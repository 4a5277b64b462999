#include "App/sGlobalSetting.h"

#include "App/BuildSettingRecord.h"

sGlobalSetting g_GlobalSetting;

namespace {

// Right after the record in this file, so it runs after the record's own construction.
[[maybe_unused]] const bool g_settingRecordBuilt = (BuildSettingRecord(), true);

} // namespace
