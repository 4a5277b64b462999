/*
 * Keeps an SPI-flash ID and size in two forms, the numbers a run uses and the hexadecimal texts of
 * the edits, and moves them between a chip item, the edits and the project file. Choosing a chip
 * sets the numbers first and then, for a chip with SPI flash, the texts from them. ReadEdits goes
 * the other way and has to run before the numbers are used, because typing or LoadConfig changes
 * only the texts. Saving also takes the texts, so it stores what the edits show even when the
 * numbers still differ.
 */
#include "Writers/CWriterSPIFlashFields.h"

#include "Common/Strings/StringFormat.h"
#include "Platform/PrivateProfile.h"
#include "Settings/QuadrixConstants.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/ChipDatabase.h"

#include "Common/FileIO/CZoIniFile.h"

#include <algorithm>

namespace {

std::string Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

bool WriteKey(const char* key, const std::string& text, const std::string& file) {
    // A blank text counts as success and leaves a key already in the file as it was; otherwise the
    // text is written untrimmed.
    if (Trimmed(text).empty()) {
        return true;
    }
    return WritePrivateProfileStringA(CWriterSPIFlashFields::kSection, key, text.c_str(), file.c_str()) != 0;
}

} // namespace

bool CWriterSPIFlashFields::SetCurrentChip(std::string_view chipName) {
    // The comparison is case-sensitive, and the first of several items with the same name is
    // taken.
    const auto found = std::find_if(g_ChipInfoList.begin(), g_ChipInfoList.end(),
                                    [&](const sChipInfo& chip) { return chip.ChipName == chipName; });
    if (found == g_ChipInfoList.end()) {
        return false;
    }
    SetCurrentChip(*found);
    return true;
}

void CWriterSPIFlashFields::SetCurrentChip(const sChipInfo& chip) {
    SetSupportSeries(g_GlobalSetting.SupportSeries);
    // An embedded size replaces the current one. Without one, a size set earlier stays: after a
    // chip with 0x200000, an item with size 0 still leaves 0x200000.
    if (chip.EmbeddedSPIFSize != 0) {
        dwSPIFlashMaxSize = chip.EmbeddedSPIFSize;
    } else if (dwSPIFlashMaxSize == 0) {
        dwSPIFlashMaxSize = kDefaultMaxSize;
    }
    if (chip.SPIFlashID != 0) {
        dwSPIFlashID = chip.SPIFlashID;
    }
    if (chip.EmbeddedSPIFSize != 0 || chip.HasExtSPIFlash == 1) {
        bRowsShown = g_GlobalSetting.SPIFlashID == 1;
        IdEdit.SetText(FormatString("%X", dwSPIFlashID));
        MaxSizeEdit.SetText(FormatString("%X", dwSPIFlashMaxSize));
        bIdEditEnabled = chip.SPIFlashID == 0;
        bMaxSizeEditEnabled = chip.EmbeddedSPIFSize == 0;
    }
}

void CWriterSPIFlashFields::ReadEdits() {
    dwSPIFlashID = IdEdit.GetValue();
    dwSPIFlashMaxSize = MaxSizeEdit.GetValue();
}

bool CWriterSPIFlashFields::SaveConfig(std::string_view iniPath) const {
    const std::string file(iniPath);
    // Both writes run before the results are joined, so a failure on the ID does not keep the size
    // from being written.
    const bool id = WriteKey(kIdKey, IdEdit.GetText(), file);
    const bool size = WriteKey(kMaxSizeKey, MaxSizeEdit.GetText(), file);
    return id && size;
}

void CWriterSPIFlashFields::LoadConfig(const CZoIniFile& ini) {
    const C_CUString id = ini.GetString(kSection, kIdKey, "");
    if (!id.IsEmpty()) {
        IdEdit.SetText(id.str());
    }
    const C_CUString size = ini.GetString(kSection, kMaxSizeKey, "");
    if (!size.IsEmpty()) {
        MaxSizeEdit.SetText(size.str());
    }
}

std::string CWriterSPIFlashFields::SupportSeriesText(const std::vector<std::string>& seriesNames,
                                                     std::span<const int32_t> codes) {
    std::string list;
    for (const std::string& name : seriesNames) {
        std::string bare = name;
        // Each pass removes the six letters of "Series" and searches again from the start, so the
        // loop ends once none is left; "AB Series" becomes "AB " and is then trimmed to "AB".
        for (size_t at = bare.find("Series"); at != std::string::npos; at = bare.find("Series")) {
            bare.erase(at, 6);
        }
        bare = Trimmed(bare);
        // An empty name would be found in the first table row, whatever that row is, so it is
        // dropped before the lookup.
        if (bare.empty()) {
            continue;
        }
        // Only the first row whose name contains the text is judged; if its code is not among the
        // codes, later rows are not tried and the series is left out.
        const auto row =
            std::find_if(g_ChipIdTable.begin(), g_ChipIdTable.end(), [&](const sChipIdItem& item) {
                return item.Name.find(bare) != std::string_view::npos;
            });
        if (row == g_ChipIdTable.end() || std::find(codes.begin(), codes.end(), row->Id) == codes.end()) {
            continue;
        }
        if (!list.empty()) {
            list += ",";
        }
        list += bare;
    }
    return FormatString("Support Chip Series (%s)", list.c_str());
}
