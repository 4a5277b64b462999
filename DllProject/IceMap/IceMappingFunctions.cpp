/*
 * Trims and maps a table list in place. PrepareMappingTableList sizes the program pages through
 * SetIceMappingIntProgram and measures the physical table; SetIceMappingExtProgram sizes the
 * external pages when called on its own. ApplyIoMapping indexes the entries by name, disables
 * those the chip hides, moves registers and I/O items to the places the ini file gives, and last
 * hides type 3 tables left without an enabled entry. The enabled flags carry results from step to
 * step, so these steps must keep their order.
 */
#include "IceMap/IceMappingFunctions.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/ChipInfo/ChipInfoFunctions.h"
#include "Common/FileIO/C_CUIniFile.h"
#include "Common/FileIO/FileHelpers.h"
#include "Common/FileIO/PathHelpers.h"
#include "Common/Strings/NumberText.h"
#include "Common/Strings/StringFormat.h"
#include "Common/Strings/StringHelpers.h"
#include "IceTable/IIceTabBase.h"
#include "IceTable/IIceTableList.h"
#include "IceTable/IMemMap.h"
#include "IceTable/ITableEntryBase.h"
#include "Platform/WinTypes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kPageSize = 0x8000;

ITableEntryBase* EntryAt(IIceTabBase* table, int index) {
    POSITION position = table->FindIndex(index);
    return position != nullptr ? table->GetAt(position) : nullptr;
}

// The list's entries by name, letters compared without regard to case and the first entry in table
// order winning, as in the list's own look-up. The mapping asks for over a thousand names; one walk
// over the list's thousands of entries serves them all.
class EntryNames {
public:
    // The map holds plain pointers into the list and is filled once, so it serves only while the
    // list keeps these entries and their names.
    explicit EntryNames(IIceTableList* list) {
        for (POSITION at = list->GetHeadPosition(); at != nullptr;) {
            IIceTabBase* table = list->GetNext(at);
            for (POSITION entryAt = table->GetHeadPosition(); entryAt != nullptr;) {
                ITableEntryBase* entry = table->GetNext(entryAt);
                char name[kEntryNameSize + 1] = {};
                entry->GetName(name);
                m_entries.emplace(Folded(name), entry);
            }
        }
    }
    ITableEntryBase* Find(std::string_view name) const {
        const auto found = m_entries.find(Folded(name));
        return found != m_entries.end() ? found->second : nullptr;
    }

private:
    // GetName copies this many bytes.
    static constexpr size_t kEntryNameSize = 256;

    static std::string Folded(std::string_view name) {
        std::string folded(name);
        for (char& c : folded) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return folded;
    }

    std::unordered_map<std::string, ITableEntryBase*> m_entries;
};

// A negative size leaves the page's size alone and sets only the enabled flag, so that the
// callers' loops can pass over a last page already trimmed. An index without an entry is ignored.
void SizePage(IIceTabBase* table, int index, int size, int enabled) {
    if (ITableEntryBase* entry = EntryAt(table, index)) {
        if (size >= 0) {
            entry->SetMapSize(size);
        }
        entry->SetEnabled(enabled);
    }
}

void ShowTable(IIceTableList* list, uint32_t baseId, int shown) {
    if (IIceTabBase* table = list->FindTableByAddress(baseId)) {
        table->SetShown(shown);
    }
}

// Whether a map of `entry` moved to `offset` (with a write extent of one byte) stays in the image.
bool StaysInImage(IIceTableList* list, ITableEntryBase* entry, int64_t offset, int imageSize) {
    IMemMap* map = entry->GetMemMap();
    const uint8_t* image = list->GetImage();
    if (map == nullptr || image == nullptr || map->GetDataPointer() == nullptr) {
        return false;
    }
    // The data pointer lies the map's offset past the block's start: data at image + 0x130 with
    // map offset 0x30 puts the block at 0x100, and a new offset 0x10 then lands at 0x110. The sum
    // has 64 bits so that a large offset cannot wrap back into range.
    const int64_t blockStart = (map->GetDataPointer() - image) - map->GetOffset();
    const int64_t place = blockStart + offset;
    return offset >= 0 && place >= 0 && place < imageSize;
}

// Outer braces and blanks around a field are dropped: "{3856, 2}" gives "3856" and "2". Null or
// empty text gives one empty field and "1,,2" gives three, so a caller can tell a pair by the
// count.
std::vector<std::string> Fields(const char* value) {
    std::vector<std::string> fields;
    std::string_view text = TrimText(value != nullptr ? value : "");
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, text.size() - 2);
    }
    while (true) {
        const size_t comma = text.find(',');
        fields.emplace_back(TrimText(text.substr(0, comma)));
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return fields;
}

bool IsKeyValueName(const std::string& name) {
    const bool key = name.size() >= 3 && strncasecmp(name.c_str(), "KEY", 3) == 0;
    const bool flag = name.size() >= 3 && strcasecmp(name.c_str() + name.size() - 3, "_EN") == 0;
    return key && !flag;
}

// A failed mapping shows only as a cleared enabled flag, the owner's if there is one. KEY3_IN and
// KEY3_OUT share the owner KEY3, so the later call settles its flag.
void MapIoItem(IIceTableList* list, const EntryNames& entries, C_CUIniFile& ini, const std::string& name,
               int imageSize) {
    ITableEntryBase* owner = nullptr;
    ITableEntryBase* item = nullptr;
    if (IsKeyValueName(name)) {
        // KEY3_IN maps the entry KEY3_IN_V and has KEY3, the text before the underscore, as its
        // owner. KEY3F_EN takes the other branch and maps the entry of its own name.
        item = entries.Find(name + "_V");
        owner = entries.Find(name.substr(0, name.find('_')));
    } else {
        item = entries.Find(name);
    }
    const bool statusFlag = name.size() >= 3 && strcasecmp(name.c_str() + name.size() - 3, "_EN") == 0;
    const char* stored = ini.GetString("IO Mapping", name.c_str(), 0, 0);
    // The value is read into a buffer of ten characters.
    const std::string value = stored != nullptr ? std::string(stored).substr(0, 9) : std::string();
    const std::vector<std::string> fields = Fields(value.c_str());
    int address = 0;
    int bit = 0;
    const bool parsed = fields.size() == 2 && ParseNumber(fields[0].c_str(), &address) &&
                        ParseNumber(fields[1].c_str(), &bit);
    // Plain items count from the I/O base, names ending in _EN from zero: address 0xF12 gives
    // offset 0x12 for TG1 but 0xF12 for TG1F_EN. A plain item's address below 0xF00 gives a
    // negative offset, which StaysInImage turns down.
    const int64_t offset = int64_t{address} - (statusFlag ? 0 : kIceIoBaseOffset);
    // The null test on the item must stay ahead of StaysInImage, which uses the entry unchecked.
    if (parsed && item != nullptr && item->GetMemMap() != nullptr && bit >= 0 && bit < 8 &&
        StaysInImage(list, item, offset, imageSize)) {
        if (owner != nullptr) {
            owner->SetEnabled(1);
        }
        item->SetEnabled(1);
        item->SetAddress(address);
        IMemMap* map = item->GetMemMap();
        map->SetAddress(address);
        map->SetOffset(static_cast<int>(offset));
        map->SetShift(bit);
        return;
    }
    if (ITableEntryBase* target = owner != nullptr ? owner : item) {
        target->SetEnabled(0);
    }
}

} // namespace

// Bits 16 to 23 of the last address give the page and the low 15 bits the place in it. 0x029234
// trims page 2 to 0x1235 bytes, gives page 0 the first page size and page 1 the full 0x8000, and
// disables pages 3 to 127.
int SetIceMappingIntProgram(IIceTableList* list, uint32_t lastAddress, int firstPageSize,
                            uint32_t programBase) {
    IIceTabBase* table = list != nullptr ? list->FindTableByAddress(0x10010000) : nullptr;
    if (table == nullptr) {
        return E_FAIL;
    }
    constexpr int kLastPage = 127;
    // The page number of a banked address can reach 255; pages past the last one do not exist.
    int n = std::min<int>((lastAddress >> 16) & 0xFF, kLastPage);
    if ((lastAddress & 0xFFFF) != 0) {
        if ((lastAddress & 0xFF0000) != 0) {
            SizePage(table, n, static_cast<int>(lastAddress & 0x7FFF) + 1, 1);
            SizePage(table, 0, firstPageSize, 1);
        } else {
            // A program that ends in page 0 is measured from its base: last address 0x2000 less
            // 0x10A0 gives 0xF61 bytes.
            SizePage(table, n, static_cast<int>((lastAddress - programBase) & 0x7FFF) + 1, 1);
        }
        // From here n counts the pages in use. With the low 16 bits zero the bank is already that
        // count: 0x030000 enables pages 1 and 2, and 0 disables all 128.
        ++n;
    }
    for (int i = 1; i < n; ++i) {
        // The last page in use keeps its size, or the trimming above would be undone.
        SizePage(table, i, i == n - 1 ? -1 : kPageSize, 1);
    }
    for (int i = n; i <= kLastPage; ++i) {
        SizePage(table, i, kPageSize, 0);
    }
    return 0;
}

int SetIceMappingExtProgram(IIceTableList* list, uint32_t bankedLast) {
    IIceTabBase* table = list != nullptr ? list->FindTableByAddress(0x10020000) : nullptr;
    if (table == nullptr) {
        return E_FAIL;
    }
    table->SetShown(1);
    constexpr int kPages = 2048;
    const int bank = static_cast<int>((bankedLast >> 16) & 0xFFF);
    // External pages begin at bank 128. 0x818010 is bank 129, so page 1 is trimmed to 0x11 bytes
    // and the count becomes 2; 0x820000 also gives 2, with nothing trimmed.
    int count = bank - 128;
    if ((bankedLast & 0xFFFF) != 0) {
        if (count >= 0 && count < kPages) {
            SizePage(table, count, static_cast<int>(bankedLast & 0x7FFF) + 1, 1);
        }
        count = bank - 127;
    }
    // A program below the first external bank enables none; the pages end at 2048.
    count = std::clamp(count, 0, kPages);
    for (int i = 0; i < count; ++i) {
        SizePage(table, i, i == count - 1 ? -1 : kPageSize, 1);
    }
    for (int i = count; i < kPages; ++i) {
        SizePage(table, i, kPageSize, 0);
    }
    return 0;
}

int PrepareMappingTableList(IIceTableList* list, int ramSize, bool skipMemLimit, uint32_t lastInternalAddress,
                            int* extent) {
    if (extent != nullptr) {
        *extent = 0;
    }
    if (list == nullptr || list->GetImage() == nullptr) {
        return E_FAIL;
    }
    if (!skipMemLimit) {
        if (IIceTabBase* ram = list->FindTableByAddress(0x10000000)) {
            ram->SetShown(1);
            if (ITableEntryBase* first = EntryAt(ram, 0)) {
                first->SetMapSize(ramSize);
            }
        }
    }
    // The result is not looked at: a list without the program table still gets the remaining steps
    // and 0.
    SetIceMappingIntProgram(list, lastInternalAddress);
    ShowTable(list, 0x10020000, 0);
    if (!skipMemLimit) {
        ShowTable(list, 0x10030000, 0);
    }
    if (extent != nullptr) {
        *extent = MappingImageExtent(list);
    }
    return 0;
}

// Only the last block is measured, so the blocks must stand in the order of their places in the
// image: a last block at 0x400 holding 0x100 bytes gives 0x500.
int MappingImageExtent(IIceTableList* list) {
    IIceTabBase* physical =
        list != nullptr && list->GetImage() != nullptr ? list->FindTableByAddress(0) : nullptr;
    if (physical == nullptr || physical->GetType() != 1 || physical->GetCount() <= 0) {
        return 0;
    }
    ITableEntryBase* last = EntryAt(physical, physical->GetCount() - 1);
    if (last == nullptr || last->GetData() == nullptr) {
        return 0;
    }
    return static_cast<int>((last->GetData() - list->GetImage()) + last->GetCount());
}

// A bank spans 0x8000 bytes, hence the shift by 15: 0x028010 gives 0x10010. With bit 15 clear the
// bank is dropped, and 0x021234 gives 0x1234.
uint32_t ToLinearAddress(uint32_t banked) {
    const uint32_t bank = (banked & 0x8000) != 0 ? (banked >> 16) & 0xFFF : 0;
    return bank << 15 | (banked & 0x7FFF);
}

int ApplyIoMapping(const char* chipName, IIceTableList* list, const char* folder, int imageSize) {
    const std::string chip(TrimText(chipName != nullptr ? chipName : ""));
    return ApplyIoMapping(GetChipProperty(chip.c_str()), list, folder, imageSize);
}

int ApplyIoMapping(C_ItemProperty* chipItem, IIceTableList* list, const char* folder, int imageSize) {
    if (list == nullptr) {
        return 0;
    }
    const C_CUString path = CombinePath(folder != nullptr ? folder : "", "ICEIOMap.ini");
    const bool exists = FileExists(path.c_str()) != 0;
    ShowTable(list, 0x20200000, exists ? 1 : 0);
    ShowTable(list, 0x20210000, exists ? 1 : 0);
    ShowTable(list, 0x20220000, exists ? 1 : 0);
    const EntryNames entries(list);

    // Hiding comes before the mapping, so a hidden name that the file then maps is enabled again.
    if (chipItem != nullptr) {
        int count = 0;
        const char** names = chipItem->GetStringList("HideIceMapSFR", &count);
        for (int i = 0; i < count; ++i) {
            if (ITableEntryBase* entry = names[i] != nullptr ? entries.Find(names[i]) : nullptr) {
                entry->SetEnabled(0);
            }
        }
    }

    C_CUIniFile ini(path.c_str());
    if (exists && ini.Load()) {
        // The register is disabled first and enabled only once its value has parsed and its place
        // is tested, so a missing or bad value leaves it off. StaysInImage has by then also shown
        // that the map is not null.
        const auto mapRegister = [&](const std::string& name) {
            ITableEntryBase* entry = entries.Find(name);
            if (entry == nullptr) {
                return;
            }
            entry->SetEnabled(0);
            const char* value = ini.GetString("IO Mapping", name.c_str(), 0, 0);
            int address = 0;
            if (value != nullptr && ParseNumber(std::string(TrimText(value)).c_str(), &address) &&
                StaysInImage(list, entry, address, imageSize)) {
                entry->SetEnabled(1);
                entry->SetAddress(address);
                entry->GetMemMap()->SetAddress(address);
                entry->GetMemMap()->SetOffset(address);
            }
        };
        for (int n = 0; n < 512; ++n) {
            mapRegister(FormatString("R%d", n));
        }
        for (int n = 0; n < 32; ++n) {
            mapRegister(FormatString("DPD_R%d", n));
        }
    }
    if (exists) {
        for (int n = 1; n <= 32; ++n) {
            MapIoItem(list, entries, ini, FormatString("TG%d", n), imageSize);
            MapIoItem(list, entries, ini, FormatString("TG%dF_EN", n), imageSize);
            MapIoItem(list, entries, ini, FormatString("TG%dR_EN", n), imageSize);
        }
        for (int n = 1; n <= 32; ++n) {
            MapIoItem(list, entries, ini, FormatString("OUT%d", n), imageSize);
        }
        for (int n = 1; n <= 64; ++n) {
            MapIoItem(list, entries, ini, FormatString("KEY%d_IN", n), imageSize);
            MapIoItem(list, entries, ini, FormatString("KEY%d_OUT", n), imageSize);
            MapIoItem(list, entries, ini, FormatString("KEY%dF_EN", n), imageSize);
            MapIoItem(list, entries, ini, FormatString("KEY%dR_EN", n), imageSize);
        }
    }

    int hiddenCount = 0;
    const char** hidden =
        chipItem != nullptr ? chipItem->GetStringList("HideIceMapTable", &hiddenCount) : nullptr;
    // This must follow the mapping, which settles the flags tested here. An empty table counts as
    // having nothing enabled. The chip's table names must match letter for letter, unlike entry
    // names.
    for (POSITION position = list->GetHeadPosition(); position != nullptr;) {
        IIceTabBase* table = list->GetNext(position);
        if (table->GetType() != 3) {
            continue;
        }
        char name[41] = {};
        table->GetName(name);
        const bool listed = std::any_of(hidden, hidden + hiddenCount,
                                        [&](const char* text) { return std::strcmp(text, name) == 0; });
        bool anyEnabled = false;
        for (POSITION at = table->GetHeadPosition(); at != nullptr && !anyEnabled;) {
            anyEnabled = table->GetNext(at)->GetEnabled() != 0;
        }
        if (listed || !anyEnabled) {
            table->SetShown(0);
        }
    }
    return 0;
}
