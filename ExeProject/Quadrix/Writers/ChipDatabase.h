// The chip database of the running writer mode, filled from "ChipProperty.cfg" once at start-up
// before any worker exists, and only read afterwards.
#pragma once

#include "Settings/sChipInfo.h"
#include "Writers/sPackageFormItem.h"

#include <string>
#include <vector>

// Every chip item of the writer mode, in file order.
extern std::vector<sChipInfo> g_ChipInfoList;
// The package-form table, longest packet name first.
extern std::vector<sPackageFormItem> g_PackageFormList;
// Every distinct package symbol of the table, joined without separator.
extern std::string g_PackageSymbols;
