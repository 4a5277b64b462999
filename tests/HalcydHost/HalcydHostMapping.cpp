// An outside host of the emulator driver, for its memory map and the in-circuit chip set-up: it
// loads the driver from a module folder of its own (chip database, SFR description, hardware
// descriptions of the chip library), reads the list the driver serialises with its own copy of
// the table model, hands that list back, reaches the box's registers through it, downloads an
// object over it, and sets a chip up on the simulated box.
#include "HostDriver.h"
#include "I_WIce.h"
#include "IceTable/C_IceTableList.h"
#include "IceTable/IIceAccess.h"
#include "IceTable/IIceTabBase.h"
#include "IceTable/IMemMap.h"
#include "IceTable/ITableEntryBase.h"
#include "IceTable/I_IceInfoItem.h"
#include "Platform/MessageTarget.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Code size 0x1D000 over the program base 0x1000: the program ends at linear 0x1BFFF, bank 3
// offset 0xBFFF.
constexpr const char* kHardware = "[K210L]\nGpio=0.0-7|1.0-7|2.0-7\nGroup37=2.3\nItem6=0x1D000\n"
                                  "[K210Skip]\nGpio=2.0-7\nGroup37=2.3\n"
                                  "[K210Bare]\nGpio=2.0-7\n"
                                  "[K210Named]\nGpio=2.0-7\nGroup37=2.3\n"
                                  "[K210Lost]\nGpio=2.0-7\nGroup37=2.3\n"
                                  "[K210Half]\nGpio=2.0-7\nGroup37=2.3\n"
                                  "[K210Bad]\nGpio=2.0-7\n";

constexpr const char* kChips = "[SpeechSupportedMainBody]\nAvailableMainBodys={K210L}\n"
                               "[K210L]\nICE_ID=2101\nGeneralMainBodyName=Body\n"
                               "AliasPortName={BP0, BP1, BP2, BP3}\n"
                               "[K210Skip]\nICE_ID=2101\nGeneralMainBodyName=Body\nSkipMemLimit=1\n"
                               "AliasPortName={BP0, BP1, BP2, BP3}\n"
                               "[K210Bare]\nAliasPortName={BP0, BP1, BP2, BP3}\nGeneralMainBodyName=Body\n"
                               "[K210Named]\nPortName={PA, PB, PC}\nGeneralMainBodyName=Body\n"
                               "[K210Lost]\nAliasPortName={BP0, BP1, BP2, BP3}\n"
                               "[K210Half]\nAliasPortName={BP0, BP1, BP2, BP3}\nGeneralMainBodyName=Half\n"
                               "[K210Bad]\nGeneralMainBodyName=Bad\n";

constexpr const char* kSfr = "[SFRCategory]\nCategory1={BANK, Bank}\nCategory2={BP2D, Port}\n"
                             "[Body]\nSFR1={BANK, F8Ch, R/W}\nSFR2={BP2D, F89h, R/W}\nBP2R=F88h\nBP2D=F89h\n"
                             "[Half]\nBP2R=F88h\n"
                             "[Bad]\nSFR1={BANK, F8Gh, R/W}\n";

// Records what the driver shows; every question (the firmware one) is answered No, but for the
// one the host agrees to.
class HostWindow {
public:
    platform::MessageRecorder target{[this](const platform::Message& message) -> LRESULT {
        sMsgReport question{};
        if (!ReadIceQuestion(message, question)) {
            return 0;
        }
        texts.emplace_back(question.text);
        return !yesTo.empty() && texts.back() == yesTo ? IDYES : IDNO;
    }};
    std::vector<std::string> texts;
    std::string yesTo;
};

class Driver {
public:
    static Driver& Instance() {
        static Driver driver;
        return driver;
    }
    LoadWIceFunc load = nullptr;
    testsupport::TempDir run;
    testsupport::TempDir objects;
    testsupport::TempDir module;
    testsupport::TempDir box;
    testsupport::TempDir temporary;

private:
    Driver() {
        // The download cache and its lock are this process's alone.
        setenv("FLASHPRESS_RUNTIME_DIR", run.Path().c_str(), 1);
        hosttest::CopyDriver(module.Path());
        module.Write("ChipProperty.cfg", kChips);
        module.Write("ChipHw.ini", kHardware);
        module.Write("ChipSFR.cfg", kSfr);
        module.Write("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=IceFw.bin\r\n");
        module.Write("Diag/ErrCodeStr.ini", "[ERROR_CODE_STRING]\n2B02=No box\n");
        module.Write("ZoLog.ini", "[Log]\nLevel=0\n");
        module.Write("IceFw.bin", hosttest::FirmwareImage(std::string_view("\x01\x02\x03\x05", 4)));
        box.Write("boxes.ini", "[ICE]\nKind=icebox\nFaces=disk\nVendor=veltRane\n"
                               "Product=DIR-AZO V1.1 /B5\nHidProduct=0x5025\nFirmware=01.02.03.04\n"
                               "ChipId=0x2101\nFlash3Id=EF 40 16 00\nFlash3Size=1M\nApromSize=256K\n"
                               "CfgStartAddress=0x200000\nCfgSize=512\nPdid=0xFFFFFFFF\n");
        setenv("FLASHPRESS_SIM", box.Path().c_str(), 1);
        // The driver's private temporary files go where this host can see them.
        setenv("TMPDIR", temporary.Path().c_str(), 1);
        load = hosttest::LoadDriver(module.Path());
    }
};

using hosttest::Ice;

class HalcydHostMapping : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(Driver::Instance().load, nullptr) << dlerror(); }

    Ice Load(const char* chip) {
        I_WIce* raw = nullptr;
        EXPECT_EQ(Driver::Instance().load(&raw, chip), S_OK);
        return Ice(raw);
    }
    // The list the driver hands out, read by this host's own reader.
    std::unique_ptr<C_IceTableList> Mapping(I_WIce* ice) {
        uint8_t* data = nullptr;
        int32_t size = 0;
        EXPECT_EQ(ice->GetICEMapping(&data, &size), S_OK);
        if (data == nullptr || size <= 0) {
            return nullptr;
        }
        return C_IceTableList::Read(std::span<const uint8_t>(data, static_cast<size_t>(size)));
    }
    // The command blocks of one code the box received, in order.
    static std::vector<std::vector<int>> Commands(int code) {
        std::vector<std::vector<int>> commands;
        std::ifstream log(Driver::Instance().box.Path() / "commands.log");
        for (std::string line; std::getline(log, line);) {
            std::istringstream fields(line);
            std::string name, face, direction, length;
            std::vector<int> block;
            fields >> name >> face >> direction >> length;
            for (std::string byte; fields >> byte && block.size() < 16;) {
                block.push_back(std::stoi(byte, nullptr, 16));
            }
            if (face == "disk" && block.size() == 16 && block[1] == code) {
                commands.push_back(std::move(block));
            }
        }
        return commands;
    }
    // (address, value) of every SFR write the box received, in order.
    static std::vector<std::pair<int, int>> SfrWrites() {
        std::vector<std::pair<int, int>> writes;
        for (const std::vector<int>& block : Commands(0xA3)) {
            writes.emplace_back(block[2] | block[3] << 8, block[4]);
        }
        return writes;
    }
};

std::string EntryName(ITableEntryBase* entry) {
    char name[257] = {};
    entry->GetName(name);
    return name;
}

ITableEntryBase* Entry(IIceTabBase* table, int index) {
    POSITION position = table->FindIndex(index);
    return position != nullptr ? table->GetAt(position) : nullptr;
}

TEST_F(HalcydHostMapping, TheListReadsBackWithTheChipsSfrsAndLeavesNoFile) {
    Ice ice = Load("K210L");
    std::unique_ptr<C_IceTableList> list = Mapping(ice.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetTableCount(), 33);
    EXPECT_EQ(list->GetImageSize(), 0x4400010);
    ITableEntryBase* bank = list->FindEntryByName("BANK");
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(bank->GetId()), 0x20010000u);
    EXPECT_EQ(bank->GetAddress(), 0xF8C);
    ASSERT_NE(list->FindEntryByName("BP2D"), nullptr);
    EXPECT_EQ(static_cast<uint32_t>(list->FindEntryByName("BP2D")->GetId()), 0x20020000u);
    EXPECT_TRUE(fs::is_empty(Driver::Instance().temporary.Path()));

    // What the host read saves to the bytes it was given.
    uint8_t* first = nullptr;
    int32_t firstSize = 0;
    ASSERT_EQ(ice->GetICEMapping(&first, &firstSize), S_OK);
    const std::vector<uint8_t> kept(first, first + firstSize);
    EXPECT_EQ(list->Save(), kept);
    EXPECT_EQ(ice->GetICEMapping(nullptr, &firstSize), E_FAIL);
}

TEST_F(HalcydHostMapping, ABrokenSfrDescriptionIsShownAndFailsWithNothingHandedOut) {
    HostWindow window;
    Ice ice = Load("K210Bad");
    ASSERT_EQ(ice->SetMainWnd(&window.target), S_OK);
    uint8_t marker = 0;
    uint8_t* data = &marker;
    int32_t size = -7;
    EXPECT_EQ(ice->GetICEMapping(&data, &size), E_FAIL);
    EXPECT_EQ(data, &marker);
    EXPECT_EQ(size, -7);
    EXPECT_EQ(window.texts, (std::vector<std::string>{"Error parsing ChipSFR.cfg to obtain address. [Bad] "
                                                      "SFR1={BANK,F8Gh,R/W}. Please check its content!"}));
    EXPECT_TRUE(fs::is_empty(Driver::Instance().temporary.Path()));
}

TEST_F(HalcydHostMapping, TakingTheListBackTrimsPagesAndShowsAndHidesTables) {
    Ice ice = Load("K210L");
    std::unique_ptr<C_IceTableList> list = Mapping(ice.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ice->SetMappingTableList(nullptr), E_FAIL);
    ASSERT_EQ(ice->SetMappingTableList(list.get()), S_OK);

    IIceTabBase* ram = list->FindTableByAddress(0x10000000);
    ASSERT_NE(ram, nullptr);
    EXPECT_EQ(ram->IsShown(), 1);
    EXPECT_EQ(Entry(ram, 0)->GetMemMap()->GetSize(), 0xF00);
    EXPECT_EQ(list->FindTableByAddress(0x10020000)->IsShown(), 0);
    EXPECT_EQ(list->FindTableByAddress(0x10030000)->IsShown(), 0);

    // The program ends at bank 3 offset 0xBFFF: pages 0-3 in use, page 3 cut to 0x4000 bytes.
    IIceTabBase* memory = list->FindTableByAddress(0x10010000);
    ASSERT_NE(memory, nullptr);
    struct Page {
        int index;
        int size;
        int enabled;
    };
    for (const Page& page : {Page{0, 0x6F60, 1}, Page{1, 0x8000, 1}, Page{2, 0x8000, 1}, Page{3, 0x4000, 1},
                             Page{4, 0x8000, 0}, Page{127, 0x8000, 0}}) {
        ITableEntryBase* entry = Entry(memory, page.index);
        ASSERT_NE(entry, nullptr) << page.index;
        EXPECT_EQ(entry->GetMemMap()->GetSize(), page.size) << EntryName(entry);
        EXPECT_EQ(entry->GetEnabled(), page.enabled) << EntryName(entry);
    }

    // The driver's own mapping slots are not on the interfaces; a second list replaces the first.
    std::unique_ptr<C_IceTableList> second = Mapping(ice.get());
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(ice->SetMappingTableList(second.get()), S_OK);
    EXPECT_EQ(second->FindTableByAddress(0x10030000)->IsShown(), 0);
    EXPECT_EQ(ice->SetMappingTableList(nullptr), E_FAIL);
}

TEST_F(HalcydHostMapping, WithoutAMemoryLimitTheCombinedTableAndRamStayAsTheyWere) {
    Ice ice = Load("K210Skip");
    std::unique_ptr<C_IceTableList> list = Mapping(ice.get());
    ASSERT_NE(list, nullptr);
    const int ramSize = Entry(list->FindTableByAddress(0x10000000), 0)->GetMemMap()->GetSize();
    const int shown = list->FindTableByAddress(0x10030000)->IsShown();
    ASSERT_EQ(ice->SetMappingTableList(list.get()), S_OK);
    EXPECT_EQ(list->FindTableByAddress(0x10030000)->IsShown(), shown);
    EXPECT_EQ(Entry(list->FindTableByAddress(0x10000000), 0)->GetMemMap()->GetSize(), ramSize);
    EXPECT_EQ(list->FindTableByAddress(0x10020000)->IsShown(), 0);
    // No program size before an open: no page past the first is in use.
    EXPECT_EQ(Entry(list->FindTableByAddress(0x10010000), 1)->GetEnabled(), 0);
}

// The host's own way to the box for its list: reads go over MemUpdate, writes over Modify.
class HostAccess final : public IIceAccess {
public:
    explicit HostAccess(I_WIce* ice) : m_ice(ice) {}
    int ReadBlock(int page, int address, int size, uint32_t tableBase) override {
        return m_ice->MemUpdate(page, address, size, tableBase) == S_OK ? 0 : 1;
    }
    int WriteItem(const sIceWriteRequest* request) override { return m_ice->Modify(request); }

private:
    I_WIce* m_ice;
};

TEST_F(HalcydHostMapping, TheHostsListWritesAndReadsSfrItemsAndThePcThroughTheDriver) {
    HostWindow window;
    Ice ice = Load("K210L");
    ASSERT_EQ(ice->SetMainWnd(&window.target), S_OK);
    ASSERT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
    std::unique_ptr<C_IceTableList> list = Mapping(ice.get());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(ice->SetMappingTableList(list.get()), S_OK);
    HostAccess access(ice.get());
    list->SetIceAccess(&access);

    ITableEntryBase* port = list->FindEntryByName("BP2D");
    ASSERT_NE(port, nullptr);
    void* part = nullptr;
    ASSERT_NE(port->QueryPart(ITableEntryBase::kPartInfoItem, &part), 0);
    ASSERT_NE(part, nullptr);
    static_cast<I_IceInfoItem*>(part)->SetValue(0x5A);
    const fs::path sfr = Driver::Instance().box.Path() / "state/ICE/sfr.bin";
    EXPECT_EQ(static_cast<uint8_t>(testsupport::ReadAll(sfr).at(0x89)), 0x5A);
    EXPECT_EQ(port->GetValue(), 0x5Au);

    // The host's copy is forgotten; the read brings the box's value back into it.
    uint8_t* image = list->GetImage();
    ASSERT_NE(image, nullptr);
    image[0xF89] = 0;
    ASSERT_EQ(access.ReadBlock(0, 0xF89, 1, static_cast<uint32_t>(port->GetId()) & 0xFFFF0000u), 0);
    EXPECT_EQ(port->GetValue(), 0x5Au);
    // A table the list does not have is refused.
    EXPECT_NE(access.ReadBlock(0, 0xF89, 1, 0x7FFF0000u), 0);

    ASSERT_EQ(ice->SetPC(0x1234, 0x1234), S_OK);
    int32_t bank = -1;
    int32_t offset = -1;
    ASSERT_EQ(ice->GetPC(&bank, &offset), S_OK);
    EXPECT_EQ(bank, 0);
    EXPECT_EQ(offset, 0x1234);
    EXPECT_EQ(ice->CloseIce(), S_OK);
}

// A K210 object: header, code, the 30-byte trailer and the two sums.
std::string WriteObject(const std::string& name, size_t codeSize, std::vector<uint8_t> trailer) {
    std::string bytes(256, '\0');
    const auto put = [&bytes](size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes[offset + i] = static_cast<char>(value >> (8 * i));
        }
    };
    bytes.replace(0, 4, "NF  ");
    put(4, 256);
    put(168, 0x1100);
    put(172, 0x5880000);
    put(176, 0x3000);
    put(188, 256);
    put(192, static_cast<uint32_t>(codeSize + 30));
    bytes.replace(196, 16, "Body            ");
    for (size_t i = 0; i < codeSize; ++i) {
        bytes.push_back(static_cast<char>(i * 3 + 1));
    }
    trailer.resize(30, 0);
    bytes.append(trailer.begin(), trailer.end());
    bytes.append(4, '\0');
    return Driver::Instance().objects.Write(name, bytes);
}

TEST_F(HalcydHostMapping, ADownloadTrimsThePagesToItsProgramConfiguresMemoryAndRestarts) {
    struct Case {
        const char* chip;
        size_t memoryConfigs;
        size_t externalCode; // 0: no external object named
    };
    // Without a memory limit the box's memory set-up is left as it is. The external object is
    // declined, yet its size still sets the external pages.
    for (const Case& c : {Case{"K210L", 1, 0x9000}, Case{"K210Skip", 0, 0}}) {
        SCOPED_TRACE(c.chip);
        HostWindow window;
        Ice ice = Load(c.chip);
        ASSERT_EQ(ice->SetMainWnd(&window.target), S_OK);
        ASSERT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
        std::unique_ptr<C_IceTableList> list = Mapping(ice.get());
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(ice->SetMappingTableList(list.get()), S_OK);

        // Size code 0x13: the program ends at 0x13FFF, bank 2 offset 0xBFFF. Mapping word 0x0800.
        const std::string path = WriteObject(std::string(c.chip) + ".obj", 0x1800,
                                             {0x40, 0x12, 0x13, 0x44, 0, 0, 0, 0, 0x00, 0x08});
        std::string names = path;
        names.push_back('\0');
        if (c.externalCode != 0) {
            names += WriteObject(std::string(c.chip) + "-ext.obj", c.externalCode, {});
            names.push_back('\0');
        }
        names.push_back('\0');
        const size_t configs = Commands(0xC2).size();
        const size_t writes = SfrWrites().size();
        ASSERT_EQ(ice->PureDownloadFile(&window.target, names.c_str(), 3), S_OK);
        EXPECT_EQ(Commands(0xC2).size() - configs, c.memoryConfigs);
        // The restart sets the target's restart register.
        const std::vector<std::pair<int, int>> after = SfrWrites();
        EXPECT_NE(std::find(after.begin() + static_cast<std::ptrdiff_t>(writes), after.end(),
                            std::make_pair(0x92, 0xFF)),
                  after.end());
        // The external table is shown; 0x9000 bytes from the data base fill page 0 and 0x1000
        // bytes of page 1, no external program leaves every page unused.
        IIceTabBase* external = list->FindTableByAddress(0x10020000);
        ASSERT_NE(external, nullptr);
        EXPECT_EQ(external->IsShown(), 1);
        if (c.externalCode != 0) {
            EXPECT_EQ(window.texts.back(), "Are you sure to download external object file?");
            EXPECT_EQ(Entry(external, 0)->GetMemMap()->GetSize(), 0x8000);
            EXPECT_EQ(Entry(external, 0)->GetEnabled(), 1);
            EXPECT_EQ(Entry(external, 1)->GetMemMap()->GetSize(), 0x1000);
            EXPECT_EQ(Entry(external, 1)->GetEnabled(), 1);
            EXPECT_EQ(Entry(external, 2)->GetEnabled(), 0);
        } else {
            EXPECT_EQ(Entry(external, 0)->GetEnabled(), 0);
        }
        EXPECT_EQ(ice->CloseIce(), S_OK);
        if (c.memoryConfigs == 0) {
            continue;
        }
        // Before the download the chip's code size held pages 0-3; now the program's end does.
        IIceTabBase* memory = list->FindTableByAddress(0x10010000);
        ASSERT_NE(memory, nullptr);
        struct Page {
            int index;
            int size;
            int enabled;
        };
        for (const Page& page : {Page{0, 0x6F60, 1}, Page{1, 0x8000, 1}, Page{2, 0x4000, 1},
                                 Page{3, 0x8000, 0}, Page{127, 0x8000, 0}}) {
            ITableEntryBase* entry = Entry(memory, page.index);
            ASSERT_NE(entry, nullptr) << page.index;
            EXPECT_EQ(entry->GetMemMap()->GetSize(), page.size) << EntryName(entry);
            EXPECT_EQ(entry->GetEnabled(), page.enabled) << EntryName(entry);
        }
    }
}

TEST_F(HalcydHostMapping, AnExternalObjectIsReadBackFromTheDataSpaceOfTheHostsImage) {
    HostWindow window;
    window.yesTo = "Are you sure to download external object file?";
    Ice ice = Load("K210L");
    ASSERT_EQ(ice->SetMainWnd(&window.target), S_OK);
    ASSERT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
    std::unique_ptr<C_IceTableList> list = Mapping(ice.get());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(ice->SetMappingTableList(list.get()), S_OK);
    void* out = nullptr;
    ASSERT_EQ(ice->QueryInterface(kWIce2Interface, &out), S_OK);
    I_WIce2* second = static_cast<I_WIce2*>(out);

    // More than one 0x4000-byte piece of the external flash.
    std::string names = WriteObject("data-main.obj", 0x800, {0x40, 0x12, 0x13, 0x44});
    names.push_back('\0');
    names += WriteObject("data-ext.obj", 0x4800, {});
    names.push_back('\0');
    names.push_back('\0');
    ASSERT_EQ(ice->PureDownloadFile(&window.target, names.c_str(), 3), S_OK);
    ASSERT_EQ(window.texts.back(), window.yesTo);

    // The external code as WriteObject lays it out, at the data base and across the piece boundary;
    // the data base 0x400000 is bank 0x80 in the debugger's bank:offset form.
    const auto expected = [](int at) { return static_cast<uint8_t>(at * 3 + 1); };
    for (const int at : {0, 0x3FFE}) {
        const int32_t bank = (0x400000 + at) / 0x8000;
        const int32_t offset = 0x8000 | ((0x400000 + at) & 0x7FFF);
        uint8_t bytes[4] = {};
        int32_t count = sizeof bytes;
        ASSERT_EQ(ice->MemoryBlockRead(bank, offset, &count, bytes), S_OK);
        ASSERT_EQ(count, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(bytes[i], expected(at + i)) << at + i;
        }
        uint8_t byte = 0;
        ASSERT_EQ(second->MemoryRead(bank, offset, &byte, 0), S_OK);
        EXPECT_EQ(byte, expected(at));
    }
    EXPECT_EQ(ice->CloseIce(), S_OK);
}

// A register upload follows every break when the host holds an image, so a break notice is not
// instant: the host that sees the break and runs again at once must find the run over.
TEST_F(HalcydHostMapping, ARunRightAfterAStepsBreakIsNeverRefused) {
    HostWindow window;
    Ice ice = Load("K210L");
    ASSERT_EQ(ice->SetMainWnd(&window.target), S_OK);
    ASSERT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
    std::unique_ptr<C_IceTableList> list = Mapping(ice.get());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(ice->SetMappingTableList(list.get()), S_OK);
    void* out = nullptr;
    ASSERT_EQ(ice->QueryInterface(kWIce2Interface, &out), S_OK);
    I_WIce2* second = static_cast<I_WIce2*>(out);

    // Eight no-operations and a jump back to the first.
    uint8_t loop[] = {0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0x4C, 0x00, 0x10};
    int32_t count = sizeof loop;
    ASSERT_EQ(ice->MemoryBlockWrite(0, 0x1000, &count, loop), S_OK);
    ASSERT_EQ(ice->SetPC(0x1000, 0x1000), S_OK);
    int seen = 0;
    int refused = 0;
    for (int run = 0; run < 40; ++run) {
        ASSERT_EQ(second->StepIntoT(), S_OK);
        int32_t info = 0;
        for (int poll = 0; poll < 20000 && info != 0xF0; ++poll) {
            ASSERT_EQ(second->GetBreakInfo(&info), S_OK);
            if (info != 0xF0) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        seen += info == 0xF0 ? 1 : 0;
        refused += ice->Run(6, 0) != S_OK ? 1 : 0;
        ASSERT_EQ(ice->Stop(), S_OK);
    }
    EXPECT_EQ(seen, 40);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(ice->CloseIce(), S_OK);
}

TEST_F(HalcydHostMapping, ChipSetupDrivesTheVssPinLowThroughThePortRegisters) {
    HostWindow window;
    Ice ice = Load("K210L");
    void* out = nullptr;
    ASSERT_EQ(ice->QueryInterface(kWIceICPInterface, &out), S_OK);
    I_WIce_ICP* icp = static_cast<I_WIce_ICP*>(out);

    // No box: the write is refused and no text is given.
    char text[128] = "untouched";
    EXPECT_EQ(icp->SetupICPChip("K210L", text, sizeof(text)), E_FAIL);
    EXPECT_STREQ(text, "untouched");

    ASSERT_EQ(ice->SetMainWnd(&window.target), S_OK);
    ASSERT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
    const size_t before = SfrWrites().size();
    EXPECT_EQ(icp->SetupICPChip("K210L", text, sizeof(text)), S_OK);
    EXPECT_STREQ(text, "untouched");
    const std::vector<std::pair<int, int>> writes = SfrWrites();
    ASSERT_EQ(writes.size(), before + 2);
    // BP2R at 0xF88 and BP2D at 0xF89, as offsets into the SFR space at 0xF00.
    EXPECT_EQ(writes[before], std::make_pair(0x88, 0x00));
    EXPECT_EQ(writes[before + 1], std::make_pair(0x89, 0xF7));

    struct Case {
        const char* chip;
        const char* message;
        size_t writes;
    };
    const Case cases[] = {
        {"Ghost", "Cannot find chip information [Ghost].", 0},
        {"K210Bare", "Cannot find the VSS control port pin <Removed>.", 0},
        {"K210Named", "Cannot find the VSS control port pin PC.3.", 0},
        {"K210Lost", "Cannot find SFRInfo from chip name K210Lost.", 0},
        // Both registers are found before either is written: the port is never left half set.
        {"K210Half", "Cannot find the VSS control port BP2D.", 0},
    };
    for (const Case& c : cases) {
        const size_t start = SfrWrites().size();
        char message[128] = {};
        EXPECT_EQ(icp->SetupICPChip(c.chip, message, sizeof(message)), E_FAIL) << c.chip;
        EXPECT_STREQ(message, c.message);
        EXPECT_EQ(SfrWrites().size() - start, c.writes) << c.chip;
    }
    char kept[8] = "xxxxxxx";
    EXPECT_EQ(icp->SetupICPChip("Ghost", kept, 0), E_FAIL);
    EXPECT_STREQ(kept, "xxxxxxx");
    EXPECT_EQ(icp->SetupICPChip("Ghost", nullptr, 16), E_FAIL);
    EXPECT_EQ(icp->SetupICPChip(nullptr, kept, sizeof(kept)), E_FAIL);
    EXPECT_EQ(ice->CloseIce(), S_OK);
}

} // namespace
