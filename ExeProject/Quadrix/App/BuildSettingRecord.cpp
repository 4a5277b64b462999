#include "App/BuildSettingRecord.h"

#include "App/CommandLineParser.h"
#include "App/sGlobalSetting.h"

void BuildSettingRecord() {
    g_GlobalSetting = sGlobalSetting();
    ResetCommandParam();
}
