#include "App/sGlobalSetting.h"

sGlobalSetting g_GlobalSetting;
