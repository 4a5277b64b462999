// The texts of "ChipProperty.cfg" as the chip database parser reads them: numbers in a fixed base,
// the size text before its note, the comma-separated chip names of "CompatibleChip" and the section
// names of a list.
#pragma once

#include "Platform/WinTypes.h"
#include "Settings/sChipInfo.h"

#include <string>
#include <string_view>
#include <vector>

// The number at the start of `text` in `base` (10 or 16), read as a 32-bit strtoul reads it:
// leading blanks skipped, then an optional sign, for base 16 an optional "0x"/"0X", then digits
// up to the first other character. No digits give 0; a value past 32 bits gives 0xFFFFFFFF; a
// "-" gives the value negated modulo 2^32.
DWORD ConfigNumber(std::string_view text, int base);

// The text before its first ";", or the whole text when it has none ("65536 ; 64 KB" -> "65536 ").
std::string_view TextBeforeSemicolon(std::string_view text);

// The pieces of `text` between commas, blanks trimmed, empty pieces dropped, in order; the text
// may be enclosed in braces.
std::vector<std::string> SplitChipNameList(std::string_view text);

// The section a list item names: "[Name]" stands for Name (blanks inside trimmed), any other text
// for itself. Empty for an empty item.
std::string SectionNameOf(std::string_view item);

// True for a size or address key whose text cannot describe a chip: a negative number, or one of
// 2 GiB and more (a value past 32 bits included). Other keys are never refused here.
bool IsInvalidExtent(std::string_view key, std::string_view text);

// The "Error: " message of a run refused because the chip's item holds an invalid value; empty
// when the item is sound.
std::string InvalidChipText(const sChipInfo& chip);
