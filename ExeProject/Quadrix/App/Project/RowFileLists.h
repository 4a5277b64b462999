// The remembered file lists of the four file rows: the same list goes into a project and into
// the user's profile when the window closes, so the selected file always comes last and is the
// one selected again when the list is read back.
#pragma once

#include "Platform/UserProfile.h"

#include <array>
#include <string>
#include <vector>

class CMyFileCombobox;

namespace rowfiles {

constexpr int kMaxEntries = 10;

// Sections of the rows 1-4 (APROM, LDROM, SPI flash, data flash), in profile and project alike.
constexpr std::array<const char*, 4> kSections = {"APROM_FILE", "LDROM_FILE", "SPIFLASH_FILE",
                                                  "DATAFLASH_FILE"};

// "FILE%d".
std::string EntryKey(int index);

// Every entry but the selected one whose file exists, in the row's order, then the selected one.
std::vector<std::string> ListOf(const CMyFileCombobox& combo);

// Each row's list into its section of the profile ("FILE0".. in order).
void Save(const platform::UserProfile& profile, const std::array<const CMyFileCombobox*, 4>& combos);
// The rows' lists from the profile: each existing file is added, in order; missing ones are
// skipped.
void Load(const platform::UserProfile& profile, const std::array<CMyFileCombobox*, 4>& combos);

} // namespace rowfiles
