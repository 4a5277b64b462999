/*
 * Fills the global chip list from the chip configuration file for one writer mode. Parse empties
 * the list and picks a parser by the type number; the parser goes from the mode's section to its
 * series, from there to the chip names, and turns each chip's section into a record. Type 0 makes
 * two passes over different mode sections into the same list, while types 1 to 3 also load the
 * package forms. Faults of single chips are gathered in one report, shown at the end of a pass,
 * and do not fail the parse. A missing file or a mode section that leads to no chip name does.
 */
#include "App/ParseChipConfigInfo.h"

#include "App/CChipConfigFile.h"
#include "App/CChipKeyReader.h"
#include "App/ChipConfigText.h"
#include "App/CommandLineParser.h"
#include "App/PacketTypeTable.h"
#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/FileIO/FileHelpers.h"
#include "Common/Strings/StringFormat.h"
#include "Platform/DebugOutput.h"
#include "Platform/InputFile.h"
#include "Platform/Prompt.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"
#include "Writers/ChipDatabase.h"
#include "Writers/ChipRecords.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr const char kChipConfigFileName[] = "ChipProperty.cfg";
constexpr const char kSonavel1Section[] = "QuadrixSonavel1";
constexpr const char kSonavel2Section[] = "QuadrixSonavel2";
constexpr const char kIcpSection[] = "ICPToolSpeech";
constexpr const char kSpeechSection[] = "QuadrixSpeech";
constexpr const char kOtpSection[] = "QuadrixOTP";
constexpr const char kPackageFormSection[] = "SupportPackageForm";

// The stop icon of a Windows message box (MB_ICONSTOP).
constexpr UINT kStopBoxStyle = MB_OK | MB_ICONHAND;

// The section names of a list key, "[Name]" read as Name; empty items dropped.
std::vector<std::string> SectionNames(C_ItemProperty& section, const char* key) {
    std::vector<std::string> names;
    int count = 0;
    const char** items = section.GetStringList(key, &count);
    for (int i = 0; i < count; ++i) {
        std::string name = SectionNameOf(items[i]);
        if (!name.empty()) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

// The four-iterator form of std::equal also compares the lengths, so "AB" does not match "ABC".
bool EqualNoCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char ch) {
            return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
        };
        return lower(x) == lower(y);
    });
}

std::string MissingChipText(const std::string& chip, const std::string& path) {
    return FormatString("Can't find chip [%s] information from setting file. [%s]\r\n\r\n", chip.c_str(),
                        path.c_str());
}

} // namespace

ParseChipConfigInfo::ParseChipConfigInfo(int32_t uiType) : m_uiType(uiType) {}

ParseChipConfigInfo::~ParseChipConfigInfo() = default;

// An empty report opens no box, so the parsers can call this at their end without a test of their
// own.
void ParseChipConfigInfo::ShowReport(const std::string& report) {
    if (!report.empty()) {
        MessageBoxA(nullptr, report.c_str(), g_GlobalSetting.ExeTitle.c_str(), kStopBoxStyle);
    }
}

bool ParseChipConfigInfo::Parse() {
    return Parse(g_GlobalSetting.ExeFolder + "/" + kChipConfigFileName);
}

// The list and the failure text are emptied before the first check, so a failed call does not
// leave the chips of an earlier parse behind.
bool ParseChipConfigInfo::Parse(const std::string& path) {
    g_ChipInfoList.clear();
    m_failure.clear();
    if (!FileExists(path.c_str())) {
        MessageBoxA(nullptr, "Can't find the chip config!!!", g_GlobalSetting.ExeTitle.c_str(),
                    kStopBoxStyle);
        ConsolePrint(FormatString("%sNo chip database at \"%s\".%s", kConsoleError, path.c_str(), kConsoleLineEnd));
        // ENOENT is given directly, so the text does not depend on what errno holds after the
        // message box and the console output.
        m_failure = path + ": " + std::strerror(ENOENT);
        return false;
    }
    bool parsed = false;
    // Follows the pass that is running, so that the failure text below names the section that
    // listed no chip.
    const char* section = kSonavel1Section;
    switch (m_uiType) {
    case 0:
        // Both sections must list chips. The second pass appends to the chips of the first and
        // checks aliases against them, so the order matters. When only the second fails, the
        // result is false although the first pass's chips are still in the list.
        parsed = ParseSonavel1(path);
        if (parsed) {
            section = kSonavel2Section;
            parsed = ParseSonavel2(path);
        }
        break;
    case 1:
        section = kIcpSection;
        parsed = ParseIcpToolSpeech(path);
        break;
    case 2:
        section = kSpeechSection;
        parsed = ParseSpeech(path);
        break;
    case 3:
        section = kOtpSection;
        parsed = ParseOtp(path);
        break;
    default:
        // An unknown type ends here with an empty list and no failure text.
        return false;
    }
    if (!parsed) {
        // The mode parsers take a file they cannot read for one without chips: told apart here.
        platform::InputFile file;
        m_failure = !file.Open(path, platform::kTextInputLimit)
                        ? file.Error()
                        : path + ": no chip is listed for this writer mode in [" + section + "]";
    }
    return parsed;
}

// Loads the file for this one call. The mode parsers use the other overload, so that the file they
// have loaded also serves for reading the chips.
bool ParseChipConfigInfo::CollectChipNames(const std::string& path, const std::string& modeSection,
                                           std::vector<std::string>& chipNames) {
    CChipConfigFile file;
    file.Load(path);
    return CollectChipNames(file, modeSection, chipNames);
}

// Appends to chipNames in file order without clearing it or dropping duplicates: a chip listed in
// two series comes out twice. A series whose section is not loaded is passed over in silence. The
// result is true once at least one name was added, even if that chip turns out to have no section
// of its own; the parsers check that later.
bool ParseChipConfigInfo::CollectChipNames(CChipConfigFile& file, const std::string& modeSection,
                                           std::vector<std::string>& chipNames) {
    bool found = false;
    for (const std::string& series : SectionNames(file.Section(modeSection), "AvailableSeries")) {
        C_ItemProperty& seriesSection = file.Section(series);
        if (!seriesSection.IsLoaded()) {
            continue;
        }
        for (std::string& chip : SectionNames(seriesSection, "AvailableChips")) {
            chipNames.push_back(std::move(chip));
            found = true;
        }
    }
    return found;
}

bool ParseChipConfigInfo::LoadPackageForms(const std::string& path) {
    CChipConfigFile file;
    file.Load(path);
    return LoadPackageForms(file);
}

bool ParseChipConfigInfo::LoadPackageForms(CChipConfigFile& file) {
    C_ItemProperty& support = file.Section(kPackageFormSection);
    if (!support.IsLoaded()) {
        // Without the form section the table of an earlier load stays as it is, and the result
        // tells whether it holds rows.
        return !g_PackageFormList.empty();
    }
    // The table is rebuilt with the symbol text, so a second parse does not add its rows twice.
    g_PackageSymbols.clear();
    g_PackageFormList.clear();
    std::string report;
    for (const std::string& name : SectionNames(support, "AvailablePackageForm")) {
        // The reader's constructor needs a chip record; here only the texts it returns are used
        // and the record is thrown away.
        sChipInfo unused;
        CChipKeyReader keys(file.Section(name), unused);
        sPackageFormItem row;
        row.ItemName = name;
        row.PackageForm = keys.Text("PackageForm");
        row.PackageSymbol = keys.Text("PackageSymbol");
        row.GeneralPacketName = keys.Text("GeneralPacketName");
        row.PacketName = keys.Text("PacketName");
        // The symbol is looked up as a substring of everything gathered so far: with "AB" stored,
        // a later "B" adds nothing, and neither does an empty symbol. This comes before the packet
        // type check, so the symbol of a row that is dropped below still counts.
        if (g_PackageSymbols.find(row.PackageSymbol) == std::string::npos) {
            g_PackageSymbols += row.PackageSymbol;
        }
        row.PacketType = GetPacketTypeByName(row.PacketName);
        // Only this row is lost; the rows after it are still read.
        if (row.PacketType == kPacketTypeUnknown) {
            report += FormatString("Unknown packet type by packet string \"%s\"\r\n", row.PacketName.c_str());
            continue;
        }
        row.PrefixedPacketName = "_" + row.PacketName;
        g_PackageFormList.push_back(std::move(row));
    }
    // Longest packet name first, so that a search by substring meets the most specific name
    // first; rows of equal length keep their file order.
    std::stable_sort(g_PackageFormList.begin(), g_PackageFormList.end(),
                     [](const sPackageFormItem& a, const sPackageFormItem& b) {
                         return a.PacketName.size() > b.PacketName.size();
                     });
    ShowReport(report);
    return !g_PackageFormList.empty();
}

bool ParseChipConfigInfo::ParseSonavel1(const std::string& path) {
    return ParseGangMode(path, false);
}

bool ParseChipConfigInfo::ParseSonavel2(const std::string& path) {
    return ParseGangMode(path, true);
}

// Does the work of both passes of type 0. False means only that the section led to no chip name;
// when every chip is skipped or reported the result is still true.
bool ParseChipConfigInfo::ParseGangMode(const std::string& path, bool sonavel2) {
    const std::string modeSection = sonavel2 ? kSonavel2Section : kSonavel1Section;
    CChipConfigFile file;
    file.Load(path);
    std::vector<std::string> chipNames;
    if (!CollectChipNames(file, modeSection, chipNames)) {
        return false;
    }
    std::string report;
    // CollectChipNames passes over absent series, so they are reported here. This runs in the
    // first pass only, and only when some other series did list a chip.
    if (!sonavel2) {
        for (const std::string& series : SectionNames(file.Section(modeSection), "AvailableSeries")) {
            if (!file.HasSection(series)) {
                report += FormatString("Can't find series [%s] information from setting file. [%s]\r\n\r\n",
                                       series.c_str(), path.c_str());
            }
        }
    }

    for (const std::string& name : chipNames) {
        C_ItemProperty& section = file.Section(name);
        if (!section.IsLoaded()) {
            report += MissingChipText(name, path);
            continue;
        }
        sChipInfo chip;
        chip.ChipName = name;
        CChipKeyReader keys(section, chip);

        keys.TextValue("AliasName", chip.AliasName);
        if (!chip.AliasName.empty()) {
            // A chip whose alias is the name of a chip already in the list is left out, whether
            // that one came from this pass or the one before. File order decides: if B has the
            // alias A, B is dropped when A was stored first, but both are kept when B comes first.
            // Stored aliases are not compared, only stored names.
            const auto same =
                std::find_if(g_ChipInfoList.begin(), g_ChipInfoList.end(), [&](const sChipInfo& item) {
                    return EqualNoCase(item.ChipName, chip.AliasName);
                });
            if (same != g_ChipInfoList.end()) {
                ConsolePrint(
                    FormatString("Chip alias name is [%s] from chip [%s] and already exist same chip "
                                 "item [%s], skip to parse and save to data center.\n",
                                 chip.AliasName.c_str(), name.c_str(), chip.AliasName.c_str()));
                continue;
            }
        }
        keys.SizeValue("ApRomSize", chip.ApRomSize);
        // The missing ID is reported but the chip stays in the list, unlike in ParseIcpMode, which
        // drops a chip whose ID is 0.
        if (!keys.HexValue("ChipPID", chip.ChipPID)) {
            report += FormatString("Can't find [%s] chip id information from setting file. [%s]\r\n\r\n",
                                   name.c_str(), path.c_str());
        }
        keys.HexValue("ChipIDMask", chip.ChipIDMask);
        keys.DefaultCfg();
        // Must be read before SPIFlashID: a missing flash ID is worth a debug line only when the
        // chip has embedded flash, that is, when this size is not 0.
        if (!keys.DecimalValue("EmbeddedSPIFSize", chip.EmbeddedSPIFSize)) {
            chip.EmbeddedSPIFSize = 0;
        }
        if (!keys.HexValue("SPIFlashID", chip.SPIFlashID)) {
            chip.SPIFlashID = 0;
            if (chip.EmbeddedSPIFSize != 0) {
                OutputDebugStringA(FormatString("%s no SPIFlashID\n", name.c_str()).c_str());
            }
        }
        keys.BoolValue("HasExtSPIFlash", chip.HasExtSPIFlash);
        // Both branches read the same three keys, in a different order; the second pass also reads
        // the UCID data.
        if (sonavel2) {
            keys.Ucid();
            keys.BoolValue("HasDataFlash", chip.HasDataFlash);
            keys.DecimalValue("BYPASS", chip.BYPASS);
            keys.DecimalValue("LdRomSize", chip.LdRomSize);
        } else {
            keys.BoolValue("HasDataFlash", chip.HasDataFlash);
            keys.DecimalValue("LdRomSize", chip.LdRomSize);
            keys.DecimalValue("BYPASS", chip.BYPASS);
        }
        keys.HexValue("SeriesEnum", chip.SeriesEnum);
        keys.IntegerValue("ErasePageSize", chip.ErasePageSize);
        keys.BoolValue("IsOTP", chip.IsOTP);
        keys.BoolValue("N0N1Rule", chip.N0N1Rule);

        // The chip is dropped only after its keys were read, so a missing ID of an OTP chip is
        // still reported. As it never enters the list, a later chip that has its name as alias is
        // not dropped because of it.
        if (chip.IsOTP != 0) {
            ConsolePrint(FormatString("Chip [%s] is OTP type, skip to parse and save to data center.\n",
                                      name.c_str()));
            continue;
        }
        g_ChipInfoList.push_back(std::move(chip));
    }
    ShowReport(report);
    return true;
}

// Takes only the name and the series code of each chip; the other fields keep the record's
// defaults. The list comes out sorted by name, not in file order, and a missing series code is
// neither reported nor a reason to drop the chip.
bool ParseChipConfigInfo::ParseOtp(const std::string& path) {
    CChipConfigFile file;
    file.Load(path);
    std::vector<std::string> chipNames;
    if (!CollectChipNames(file, kOtpSection, chipNames)) {
        return false;
    }
    // The result is ignored: a file without package forms does not fail the chip parse.
    LoadPackageForms(file);
    // Ascending byte order: upper case before lower case.
    std::sort(chipNames.begin(), chipNames.end());

    std::string report;
    for (const std::string& name : chipNames) {
        C_ItemProperty& section = file.Section(name);
        if (!section.IsLoaded()) {
            report += MissingChipText(name, path);
            continue;
        }
        sChipInfo chip;
        chip.ChipName = name;
        CChipKeyReader(section, chip).HexValue("SeriesEnum", chip.SeriesEnum);
        g_ChipInfoList.push_back(std::move(chip));
    }
    ShowReport(report);
    return true;
}

bool ParseChipConfigInfo::ParseIcpToolSpeech(const std::string& path) {
    return ParseIcpMode(path, false);
}

bool ParseChipConfigInfo::ParseSpeech(const std::string& path) {
    return ParseIcpMode(path, true);
}

// Shared by types 1 and 2, which differ in the mode section and in the keys read per chip. Chips
// are stored in file order once they pass the validity check, and the list is then resolved as a
// whole.
bool ParseChipConfigInfo::ParseIcpMode(const std::string& path, bool speech) {
    CChipConfigFile file;
    file.Load(path);
    std::vector<std::string> chipNames;
    if (!CollectChipNames(file, speech ? kSpeechSection : kIcpSection, chipNames)) {
        return false;
    }
    LoadPackageForms(file);

    std::string report;
    for (const std::string& name : chipNames) {
        if (!file.HasSection(name)) {
            report += MissingChipText(name, path);
            continue;
        }
        sChipInfo chip;
        chip.ChipName = name;
        if (speech) {
            ReadSpeechChip(file, chip);
        } else {
            ReadIcpChip(file, chip);
        }
        // A chip needs a nonzero ID, a nonzero flash size and a series code other than 0xFFFFFF.
        // Any other is left out and its values are reported: a chip without flash size shows
        // "FlashSize:0x00000000".
        if (chip.ChipPID != 0 && chip.SeriesEnum != 0xFFFFFF && chip.ApRomSize != 0) {
            g_ChipInfoList.push_back(std::move(chip));
        } else {
            report += FormatString("Information Invalid\r\nChip Name:%s\r\nChip ID:0x%.8X\r\nSeries "
                                   "Enum:0x%.8X\r\nFlashSize:0x%.8X\r\n\r\n",
                                   name.c_str(), chip.ChipPID, chip.SeriesEnum, chip.ApRomSize);
        }
    }
    // Runs after the loop, when the list is complete, and before ShowReport, so that its size
    // mismatches appear in the same box as the chips rejected above.
    ResolveIcpChipList(report);
    ShowReport(report);
    return true;
}

// The caller must have set ChipName, which selects the section to read. Nothing is judged here;
// ParseIcpMode checks the values afterwards.
void ParseChipConfigInfo::ReadIcpChip(CChipConfigFile& file, sChipInfo& chip) {
    CChipKeyReader keys(file.Section(chip.ChipName), chip);
    keys.TextValue("AliasName", chip.AliasName);
    keys.TextValue("GeneralMainBodyName", chip.GeneralMainBodyName);
    keys.TextValue("MainBodyChip", chip.MainBodyChip);
    keys.TextValue("ICE_Name", chip.ICE_Name);
    keys.SizeValue("ApRomSize", chip.ApRomSize);
    keys.DecimalValue("LdRomSize", chip.LdRomSize);
    keys.HexValue("LdRomStartAddress", chip.LdRomStartAddress);
    // Without their keys the configuration area starts at 0x200000 and is 4 long. ReadSpeechChip
    // reads neither key, so these fallbacks hold for this mode only.
    if (!keys.HexValue("CfgStartAddress", chip.CfgStartAddress)) {
        chip.CfgStartAddress = 0x200000;
    }
    if (!keys.DecimalValue("CfgSize", chip.CfgSize)) {
        chip.CfgSize = 4;
    }
    keys.HexValue("ChipPID", chip.ChipPID);
    keys.HexValue("ICE_ID", chip.ICE_ID);
    keys.HexValue("SeriesEnum", chip.SeriesEnum);
    keys.DecimalValue("MainBodySize", chip.MainBodySize);
    keys.DecimalValue("EmbeddedSPIFSize", chip.EmbeddedSPIFSize);
    keys.BoolValue("HasExtSPIFlash", chip.HasExtSPIFlash);
    keys.DefaultCfg();
    keys.BoolValue("IsLapisChip", chip.IsLapisChip);
    keys.BoolValue("IsObjFileMergeAPROMLDROM", chip.IsObjFileMergeAPROMLDROM);
    keys.BoolValue("IsSkipEnLDO33BeforeProgramSPIFlash", chip.IsSkipEnLDO33BeforeProgramSPIFlash);
    keys.BoolValue("WriteCfgBySize", chip.WriteCfgBySize);
    keys.BoolValue("SkipCompareSize", chip.SkipCompareSize);
    keys.BoolValue("SpiFlashBypassMode", chip.SpiFlashBypassMode);
    keys.BoolValue("SpiFlashVssCtrl", chip.SpiFlashVssCtrl);
    keys.BoolValue("N0N1Rule", chip.N0N1Rule);
    keys.IntegerValue("CfgType", chip.CfgType);
    keys.TextValue("Package", chip.Package);
    // Leaves entries that hold names only; ResolveIcpChipList fills them once all chips are read.
    keys.CompatibleChips();
    keys.DecimalValue("ProgramTimes", chip.ProgramTimes);
    keys.DecimalValue("ChipEraseTimes", chip.ChipEraseTimes);
    keys.TextValue("GroupName", chip.GroupName);
    // These two series have a key of their own for the main body chip. It goes into the same field
    // as "MainBodyChip", so it has to be read after that key to take precedence, and after
    // SeriesEnum, which the test needs.
    if (chip.SeriesEnum == 0x900005 || chip.SeriesEnum == 0x90000E) {
        keys.TextValue("MainBodyKVDChip", chip.MainBodyChip);
    }
    keys.PacketSupportSPIM();
}

// Reads a subset of ReadIcpChip's keys; alias, LDROM start, configuration address and size,
// program and erase counts and group name are among those left out. The two lists are separate, so
// a key meant for both modes has to be added in both.
void ParseChipConfigInfo::ReadSpeechChip(CChipConfigFile& file, sChipInfo& chip) {
    CChipKeyReader keys(file.Section(chip.ChipName), chip);
    keys.TextValue("GeneralMainBodyName", chip.GeneralMainBodyName);
    keys.TextValue("MainBodyChip", chip.MainBodyChip);
    keys.TextValue("ICE_Name", chip.ICE_Name);
    keys.HexValue("ChipPID", chip.ChipPID);
    keys.HexValue("ICE_ID", chip.ICE_ID);
    keys.SizeValue("ApRomSize", chip.ApRomSize);
    keys.DecimalValue("LdRomSize", chip.LdRomSize);
    keys.HexValue("SeriesEnum", chip.SeriesEnum);
    keys.DecimalValue("MainBodySize", chip.MainBodySize);
    keys.DecimalValue("EmbeddedSPIFSize", chip.EmbeddedSPIFSize);
    keys.BoolValue("HasExtSPIFlash", chip.HasExtSPIFlash);
    keys.BoolValue("WriteCfgBySize", chip.WriteCfgBySize);
    keys.BoolValue("N0N1Rule", chip.N0N1Rule);
    keys.BoolValue("IsObjFileMergeAPROMLDROM", chip.IsObjFileMergeAPROMLDROM);
    keys.BoolValue("IsSkipEnLDO33BeforeProgramSPIFlash", chip.IsSkipEnLDO33BeforeProgramSPIFlash);
    keys.DefaultCfg();
    keys.IntegerValue("CfgType", chip.CfgType);
    keys.TextValue("Package", chip.Package);
    keys.CompatibleChips();
    keys.PacketSupportSPIM();
}

// Second stage of types 1 and 2: fills the compatible chips of each item, then compares the item's
// flash size with the one known for its ID. A mismatch is only reported; no item is removed or
// corrected.
void ParseChipConfigInfo::ResolveIcpChipList(std::string& report) {
    // Every chip is read by now, so a name resolves also to a chip parsed after the item. Entries
    // are filled from the items as they were read (their own entries holding names only), not from
    // items already resolved: copies of copies would nest, and a group of chips that name each
    // other would grow exponentially with its size. Nobody reads an entry's own entries.
    const std::vector<sChipInfo> asRead = g_ChipInfoList;
    for (sChipInfo& item : g_ChipInfoList) {
        for (sChipInfo& entry : item.CompatibleChips) {
            // The first item of that name in list order.
            const auto source = std::find_if(asRead.begin(), asRead.end(), [&](const sChipInfo& other) {
                return other.ChipName == entry.ChipName;
            });
            // A name without a match, such as that of a chip rejected as invalid, keeps its entry
            // as it was read.
            if (source != asRead.end()) {
                // Replaces the whole entry, its own compatible list included. If A and B name each
                // other, A's entry for B becomes B as read, and the entry for A inside it holds
                // just the name, so the nesting ends there.
                entry = *source;
            }
        }

        // Entries are filled for every item, but the size check below applies to ICP chips only.
        if (!IsIcpChip(item)) {
            continue;
        }
        DWORD size = 0;
        if (item.SeriesEnum == 0x90000F) {
            DWORD firstSize = 0;
            // For this series the size to compare is the second one returned; the first is needed
            // only for the call. A result of 0 skips the check, so nothing is reported for that
            // chip.
            if (GetChipFlashGeometry(item.ChipPID, item.SeriesEnum, firstSize, size) == 0) {
                continue;
            }
        } else {
            size = GetFlashSizeFromBoardName(item.ChipPID, item.GeneralMainBodyName);
        }
        // ParseIcpMode lets no chip with a flash size of 0 into the list, so a looked-up size of 0
        // counts as a mismatch too. A size of 0x20000 against a configured 0x10000 is reported
        // with both values.
        if (size != item.ApRomSize) {
            report += FormatString(
                "Information Invalid\r\nChip Name:%s\r\nSizeFromPDID:0x%X\r\nFlashSize:0x%X\r\n\r\n",
                item.ChipName.c_str(), size, item.ApRomSize);
        }
    }
}
