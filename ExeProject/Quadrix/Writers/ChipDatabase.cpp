/*
 * Defines the shared chip tables, which start out empty.
 */
#include "Writers/ChipDatabase.h"

std::vector<sChipInfo> g_ChipInfoList;
std::vector<sPackageFormItem> g_PackageFormList;
std::string g_PackageSymbols;
