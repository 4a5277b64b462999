// The SPI-flash ID and maximum size of the two Sonavel gang pages: the values a run uses, the
// texts of their two hexadecimal edits, the rule that sets them from a chip item, their keys in
// the project file, and the "Support Chip Series" line.
#pragma once

#include "Dialogs/CMyEdit.h"
#include "Platform/WinTypes.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CZoIniFile;
struct sChipInfo;

class CWriterSPIFlashFields {
public:
    static constexpr DWORD kDefaultMaxSize = 0x100000;
    static constexpr const char* kSection = "WRITER_CONFIG";
    static constexpr const char* kIdKey = "SPIFLASH_ID";
    static constexpr const char* kMaxSizeKey = "SPIFLASH_MAXSIZE";

    // `supportSeries`: the series codes of the page's chips, for its "Support Chip Series" line.
    explicit CWriterSPIFlashFields(std::span<const int32_t> supportSeries = {}) : m_supportSeries(supportSeries) {}

    // Finds the item of exactly this name in the chip list and takes its SPI-flash size and ID
    // (a size of 0 keeps the size set, or gives 0x100000 when none is); with an embedded or
    // external SPI flash the edits show the values, editable only where the item gives none. The
    // "Support Chip Series" line is filled from the settings' series names. False (nothing
    // changed) for an unknown name.
    bool SetCurrentChip(std::string_view chipName);
    // The same from an item.
    void SetCurrentChip(const sChipInfo& chip);
    // The edits into the values (hexadecimal), as a run starts in the window.
    void ReadEdits();

    // Writes each edit's text to "WRITER_CONFIG" when, trimmed, it is not empty. False when the
    // file could not be written.
    bool SaveConfig(std::string_view iniPath) const;
    // Puts the stored texts into the edits, each only when present.
    void LoadConfig(const CZoIniFile& ini);

    // "Support Chip Series (%s)" from the settings' series names: each name, "Series" removed and
    // trimmed, is looked up as part of a chip-ID table name, and listed when that row's code is
    // one of `codes`.
    static std::string SupportSeriesText(const std::vector<std::string>& seriesNames,
                                         std::span<const int32_t> codes);
    // The page's line from these series names.
    void SetSupportSeries(const std::vector<std::string>& seriesNames) {
        SupportSeries = SupportSeriesText(seriesNames, m_supportSeries);
    }

    DWORD dwSPIFlashID = 0;
    DWORD dwSPIFlashMaxSize = kDefaultMaxSize;
    // The two hexadecimal edits and what the window does with them.
    CMyEdit IdEdit;
    CMyEdit MaxSizeEdit;
    bool bRowsShown = false;
    bool bIdEditEnabled = true;
    bool bMaxSizeEditEnabled = true;
    // "Support Chip Series (...)"; empty until a chip is selected.
    std::string SupportSeries;

private:
    std::span<const int32_t> m_supportSeries;
};
