// Choosing chip items: by a name given on the command line or found in an object file, and the
// sizes and family tests that follow from an item's codes.
#pragma once

#include "Platform/WinTypes.h"
#include "Settings/sChipInfo.h"
#include "Writers/ChipMatch.h"
#include "Writers/sObjChipInfo.h"

#include <string_view>
#include <vector>

// True for the series codes of the K210 family.
bool IsK210SeriesChip(DWORD seriesEnum);

// How many leading characters the two texts share, ASCII case ignored.
int GetCommonPrefixLength(std::string_view a, std::string_view b);

// The items, in list order, whose chip name occurs in `text` (case-sensitive), each with its
// common-prefix length with `text`. An item without a name fits no text.
std::vector<ChipMatch> SelectChipMatches(std::string_view text, const std::vector<sChipInfo>& chips);

// Longest match first; candidates of equal length keep their list order.
void SortChipMatches(std::vector<ChipMatch>& matches);

// The best item of `chips` for `text` into `chip`; false (and `chip` untouched) when none fits.
bool FindBestChipItem(std::string_view text, const std::vector<sChipInfo>& chips, sChipInfo& chip);

// Reads the object file (or the first internal object of a package) and finds the chip item of
// g_ChipInfoList that fits its body name best, with its packet type from g_PackageFormList.
// 1 found; 0 when the file is missing, refused, damaged, a package without an internal object
// or with a package inside, or when no item fits. `info` is reset first; on failure it may still
// hold the computed checksum.
int GetChipInfoFromObjFile(std::string_view path, sObjChipInfo& info);

// Flash size from the product id, for the boards whose id counts 8 bits or 7; 0 for the id
// 0xFFFFFFFF.
DWORD GetFlashSizeFromBoardName(DWORD chipPID, std::string_view boardName);

// The first size and the flash size coded in the product id, for the series that code them.
// 1 when both are non-zero; otherwise 0 (both 0 for a series that does not code them).
int GetChipFlashGeometry(DWORD chipPID, DWORD seriesEnum, DWORD& firstSize, DWORD& flashSize);
