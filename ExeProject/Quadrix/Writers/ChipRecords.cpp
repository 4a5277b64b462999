/*
 * Identifies the chip an object file was built for, and works out flash sizes from chip and board
 * identifiers. The file is opened and its checksum verified, a package is unpacked one level
 * through a recursive call, and the body name in the header is matched against the chip list. The
 * best item is copied into the record, and only then is the package type looked up, since that
 * needs the item's name and package. This path reads the shared chip tables, so they must be
 * filled first; the size functions work from their arguments alone.
 */
#include "Writers/ChipRecords.h"

#include "Common/FileIO/FileHelpers.h"
#include "Common/ObjFile/C_CodeFile.h"
#include "Common/ObjFile/C_MCPFile.h"
#include "Platform/PathBasics.h"
#include "Writers/ChipDatabase.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

char Lower(char c) {
    // Folds only A to Z, so comparisons do not depend on the locale.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && GetCommonPrefixLength(a, b) == static_cast<int>(a.size());
}

// The 16-character body-name field: cut at its first zero byte, blanks trimmed.
std::string BodyName(const C_CodeFileHeader& header) {
    // The length is bounded by the field because a name that uses all 16 characters has no zero
    // byte after it.
    std::string name(header.bodyName, strnlen(header.bodyName, sizeof header.bodyName));
    const size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = name.find_last_not_of(" \t");
    return name.substr(first, last - first + 1);
}

// The packet type of the chip's package as the body name or the item tells it; 0 when neither
// does.
int32_t FindPackageType(const std::string& bodyName, const sChipInfo& chip) {
    // The first fitting row wins, so table order decides when several fit. The prefixed name may
    // stand anywhere in the body name with exact case, while the item's package must match as a
    // whole, ignoring case.
    for (const sPackageFormItem& row : g_PackageFormList) {
        if ((!row.PrefixedPacketName.empty() && bodyName.find(row.PrefixedPacketName) != std::string::npos) ||
            (!row.PacketName.empty() && EqualNoCase(row.PacketName, chip.Package))) {
            return row.PacketType;
        }
    }
    if (g_PackageSymbols.empty() || chip.ChipName.empty()) {
        return 0;
    }
    // The chip name followed by one package-symbol character, at its first such place. Both are
    // taken as plain text, so a name or symbol with pattern characters in it matches itself.
    for (size_t at = bodyName.find(chip.ChipName); at != std::string::npos;
         at = bodyName.find(chip.ChipName, at + 1)) {
        const size_t next = at + chip.ChipName.size();
        // A place not followed by a symbol is passed over. With chip "AB12", symbol "Q" and body
        // name "AB12-AB12Q", the place at 0 is followed by "-", so the search moves on to 5 and
        // finds "Q" at 9. A name that ends the text has no symbol to read.
        if (next < bodyName.size() && g_PackageSymbols.find(bodyName[next]) != std::string::npos) {
            const std::string symbol(1, bodyName[next]);
            for (const sPackageFormItem& row : g_PackageFormList) {
                if (row.PackageSymbol == symbol) {
                    return row.PacketType;
                }
            }
            return 0;
        }
    }
    return 0;
}

// Returns 1 only when a chip item was found. On 0 the record may be partly filled, for instance
// with the checksum of a file that failed verification, so callers must go by the result.
int ReadObjChipInfo(std::string_view path, sObjChipInfo& info, bool insidePackage) {
    info.Reset();
    const std::string file = platform::ToSlashPath(path);
    if (FileExists(file.c_str()) != 1) {
        return 0;
    }
    C_CodeFile reader;
    const int kind = reader.Open(file.c_str());
    if (kind == C_CodeFile::kTypeNone || kind == C_CodeFile::kTypeUnknownObject) {
        return 0;
    }
    WORD sum = 0;
    const int verdict = reader.VerifyChecksum(&sum);
    info.ObjChecksum = sum;
    if (verdict != 1) {
        return 0;
    }
    info.ObjFileKind = kind;

    if (kind == C_CodeFile::kTypePackage) {
        // Only one level: a package whose internal object is a package again is refused.
        if (insidePackage) {
            return 0;
        }
        auto package = std::make_shared<C_MCPFile>();
        if (!package->Load(file.c_str())) {
            return 0;
        }
        for (int index = 0; index < package->GetEntryCount(); ++index) {
            int entryKind = 0;
            WORD first = 0;
            WORD second = 0;
            package->GetEntryType(index, &entryKind);
            package->GetEntryWords(index, &first, &second);
            // The first entry of kind 1 with both words zero decides: if it cannot be extracted or
            // read, the whole package fails and later entries are not tried.
            if (entryKind != 1 || first != 0 || second != 0) {
                continue;
            }
            const char* extracted = package->ExtractObject(index);
            if (extracted == nullptr) {
                return 0;
            }
            const std::string extractedPath = extracted;
            // The recursive call resets the record, so kind, checksum and path end up describing
            // the extracted object, not the package. The owner is therefore set after it.
            if (ReadObjChipInfo(extractedPath, info, true) == 0) {
                return 0;
            }
            // The extracted file goes with the package: keep it while the record names it.
            info.ObjFileOwner = std::move(package);
            return 1;
        }
        return 0;
    }

    info.ObjPath = file;
    info.ObjSize = reader.GetCodeLength();
    if (reader.IsMerged() && reader.GetMergeCount() > 0) {
        info.ObjSize = reader.GetMergePair(0)->length;
    }
    info.ObjHeaderLength = reader.GetHeader().headerLength;
    info.ObjMergeCount = static_cast<DWORD>(reader.GetMergeCount());
    const std::string bodyName = BodyName(reader.GetHeader());

    std::vector<ChipMatch> matches = SelectChipMatches(bodyName, g_ChipInfoList);
    if (matches.empty()) {
        return 0;
    }
    SortChipMatches(matches);
    // Only the chip item part of the record is assigned, which keeps the object path, size and
    // merge count stored above.
    static_cast<sChipInfo&>(info) = static_cast<const sChipInfo&>(matches.front());
    info.PackageType = 0;

    const BYTE* block = reader.GetInfoBlock();
    // Byte 18 exists only in a block of at least 19 bytes, hence the length test before its lowest
    // bit is read.
    if (info.SpiFlashVssCtrl != 0 && IsK210SeriesChip(info.SeriesEnum) && block != nullptr &&
        reader.GetInfoBlockLength() > 18 && (block[18] & 1) != 0) {
        info.VssCtrlOn = 1;
    }
    // Needs the item copied above. A package type of 0 does not fail the read.
    info.PackageType = FindPackageType(bodyName, info);
    return 1;
}

// Gives the size in bytes, or 0 for a code without one. Group B adds codes 12 and 13, and for
// three of its series code 8 means 148480 (145 KB) instead of 0x20000 (128 KB).
DWORD FlashSizeCode(DWORD code, DWORD seriesEnum, bool groupB) {
    switch (code) {
    case 4:
        return 0x8000;
    case 5:
        return 0xC000;
    case 6:
        return 0x10000;
    case 7:
        return 0x18000;
    case 8:
        if (groupB && (seriesEnum == 0x100003 || seriesEnum == 0x100004 || seriesEnum == 0x600001)) {
            return 148480;
        }
        return 0x20000;
    case 9:
        return 0x40000;
    case 10:
        return 0x60000;
    case 11:
        return 0x80000;
    case 12:
        return groupB ? 0x100000 : 0;
    case 13:
        return groupB ? 0x180000 : 0;
    default:
        return 0;
    }
}

} // namespace

bool IsK210SeriesChip(DWORD seriesEnum) {
    // The list has gaps, so a range test would not do: 0x900005 lies between listed values but
    // gives false.
    switch (seriesEnum) {
    case 0x900001:
    case 0x900002:
    case 0x900003:
    case 0x900004:
    case 0x900007:
    case 0x900008:
    case 0x90000B:
    case 0x90000D:
    case 0x900010:
    case 0x900011:
        return true;
    default:
        return false;
    }
}

// Counts equal leading characters, ignoring case: "AB12x" and "ab13" give 3. An empty text gives
// 0.
int GetCommonPrefixLength(std::string_view a, std::string_view b) {
    const size_t length = std::min(a.size(), b.size());
    size_t count = 0;
    while (count < length && Lower(a[count]) == Lower(b[count])) {
        ++count;
    }
    return static_cast<int>(count);
}

std::vector<ChipMatch> SelectChipMatches(std::string_view text, const std::vector<sChipInfo>& chips) {
    std::vector<ChipMatch> matches;
    for (const sChipInfo& chip : chips) {
        // An empty name occurs in every text; it names no chip.
        if (chip.ChipName.empty() || text.find(chip.ChipName) == std::string_view::npos) {
            continue;
        }
        ChipMatch& match = matches.emplace_back();
        static_cast<sChipInfo&>(match) = chip;
        match.MatchLength = GetCommonPrefixLength(text, chip.ChipName);
    }
    return matches;
}

void SortChipMatches(std::vector<ChipMatch>& matches) {
    // Stable, so candidates of equal length keep the order of the chip list and the earlier item
    // wins.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const ChipMatch& a, const ChipMatch& b) { return a.MatchLength > b.MatchLength; });
}

// Leaves `chip` untouched when no name occurs in the text.
bool FindBestChipItem(std::string_view text, const std::vector<sChipInfo>& chips, sChipInfo& chip) {
    std::vector<ChipMatch> matches = SelectChipMatches(text, chips);
    if (matches.empty()) {
        return false;
    }
    SortChipMatches(matches);
    chip = static_cast<const sChipInfo&>(matches.front());
    return true;
}

int GetChipInfoFromObjFile(std::string_view path, sObjChipInfo& info) {
    return ReadObjChipInfo(path, info, false);
}

DWORD GetFlashSizeFromBoardName(DWORD chipPID, std::string_view boardName) {
    // This value is caught first because the formula below would turn it into a plausible size.
    if (chipPID == 0xFFFFFFFF) {
        return 0;
    }
    const bool l8z3 = EqualNoCase(boardName, "MAINBODY_L8Z3");
    const bool wide = l8z3 || EqualNoCase(boardName, "MAINBODY_L093") ||
                      EqualNoCase(boardName, "MAINBODY_L032") || EqualNoCase(boardName, "MAINBODY_KVD8573");
    const DWORD mask = wide ? 0xFF : 0x7F;
    // The masked bits count 4096-byte units, less one. For 0xFF an ordinary board keeps 0x7F and
    // gives 128 units, 0x80000; a wide one gives 256 units, 0x100000, and MAINBODY_L8Z3 adds
    // another 0x100000 to make 0x200000.
    DWORD size = ((chipPID & mask) + 1) * 4096;
    if (l8z3) {
        size += 0x100000;
    }
    return size;
}

// Both sizes are 0 for a series not listed. With a listed one, a result of 0 can still leave one
// of them set, so the result has to be checked before either is used.
int GetChipFlashGeometry(DWORD chipPID, DWORD seriesEnum, DWORD& firstSize, DWORD& flashSize) {
    firstSize = 0;
    flashSize = 0;
    bool groupB = false;
    switch (seriesEnum) {
    case 0x100001:
    case 0x100006:
    case 0x700002:
        break;
    case 0x100002:
    case 0x100003:
    case 0x100004:
    case 0x100005:
    case 0x100008:
    case 0x200001:
    case 0x200002:
    case 0x400001:
    case 0x400002:
    case 0x500001:
    case 0x500002:
    case 0x500003:
    case 0x600001:
    case 0x600002:
    case 0x600003:
    case 0x600004:
    case 0x600005:
    case 0x600006:
    case 0x800005:
    case 0x90000F:
        groupB = true;
        break;
    default:
        return 0;
    }
    static constexpr DWORD kFirstSizes[16] = {0x2000,  0x1000,  0x1800,  0x3000,  0x4000,  0x8000,
                                              0x10000, 0x18000, 0x20000, 0x28000, 0x30000, 0,
                                              0,       0,       0,       0x5000};
    // The lowest four bits pick the first size and the next four the flash size. A chipPID of 0x84
    // gives 0x4000 and code 8, which is 148480 for series 0x100003 but 0x20000 for 0x100001.
    firstSize = kFirstSizes[chipPID & 0xF];
    flashSize = FlashSizeCode((chipPID >> 4) & 0xF, seriesEnum, groupB);
    return (firstSize != 0 && flashSize != 0) ? 1 : 0;
}
