// The shipped chip-information library on its shipped data: the loaders, the pin-allocation
// checker and the VSS control setup reach the K210 chips through it, as an installed program does.
#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/ChipInfo/ChipInfoFixture.h"
#include "Common/ChipInfo/I_ChipHwDescription.h"
#include "Common/ChipInfo/I_VantryObject.h"
#include "Common/ChipInfo/I_VantryService.h"
#include "Common/ChipInfo/VantryApi.h"
#include "Common/FileIO/C_CUIniFile.h"
#include "Components/ShippedModuleFolder.h"
#include "Platform/WinTypes.h"
#include "Special/HWConfigMgr/CK210PeripheralAlloc.h"
#include "Special/HWConfigMgr/IHostHwConfig.h"
#include "Special/HWConfigMgr/ISfrRegisterWriter.h"
#include "Special/HWConfigMgr/VssControlSetup.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Stands in for the stored host settings: the test fills config directly, and the code under test
// reads it through Get.
class FakeHost final : public IHostHwConfig {
public:
    sHostHwConfig Get() override { return config; }
    void Set(const sHostHwConfig& value) override { config = value; }
    sHostHwConfig config;
};

// Keeps each register write in call order and reports success with 0, so a test can compare
// addresses, values and their sequence.
class RecordingWriter final : public ISfrRegisterWriter {
public:
    int WriteRegister(int address, uint8_t value) override {
        writes.emplace_back(address, value);
        return 0;
    }
    std::vector<std::pair<int, int>> writes;
};

// Loads the product library from a module folder that holds the shipped data, and keeps its two
// entry points: m_get, which answers by code, and m_create, which makes a new object.
class VantryProductTest : public ChipInfoFixture {
protected:
    void SetUp() override {
        // The folder is chosen first, because Module() and InModule() below build their paths from
        // it.
        UseModuleFolder(Vantry::None);
        components::CopyShippedData(Module());
        std::filesystem::copy_file(FLASHPRESS_VANTRY_PRODUCT, InModule("Vantry.so"));
        m_library = ::dlopen(InModule("Vantry.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << ::dlerror();
        m_get = reinterpret_cast<VantryGetServiceInstance>(::dlsym(m_library, kVantryGetServiceInstance));
        m_create = reinterpret_cast<VantryCreateServiceInstance>(::dlsym(m_library, kVantryCreateServiceInstance));
        ASSERT_NE(m_get, nullptr);
        ASSERT_NE(m_create, nullptr);
    }
    void TearDown() override {
        if (m_library != nullptr) {
            ::dlclose(m_library);
        }
    }
    // Asks m_get for one code and returns null when it refuses. An empty first text is passed on
    // as null. The answer arrives as void*, so T must be the very type that the code stands for; a
    // wrong one would compile and misread the object.
    template <typename T>
    T* Ask(int code, const std::string& a, const char* b = nullptr) {
        void* out = nullptr;
        return m_get(code, a.empty() ? nullptr : a.c_str(), b, &out) != 0 ? static_cast<T*>(out) : nullptr;
    }

    void* m_library = nullptr;
    VantryGetServiceInstance m_get = nullptr;
    VantryCreateServiceInstance m_create = nullptr;
};

TEST_F(VantryProductTest, PinCheckerLoadsAK210ChipAndNamesConflictingRoles) {
    CK210PeripheralAlloc alloc;
    ASSERT_EQ(alloc.Load("K210L"), 1);
    EXPECT_EQ(alloc.GetUartPairTexts(), (std::vector<std::string>{"Tx:BP3.0 Rx:BP3.1", "Tx:BP3.2 Rx:BP3.3"}));

    FakeHost host;
    host.config.simEnabled = 1;
    // The pins are given as BP1.1 and then BP1.0, but the report below lists BP1.0 first, so its
    // order does not follow the configuration.
    host.config.ioExpanderCs = {{1, 1}, {1, 0}};
    host.config.ioExpanderCsEnabled = 1;
    host.config.vssControlEnabled = 1;
    alloc.LoadHostConfig(host);
    // 0 means that conflicts were found; the texts then come from GetConflictText, one per line
    // with no newline after the last.
    EXPECT_EQ(alloc.FindConflicts(), 0);
    EXPECT_EQ(alloc.GetConflictText(), "IOExpander CS pin conflict with SIM pin(BP1.0)\n"
                                       "IOExpander CS pin conflict with SIM pin(BP1.1)");

    // A chip of the database without pins (a gang chip) has no description.
    CK210PeripheralAlloc gang;
    EXPECT_EQ(gang.Load("K243S16"), 0);
}

TEST_F(VantryProductTest, VssControlPinIsDrivenThroughTheShippedPortRegisters) {
    RecordingWriter writer;
    char message[96] = "untouched";
    EXPECT_EQ(SetupVssControlPin("K210L", writer, message, sizeof(message)), 0);
    // The order of the writes is part of the check. 0xF7 is 1111 0111 in binary, so bit 3 alone is
    // 0, and 0xF89 is the address that ChipSFR.cfg gives for BP2D.
    EXPECT_EQ(writer.writes, (std::vector<std::pair<int, int>>{{0xF88, 0}, {0xF89, 0xF7}}));
    // Success must leave the caller's message buffer alone; it is filled on failure.
    EXPECT_STREQ(message, "untouched");

    RecordingWriter none;
    EXPECT_EQ(SetupVssControlPin("K243S16", none, message, sizeof(message)), E_FAIL);
    EXPECT_STREQ(message, "Cannot find chip information [K243S16].");
    // The chip lookup comes before the hardware access, so an unknown chip causes no register
    // write.
    EXPECT_TRUE(none.writes.empty());
}

TEST_F(VantryProductTest, EveryChipOfTheIcpSeriesHasAHardwareDescription) {
    C_CUIniFile database(InModule("ChipProperty.cfg").c_str());
    ASSERT_TRUE(database.Load());
    size_t chips = 0;
    for (const std::string& series : {std::string("K210 Series")}) {
        C_ItemProperty item(&database, series.c_str());
        const char* list = item.GetString("AvailableChips");
        // This must stop the test, since building a std::string from a null pointer is undefined.
        ASSERT_NE(list, nullptr) << series;
        std::string names = list;
        for (char& c : names) {
            // Braces and commas become blanks, so a list like "{A,B}" turns into " A B " and the
            // stream below splits it into names.
            c = (c == '{' || c == '}' || c == ',') ? ' ' : c;
        }
        std::istringstream words(names);
        for (std::string chip; words >> chip; ++chips) {
            EXPECT_NE(Ask<I_ChipHwDescription>(kVantryHwDescription, chip), nullptr) << chip;
            I_VantryObject* info = Ask<I_VantryObject>(kVantryChipInfo, InModule("Vantry.cfg"));
            ASSERT_NE(info, nullptr);
            I_VantryObject* object = info->GetChip(chip.c_str());
            ASSERT_NE(object, nullptr) << chip;
            uint32_t codeSize = 0;
            EXPECT_NE(object->Query(6, &codeSize), 0) << chip;
            // The caller releases an object obtained from GetChip; what Ask returns is not
            // released in these tests.
            object->Release();
        }
    }
    // Without this, an empty chip list would pass, because the loop body would never run.
    EXPECT_GT(chips, 0u);
}

TEST_F(VantryProductTest, EachCodeAnswersFromTheFilesItIsGiven) {
    const std::string database = InModule("ChipProperty.cfg");
    auto* chip = Ask<C_ItemProperty>(kVantryChipItem, database, "K210L");
    ASSERT_NE(chip, nullptr);
    EXPECT_STREQ(chip->GetString("GeneralMainBodyName"), "MAINBODY_K210L");
    EXPECT_EQ(Ask<C_ItemProperty>(kVantryChipItem, database, "Ghost"), nullptr);
    EXPECT_EQ(Ask<C_ItemProperty>(kVantryChipItem, InModule("Missing.cfg"), "K210L"), nullptr);
    // The pointers are compared, not the contents: a repeated question must return the same item.
    EXPECT_EQ(Ask<C_ItemProperty>(kVantryChipItem, database, "K210L"), chip) << "one item per file and chip";

    auto* service = Ask<I_VantryService>(kVantryService, "");
    ASSERT_NE(service, nullptr);
    // By main body: the chip whose "GeneralMainBodyName" it is.
    EXPECT_EQ(service->GetChipByBodyName("MAINBODY_K210L"), chip);
    EXPECT_EQ(service->GetChipByBodyName("MAINBODY_NONE"), nullptr);

    auto* sfr = Ask<C_ItemProperty>(kVantrySfrItem, InModule("ChipSFR.cfg"), "MAINBODY_K210L");
    ASSERT_NE(sfr, nullptr);
    // GetIntEx reports through ok whether the value was found, which the returned number alone
    // could not tell.
    int ok = 0;
    EXPECT_EQ(sfr->GetIntEx("BP2D", &ok), 0xF89);
    EXPECT_EQ(ok, 1);

    auto* ini = Ask<C_CUIniFile>(kVantryIniFile, database);
    ASSERT_NE(ini, nullptr);
    EXPECT_GE(ini->FindSection("K210L"), 0);
    EXPECT_EQ(Ask<C_CUIniFile>(kVantryIniFile, InModule("Missing.cfg")), nullptr);
    EXPECT_EQ(Ask<void>(7, database), nullptr) << "an unknown code";

    void* out = nullptr;
    // A wrong version number is refused with 0, before the call with kVantryVersion is expected to
    // succeed.
    EXPECT_EQ(m_create(2, &out), 0);
    ASSERT_NE(m_create(kVantryVersion, &out), 0);
    auto* made = static_cast<I_VantryObject*>(out);
    uint32_t value = 0;
    EXPECT_EQ(made->Query(6, &value), 0) << "the folder's object has no items of its own";
    EXPECT_NE(made->SetConfigPath(InModule("Vantry.cfg").c_str()), 0);
    // A refused path leaves the earlier one in force: GetChip below still finds K210L.
    EXPECT_EQ(made->SetConfigPath(InModule("Missing.cfg").c_str()), 0);
    I_VantryObject* k210 = made->GetChip("K210L");
    ASSERT_NE(k210, nullptr);
    EXPECT_NE(k210->Query(6, &value), 0);
    // 0x11000 is 69632 bytes, or 68 KiB.
    EXPECT_EQ(value, 0x11000u);
    EXPECT_EQ(made->GetChip("K243S16"), nullptr);
    k210->Release();
    made->Release();
}

// What a hand-edited hardware file may hold: readable ranges count, the others are left out.
TEST_F(VantryProductTest, UnreadablePinRangesAreLeftOut) {
    // Replaces the shipped file before the first hardware question. An entry reads
    // port.first-last/kind/description, with '|' between entries. Four of the eight Gpio entries
    // are dropped: port 9 is out of range, 2.7-2 runs backwards, 3.0-9 goes past bit 7, and "x" is
    // no pin at all. Blanks around " 5.5 /2" do no harm. The Spi entry is lost because its kind,
    // "z", is not a number.
    WriteInModule("ChipHw.cfg", "[Edited]\n"
                                "Gpio=0.0-7|1.3|9.0|2.7-2|3.0-9|x|4.1-2/7/LED| 5.5 /2\n"
                                "Spi=0.0-3/z\n");
    auto* hardware = Ask<I_ChipHwDescription>(kVantryHwDescription, "Edited");
    ASSERT_NE(hardware, nullptr);
    const sChipPinRange* ranges = nullptr;
    // The count is asserted because the loop below indexes four ranges.
    ASSERT_EQ(hardware->GetPinRanges(I_ChipHwDescription::kGroupGpio, &ranges), 4);
    struct Expected {
        int port, first, last, kind;
        const char* description;
    };
    // A single bit such as 1.3 has equal first and last bits. A missing kind becomes 0, and a
    // missing description an empty text, not null.
    const Expected expected[] = {{0, 0, 7, 0, ""}, {1, 3, 3, 0, ""}, {4, 1, 2, 7, "LED"}, {5, 5, 5, 2, ""}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ranges[i].port, expected[i].port);
        EXPECT_EQ(ranges[i].firstBit, expected[i].first);
        EXPECT_EQ(ranges[i].lastBit, expected[i].last);
        EXPECT_EQ(ranges[i].kind, expected[i].kind);
        EXPECT_STREQ(ranges[i].description, expected[i].description);
    }
    EXPECT_EQ(hardware->GetPinRanges(I_ChipHwDescription::kGroupSpi, &ranges), 0);
}

} // namespace
