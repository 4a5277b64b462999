#include "IceMap/C_IceMapFileK210.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/ChipInfo/ChipInfoFunctions.h"
#include "Common/FileIO/C_CUIniFile.h"
#include "Common/FileIO/PathHelpers.h"
#include "Common/Strings/NumberText.h"
#include "Common/Strings/StringFormat.h"
#include "IceTable/C_IceTableList.h"
#include "IceTable/C_Item.h"
#include "IceTable/C_ItemTab.h"
#include "IceTable/C_MemBlk.h"
#include "IceTable/C_MemoryTab.h"
#include "IceTable/C_PhyMemBlk.h"
#include "IceTable/C_PhyMemTab.h"

#include <array>
#include <map>
#include <stdexcept>
#include <strings.h>

namespace {

struct TableRow {
    const char* name;
    int baseId;
};

// The item tables in list order.
constexpr std::array<TableRow, 25> kItemTables = {{
    {"RAM", 0x20200000},
    {"Key In/Out", 0x20230000},
    {"I/O", 0x20210000},
    {"I/O Status", 0x20220000},
    {"Internal", 0x20000000},
    {"Bank", 0x20010000},
    {"Port", 0x20020000},
    {"PWM Output Port", 0x20090000},
    {"Interrupt", 0x20030000},
    {"Timer", 0x20040000},
    {"Speech Synthesizer", 0x20170000},
    {"Hardware Engine", 0x20190000},
    {"System", 0x20180000},
    {"SysCfg", 0x201A0000},
    {"IR-Wakeup", 0x20130000},
    {"SPI", 0x20150000},
    {"ADC", 0x20160000},
    {"BOD", 0x201D0000},
    {"ISP", 0x20140000},
    {"SerialLED", 0x201B0000},
    {"UART", 0x201C0000},
    {"LVD", 0x200B0000},
    {"Cap Touch", 0x201F0000},
    {"Clock Control", 0x20240000},
    {"I2C", 0x20250000},
}};

struct CategoryRow {
    const char* word;
    int baseId;
};

// Category words of the SFR description, in the order they are tried.
constexpr std::array<CategoryRow, 20> kCategories = {{
    {"Bank", 0x20010000},      {"Port", 0x20020000},     {"PWM", 0x20090000},       {"ADC", 0x20160000},
    {"Interrupt", 0x20030000}, {"Timer", 0x20040000},    {"Sys", 0x20180000},       {"Syn", 0x20170000},
    {"IRWK", 0x20130000},      {"SPI", 0x20150000},      {"LVD", 0x200B0000},       {"BOD", 0x201D0000},
    {"HwEng", 0x20190000},     {"ISP", 0x20140000},      {"SLED", 0x201B0000},      {"UART", 0x201C0000},
    {"SysCfg", 0x201A0000},    {"CapTouch", 0x201F0000}, {"ClockCtrl", 0x20240000}, {"I2C", 0x20250000},
}};

constexpr int kSfrBase = 0xF00;
constexpr int kSfrEnd = 0xFFF;

C_IceTabBase* Table(C_IceTableList& list, int baseId) {
    return list.FindTable(static_cast<uint32_t>(baseId));
}

C_Item* MappedItem(const std::string& name, int id, int access, int unit, int count, int address,
                   int mapAddress, C_PhyMemBlk* block, int offset, int shift) {
    auto* item = new C_Item(name.c_str(), id, access, unit, count, address);
    item->CreateMemMap(0, mapAddress, 1, block, offset, shift);
    return item;
}

void AddPage(C_IceTabBase& table, const std::string& name, int id, int count, int page, int address,
             C_PhyMemBlk* block, int offset) {
    auto* entry = new C_MemBlk(name.c_str(), id, 0, 2, count, 0);
    entry->CreateMemMap(page, address, count, block, offset, 0);
    table.Append(entry);
}

} // namespace

C_IceMapFileK210::C_IceMapFileK210(const char* chipName)
    : m_chipName(chipName != nullptr ? chipName : ""), m_ownSource(true) {}

C_IceMapFileK210::C_IceMapFileK210(const char* chipName, C_CUIniFile* sfrDescription, const char* bodyName)
    : m_chipName(chipName != nullptr ? chipName : ""), m_sfrDescription(sfrDescription),
      m_bodyName(bodyName != nullptr ? bodyName : "") {}

sPhyBlockSet C_IceMapFileK210::BuildPhysicalBlocks(C_IceTableList& list) {
    list.AllocateImage(kImageSize);
    auto* table = new C_PhyMemTab("PhyMem", 0);
    list.Append(table);
    uint8_t* image = list.GetImage();
    const auto block = [&](const char* name, int id, int size, int offset) {
        auto* entry = new C_PhyMemBlk(name, id, 0, 2, size, image != nullptr ? image + offset : nullptr);
        if (image != nullptr) {
            entry->SetImageExtent(image, image + list.GetImageSize());
        }
        table->Append(entry);
        return entry;
    };
    sPhyBlockSet blocks;
    blocks.phyMem1 = block("PhyMem1", 1, 0xF00, 0);
    blocks.phyMem2 = block("PhyMem2", 2, 0x100, 0xF00);
    blocks.phyMem4 = block("PhyMem4", 4, 0x3FF000, 0x1000);
    blocks.phyMem5 = block("PhyMem5", 5, 0x4000000, 0x400000);
    blocks.phyMem6 = block("PhyMem6", 6, 0x10, 0x4400000);
    return blocks;
}

void C_IceMapFileK210::BuildMemoryTables(C_IceTableList& list, const sPhyBlockSet& blocks) {
    auto* ram = new C_MemoryTab("RAM", 0x10000000);
    auto* memory = new C_MemoryTab("Memory", 0x10010000);
    auto* external = new C_MemoryTab("External Memory", 0x10020000);
    auto* all = new C_MemoryTab("All Memory", 0x10030000);
    list.Append(ram);
    list.Append(memory);
    list.Append(external);
    list.Append(all);

    AddPage(*ram, "RAM1", 0x10000001, 0xF00, 0, 0, blocks.phyMem1, 0);
    AddPage(*ram, "RAM\tfor storage @ deep power down", 0x10000002, 0x20, 0, 0xF00, blocks.phyMem2, 0);

    int allId = 0x10030001;
    int allNumber = 1;
    const auto addAll = [&](int count, int page, int address, C_PhyMemBlk* block, int offset) {
        AddPage(*all, FormatString("All Memory%d", allNumber++), allId++, count, page, address, block,
                offset);
    };
    addAll(0xF00, 0, 0, blocks.phyMem1, 0);
    addAll(0x20, 0, 0xF00, blocks.phyMem2, 0);
    addAll(0xC0, 0, 0xF20, blocks.phyMem2, 0x20);

    // The first program page starts past the SFR space; the other 127 are whole banks.
    AddPage(*memory, "Memory1", 0x10010001, 0x6F60, 0, 0x10A0, blocks.phyMem4, 0xA0);
    addAll(0x6F60, 0, 0x10A0, blocks.phyMem4, 0xA0);
    for (int n = 2; n <= 128; ++n) {
        const int offset = 0x7000 + (n - 2) * 0x8000;
        AddPage(*memory, FormatString("Memory%d", n), 0x10010000 + n, 0x8000, n - 1, 0x8000, blocks.phyMem4,
                offset);
    }
    for (int page = 1; page <= 127; ++page) {
        addAll(0x8000, page, 0x8000, blocks.phyMem4, 0x7000 + (page - 1) * 0x8000);
    }
    for (int n = 1; n <= 2048; ++n) {
        const int offset = (n - 1) * 0x8000;
        AddPage(*external, FormatString("ExtMemory%d", n), 0x10020000 + n, 0x8000, n + 127, 0x8000,
                blocks.phyMem5, offset);
        addAll(0x8000, n + 127, 0x8000, blocks.phyMem5, offset);
    }
}

void C_IceMapFileK210::BuildSfrTables(C_IceTableList& list, const sPhyBlockSet& blocks) {
    for (const TableRow& row : kItemTables) {
        list.Append(new C_ItemTab(kIceTableItems, row.name, row.baseId));
    }

    C_IceTabBase* internal = Table(list, 0x20000000);
    struct Register {
        const char* name;
        int unit;
        int size;
    };
    constexpr Register kRegisters[] = {{"ACC", 2, 1},   {"X", 2, 1},  {"Y", 2, 1},
                                       {"STACK", 2, 1}, {"PC", 3, 2}, {"P", 2, 1}};
    int offset = 0;
    int id = 0x20000001;
    for (const Register& reg : kRegisters) {
        const int address = 0x1000000 + offset;
        auto* item = new C_Item(reg.name, id++, 1, reg.unit, 1, address);
        item->CreateMemMap(0, address, reg.size, blocks.phyMem6, offset, 0);
        internal->Append(item);
        offset += reg.size;
    }

    C_CUIniFile* sfr = m_sfrDescription;
    std::string bodyName = m_bodyName;
    if (m_ownSource) {
        sfr = GetIniFile(CombinePath(GetModuleDirectory(0).c_str(), "ChipSFR.cfg").c_str());
        C_ItemProperty* chip = GetChipProperty(m_chipName.c_str());
        const char* body = chip != nullptr ? chip->GetString("GeneralMainBodyName") : nullptr;
        bodyName = body != nullptr ? body : "";
    }
    if (sfr != nullptr) {
        BuildSfrItems(list, blocks, sfr, bodyName.c_str());
    }
    BuildIoItems(list, blocks);
}

void C_IceMapFileK210::BuildSfrItems(C_IceTableList& list, const sPhyBlockSet& blocks, C_CUIniFile* sfr,
                                     const char* bodyName) {
    std::map<std::string, std::string> categoryOf;
    std::map<std::string, int> counters;
    C_ItemProperty categories(sfr, "SFRCategory");
    for (int n = 1;; ++n) {
        int count = 0;
        const char** pair = categories.GetStringList(FormatString("Category%d", n).c_str(), &count);
        if (pair == nullptr || count != 2) {
            break;
        }
        categoryOf[pair[0]] = pair[1];
        counters.emplace(pair[1], 0);
    }

    C_ItemProperty body(sfr, bodyName);
    for (int n = 1;; ++n) {
        int count = 0;
        const char** fields = body.GetStringList(FormatString("SFR%d", n).c_str(), &count);
        if (fields == nullptr || count != 3) {
            break;
        }
        const std::string name = fields[0];
        const std::string addressText = fields[1];
        const std::string accessText = fields[2];
        const int access = strcasecmp(accessText.c_str(), "R/W") == 0 ? 1
                           : strcasecmp(accessText.c_str(), "W") == 0 ? 3
                                                                      : 0;

        // Only the "h" suffix goes: an address written without it keeps all its digits.
        std::string digits = addressText;
        if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'H')) {
            digits.pop_back();
        }
        int address = 0;
        if (!IsHexNumber(("0x" + digits).c_str(), &address) || address < kSfrBase || address > kSfrEnd) {
            throw std::runtime_error(
                FormatString("Error parsing ChipSFR.cfg to obtain address. [%s] SFR%d={%s,%s,%s}. "
                             "Please check its content!",
                             bodyName, n, name.c_str(), addressText.c_str(), accessText.c_str()));
        }
        const auto category = categoryOf.find(name);
        if (category == categoryOf.end()) {
            throw std::runtime_error(
                FormatString("Error parsing ChipSFR.cfg to obtain SFR's category. [%s] SFR%d={%s,%s,%s}. "
                             "Please check its content!",
                             bodyName, n, name.c_str(), addressText.c_str(), accessText.c_str()));
        }
        const CategoryRow* row = nullptr;
        for (const CategoryRow& candidate : kCategories) {
            if (strcasecmp(candidate.word, category->second.c_str()) == 0) {
                row = &candidate;
                break;
            }
        }
        if (row == nullptr) {
            throw std::runtime_error(
                FormatString("Category name cannot be found:%s!. [%s] SFR%d={%s,%s,%s}. Please check its "
                             "content!",
                             category->second.c_str(), bodyName, n, name.c_str(), addressText.c_str(),
                             accessText.c_str()));
        }
        int& counter = counters[category->second];
        auto* item = MappedItem(name, row->baseId + counter, access, 2, 1, address, address, blocks.phyMem2,
                                address - kSfrBase, 0);
        Table(list, row->baseId)->Append(item);
        ++counter;
    }
}

void C_IceMapFileK210::BuildIoItems(C_IceTableList& list, const sPhyBlockSet& blocks) {
    C_IceTabBase* ram = Table(list, 0x20200000);
    int id = 0x20200001;
    for (int n = 0; n < 512; ++n) {
        ram->Append(MappedItem(FormatString("R%d", n), id++, 1, 2, 1, -1, n, blocks.phyMem1, n, 0));
    }
    // The deep-power-down registers lie past PhyMem1, in the first bytes of PhyMem2.
    for (int n = 0; n < 32; ++n) {
        ram->Append(MappedItem(FormatString("DPD_R%d", n), id++, 1, 2, 1, -1, 0xF00 + n, blocks.phyMem1,
                               0xF00 + n, 0));
    }

    C_IceTabBase* io = Table(list, 0x20210000);
    id = 0x20210001;
    for (int n = 1; n <= 32; ++n) {
        const int k = n - 1;
        io->Append(MappedItem(FormatString("TG%d", n), id++, 1, 0, 1, -1, 0x700 + k / 8, blocks.phyMem2,
                              k / 8, k % 8));
    }
    for (int n = 1; n <= 32; ++n) {
        const int k = n - 1;
        io->Append(MappedItem(FormatString("OUT%d", n), id++, 1, 0, 1, -1, 0x702 + k / 8, blocks.phyMem2,
                              2 + k / 8, k % 8));
    }

    C_IceTabBase* keys = Table(list, 0x20230000);
    int keyId = 0x20230001;
    for (int n = 1; n <= 64; ++n) {
        const int k = n - 1;
        C_Item* in = MappedItem(FormatString("KEY%d_IN_V", n), keyId++, 1, 0, 1, -1, 0x710 + k / 8,
                                blocks.phyMem2, 0x10 + k / 8, k % 8);
        C_Item* out = MappedItem(FormatString("KEY%d_OUT_V", n), keyId++, 1, 0, 1, -1, 0x720 + k / 8,
                                 blocks.phyMem2, 0x20 + k / 8, k % 8);
        keys->Append(in);
        keys->Append(out);
        auto* key = new C_Item(FormatString("KEY%d", n).c_str(), id, 1, 0, 2, -1);
        auto* keyIn = new C_Item(FormatString("KEY%d_IN", n).c_str(), id, 1, 0, 1, in->GetId());
        keyIn->LinkTo(in, 0);
        auto* keyOut = new C_Item(FormatString("KEY%d_OUT", n).c_str(), id, 1, 0, 1, out->GetId());
        keyOut->LinkTo(out, 0);
        key->AddChild(keyIn);
        key->AddChild(keyOut);
        io->Append(key);
        ++id;
    }

    C_IceTabBase* status = Table(list, 0x20220000);
    id = 0x20220001;
    const auto flag = [&](const std::string& name, int address, int offset, int shift) {
        status->Append(MappedItem(name, id++, 0, 0, 1, -1, address, blocks.phyMem1, offset, shift));
    };
    for (int n = 1; n <= 32; ++n) {
        const int k = n - 1;
        flag(FormatString("TG%dF_EN", n), 0x700 + k / 8, k / 8, k % 8);
        flag(FormatString("TG%dR_EN", n), 0x700 + k / 8, k / 8, k % 8);
    }
    for (int n = 1; n <= 64; ++n) {
        const int k = n - 1;
        flag(FormatString("KEY%dF_EN", n), 0x710 + k / 8, 0x10 + k / 8, k % 8);
        flag(FormatString("KEY%dR_EN", n), 0x720 + k / 8, 0x20 + k / 8, k % 8);
    }
}
