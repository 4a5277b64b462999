// The K210 table list: its tables and placements, the SFR description it reads, its file.
#include "IceMap/C_IceMapFileK210.h"

#include "Common/ChipInfo/ChipInfoFixture.h"
#include "Common/FileIO/C_CUIniFile.h"
#include "IceMap/IceMappingBytes.h"
#include "IceTable/C_IceTabBase.h"
#include "IceTable/C_IceTableList.h"
#include "IceTable/IIceTabBase.h"
#include "IceTable/IMemMap.h"
#include "IceTable/ITableEntryBase.h"
#include "Platform/WholeFile.h"
#include "Platform/WinTypes.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// Each Category line ties a category word to a table word, and each SFR line under the body
// section gives a category word, a hexadecimal address and an access. The trailing h is optional:
// F11 is read as 0xF11 just as F8Ch is read as 0xF8C. ODD names a table that doesn't exist, which
// does no harm here because no SFR line uses it.
constexpr const char* kSfrText = "[SFRCategory]\n"
                                 "Category1={BANK, Bank}\n"
                                 "Category2={P0, Port}\n"
                                 "Category3={P1, Port}\n"
                                 "Category4={ODD, Nowhere}\n"
                                 "[Body]\n"
                                 "SFR1={BANK, F8Ch, R/W}\n"
                                 "SFR2={P0, F10h, W}\n"
                                 "SFR3={P1, F11, R}\n";

// The list leaves the builder through TakeList, so it outlives both the builder and the local ini
// object. An exception from Build passes straight through to the caller, which the bad-line test
// relies on.
std::unique_ptr<C_IceTableList> BuildWith(const std::string& text, const char* body = "Body") {
    C_CUIniFile sfr;
    sfr.LoadFromMemory(text);
    C_IceMapFileK210 builder("K210A", &sfr, body);
    builder.Build();
    return builder.TakeList();
}

IMemMap* MapOf(IIceTableList& list, const char* name) {
    ITableEntryBase* entry = list.FindEntryByName(name);
    return entry != nullptr ? entry->GetMemMap() : nullptr;
}

// The name must belong to an entry with a memory map, since MapOf may give null and the result is
// used unchecked. Subtracting the image start turns the entry's data pointer into an offset that
// can be compared between lists.
int64_t ImageOffset(IIceTableList& list, const char* name) {
    return MapOf(list, name)->GetDataPointer() - list.GetImage();
}

TEST(C_IceMapFileK210Test, FreshBuildHasItsTablesPagesAndRegistersInPlace) {
    auto list = BuildWith(kSfrText);
    ASSERT_EQ(list->GetTableCount(), 33);
    // 2176 pages of 0x8000 bytes make 0x4400000, and 0x10 bytes follow them. PC lies in that tail,
    // at 0x4400004.
    EXPECT_EQ(list->GetImageSize(), 0x4400010);
    EXPECT_EQ(list->FindTableByAddress(0x10010000)->GetCount(), 128);
    EXPECT_EQ(list->FindTableByAddress(0x10020000)->GetCount(), 2048);
    // One entry per page would give 128 + 2048 = 2176. Page 0 is split into several ranges, which
    // adds three, so page 127 is found at All Memory131 and not at 128.
    EXPECT_EQ(list->FindTableByAddress(0x10030000)->GetCount(), 2179);
    EXPECT_EQ(list->FindTableByAddress(0x20200000)->GetCount(), 512 + 32);
    EXPECT_EQ(list->FindTableByAddress(0x20210000)->GetCount(), 32 + 32 + 64);
    EXPECT_EQ(list->FindTableByAddress(0x20230000)->GetCount(), 128);
    EXPECT_EQ(list->FindTableByAddress(0x20220000)->GetCount(), 64 + 128);
    char name[41] = {};
    list->TableAt(32)->GetName(name);
    EXPECT_STREQ(name, "Watch3");
    EXPECT_EQ(list->TableAt(32)->GetType(), 6);
    EXPECT_EQ(list->TableAt(0)->IsShown(), 0);

    struct Placement {
        const char* name;
        int id, page, address, size;
        int64_t image;
    };
    // For the memory rows the image offset is page * 0x8000 plus the address within the page:
    // Memory128 is 127 * 0x8000 = 0x3F8000. Memory1 starts at 0x10A0 and its size 0x6F60 takes it
    // exactly to the end of page 0. Latch addresses need their own translation: KEY64_OUT_V and
    // KEY64R_EN share address 0x727 but land at 0xF27 and 0x27. Ids in the built-in tables count
    // from 1, so R511 is base + 512, while SFR ids count from 0.
    const Placement placements[] = {
        {"Memory1", 0x10010001, 0, 0x10A0, 0x6F60, 0x10A0},
        {"Memory2", 0x10010002, 1, 0x8000, 0x8000, 0x8000},
        {"Memory128", 0x10010080, 127, 0x8000, 0x8000, 0x3F8000},
        {"ExtMemory1", 0x10020001, 128, 0x8000, 0x8000, 0x400000},
        {"ExtMemory2048", 0x10020800, 2175, 0x8000, 0x8000, 0x43F8000},
        {"All Memory3", 0x10030003, 0, 0xF20, 0xC0, 0xF20},
        {"All Memory131", 0x10030083, 127, 0x8000, 0x8000, 0x3F8000},
        {"All Memory2179", 0x10030883, 2175, 0x8000, 0x8000, 0x43F8000},
        {"RAM\tfor storage @ deep power down", 0x10000002, 0, 0xF00, 0x20, 0xF00},
        {"PC", 0x20000005, 0, 0x1000004, 2, 0x4400004},
        {"R511", 0x20200200, 0, 511, 1, 511},
        {"DPD_R31", 0x20200220, 0, 0xF1F, 1, 0xF1F},
        {"TG9", 0x20210009, 0, 0x701, 1, 0xF01},
        {"OUT32", 0x20210040, 0, 0x705, 1, 0xF05},
        {"KEY64_OUT_V", 0x20230080, 0, 0x727, 1, 0xF27},
        {"KEY64R_EN", 0x202200C0, 0, 0x727, 1, 0x27},
        {"BANK", 0x20010000, 0, 0xF8C, 1, 0xF8C},
        {"P1", 0x20020001, 0, 0xF11, 1, 0xF11},
    };
    for (const Placement& p : placements) {
        ITableEntryBase* entry = list->FindEntryByName(p.name);
        // Stops the test before a missing entry is dereferenced below.
        ASSERT_NE(entry, nullptr) << p.name;
        EXPECT_EQ(entry->GetId(), p.id) << p.name;
        IMemMap* map = entry->GetMemMap();
        EXPECT_EQ(map->GetPage(), p.page) << p.name;
        EXPECT_EQ(map->GetAddress(), p.address) << p.name;
        EXPECT_EQ(map->GetSize(), p.size) << p.name;
        EXPECT_EQ(ImageOffset(*list, p.name), p.image) << p.name;
    }
    // Eight TG bits share a byte, lowest number in bit 0. TG9 opens the second byte, 0x701, with
    // shift 0, and TG16 closes it with shift 7.
    EXPECT_EQ(MapOf(*list, "TG9")->GetShift(), 0);
    EXPECT_EQ(MapOf(*list, "TG16")->GetShift(), 7);
    ITableEntryBase* bank = list->FindEntryByName("BANK");
    // The access text becomes a number: R/W gives 1, W gives 3 and R gives 0, as BANK, P0 and P1
    // show.
    EXPECT_EQ(bank->GetAccess(), 1);
    EXPECT_EQ(bank->GetAddress(), 0xF8C);
    // The offset is the low byte of the address, 0x8C out of 0xF8C.
    EXPECT_EQ(MapOf(*list, "BANK")->GetOffset(), 0x8C);
    EXPECT_EQ(list->FindEntryByName("P0")->GetAccess(), 3);
    EXPECT_EQ(list->FindEntryByName("P1")->GetAccess(), 0);
}

TEST(C_IceMapFileK210Test, KeysComposeTheirInputAndOutputLatches) {
    auto list = BuildWith(kSfrText);
    ITableEntryBase* key = list->FindEntryByName("KEY10");
    ASSERT_NE(key, nullptr);
    // The keys follow 32 TG and 32 OUT entries in the same table, so key n has the id base + 0x40
    // + n.
    EXPECT_EQ(key->GetId(), 0x20210040 + 10);
    uint8_t* image = list->GetImage();
    image[0xF11] = 0x02; // KEY10_IN_V: latch byte 0x711, bit 1
    EXPECT_EQ(key->GetValue(), 1u);
    image[0xF21] = 0x02; // KEY10_OUT_V
    // The input latch supplies bit 0 of the key's value and the output latch bit 1, so both set
    // read as 1 + 2 = 3. The input entry on its own still reads 1.
    EXPECT_EQ(key->GetValue(), 3u);
    EXPECT_EQ(list->FindEntryByName("KEY10_IN_V")->GetValue(), 1u);
}

TEST(C_IceMapFileK210Test, ListReadsBackToTheSameTablesAndSavesToTheSameBytes) {
    C_CUIniFile sfr;
    sfr.LoadFromMemory(kSfrText);
    C_IceMapFileK210 builder("K210A", &sfr, "Body");
    // Build reports success with 1, whereas Save reports success with 0 and failure with 1.
    EXPECT_EQ(builder.Build(), 1);
    const std::vector<uint8_t> bytes = builder.SaveToBytes();
    auto read = C_IceTableList::Read(bytes);
    EXPECT_EQ(read->GetTableCount(), 33);
    EXPECT_EQ(read->Save(), bytes);
    // Saving over a buffer that held something longer leaves none of it behind.
    std::vector<uint8_t> reused(bytes.size() + 4096, 0xA5);
    read->SaveTo(reused);
    EXPECT_EQ(reused, bytes);
    // Offsets are checked again on the list that was read, because its entries must point into its
    // own image and not merely carry the right numbers.
    EXPECT_EQ(ImageOffset(*read, "ExtMemory2048"), 0x43F8000);
    EXPECT_EQ(ImageOffset(*read, "DPD_R0"), 0xF00);

    testsupport::TempDir dir;
    const std::string path = (dir.Path() / "sfr.dat").string();
    EXPECT_EQ(builder.Save(path.c_str()), 0);
    std::string content;
    ASSERT_EQ(platform::ReadWholeFile(path, content), platform::ReadStatus::Ok);
    EXPECT_EQ(std::vector<uint8_t>(content.begin(), content.end()), bytes);
    // Save doesn't create a missing folder; it returns 1.
    EXPECT_EQ(builder.Save((dir.Path() / "missing" / "sfr.dat").c_str()), 1);
    // A builder that was never built has no list, and Save still returns 0 for it.
    EXPECT_EQ(C_IceMapFileK210("K210A").Save(path.c_str()), 0);
    // Through the one output open: a hard link at the name is neither cut nor filled.
    const std::string victim = dir.Write("victim.txt", "keep me");
    const std::string linked = (dir.Path() / "linked.dat").string();
    ASSERT_EQ(::link(victim.c_str(), linked.c_str()), 0);
    EXPECT_EQ(builder.Save(linked.c_str()), 1);
    // Both names refer to one file, so reading through the first name shows whether the save
    // touched the shared content.
    EXPECT_EQ(testsupport::ReadAll(victim), "keep me");
}

TEST(C_IceMapFileK210Test, BadSfrLinesStopTheBuildWithTheirMessage) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Each line has a single fault, so the message tells which check caught it. EFFh and 1000h lie
    // just outside F00h to FFFh, h has no digits, and FGh has a digit that isn't hexadecimal. NONE
    // has no category line at all, while ODD has one whose table can't be found, hence the
    // different wording. The messages quote the line without the spaces after its commas.
    const Case cases[] = {
        {"SFR1={BANK, EFFh, R/W}",
         "Error parsing ChipSFR.cfg to obtain address. [Body] SFR1={BANK,EFFh,R/W}. "
         "Please check its content!"},
        {"SFR1={BANK, 1000h, R/W}",
         "Error parsing ChipSFR.cfg to obtain address. [Body] SFR1={BANK,1000h,R/W}. "
         "Please check its content!"},
        {"SFR1={BANK, h, R/W}", "Error parsing ChipSFR.cfg to obtain address. [Body] SFR1={BANK,h,R/W}. "
                                "Please check its content!"},
        {"SFR1={BANK, FGh, R/W}", "Error parsing ChipSFR.cfg to obtain address. [Body] SFR1={BANK,FGh,R/W}. "
                                  "Please check its content!"},
        {"SFR1={NONE, F80h, R/W}",
         "Error parsing ChipSFR.cfg to obtain SFR's category. [Body] SFR1={NONE,F80h,R/W}. "
         "Please check its content!"},
        {"SFR1={ODD, F80h, R/W}", "Category name cannot be found:Nowhere!. [Body] SFR1={ODD,F80h,R/W}. "
                                  "Please check its content!"},
    };
    for (const Case& c : cases) {
        const std::string text =
            std::string("[SFRCategory]\nCategory1={BANK, Bank}\nCategory2={ODD, Nowhere}\n[Body]\n") +
            c.line + "\n";
        try {
            BuildWith(text);
            // Reached only when no exception came. The failure is recorded and the loop goes on to
            // the next case.
            ADD_FAILURE() << c.line << " was built";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

// Numbering goes by the exact spelling of the table word, though the table itself is found
// regardless of case. P0 and P1 in kSfrText both say Port, so P1 gets base + 1; here Timer and
// TIMER reach one table but each start at 0. Ids can therefore repeat within a table, and the name
// tells such entries apart.
TEST(C_IceMapFileK210Test, EachCategoryNumbersItsRegistersFromTheTableBase) {
    auto list =
        BuildWith("[SFRCategory]\nCategory1={T0, Timer}\nCategory2={T1, TIMER}\nCategory3={SC, SysCfg}\n"
                  "[Body]\nSFR1={T0, F20h, R/W}\nSFR2={SC, F21h, R/W}\nSFR3={T1, F22H, R/W}\nSFR4={bad}\n"
                  "SFR5={T0, F23h, R/W}\n");
    EXPECT_EQ(list->FindEntryByName("T0")->GetId(), 0x20040000);
    // Category words count apart even when they name one table.
    EXPECT_EQ(list->FindEntryByName("T1")->GetId(), 0x20040000);
    EXPECT_EQ(list->FindEntryByName("SC")->GetId(), 0x201A0000);
    // The two entries are T0 and T1. SFR5, which comes after the malformed SFR4, adds no third
    // one.
    EXPECT_EQ(list->FindTableByAddress(0x20040000)->GetCount(), 2);
    EXPECT_EQ(list->FindEntryByName("T1")->GetAddress(), 0xF22);

    // No description at all: the tables are there, without SFRs.
    auto empty = BuildWith("", "Body");
    EXPECT_EQ(empty->GetTableCount(), 33);
    EXPECT_EQ(empty->FindTableByAddress(0x20010000)->GetCount(), 0);
}

class C_IceMapFileK210ModuleTest : public ChipInfoFixture {};

TEST_F(C_IceMapFileK210ModuleTest, SfrDescriptionComesFromBesideTheLibraryThroughTheChipsItem) {
    UseModuleFolder(Vantry::None);
    WriteInModule("ChipProperty.cfg", "[K210A]\nGeneralMainBodyName=Body\n");
    WriteInModule("ChipSFR.cfg", kSfrText);
    // With no ini object or body name passed in, the builder takes the body name from the chip's
    // section in ChipProperty.cfg and the registers from that section of ChipSFR.cfg.
    C_IceMapFileK210 builder("K210A");
    builder.Build();
    ASSERT_NE(builder.GetList(), nullptr);
    EXPECT_EQ(builder.GetList()->FindEntryByName("BANK")->GetId(), 0x20010000);
}

} // namespace

namespace {

// Points the temporary folder somewhere else for one test.
class ScopedTempDirectory {
public:
    // The old value is copied before the change, because the pointer from getenv need not stay
    // valid after setenv. The variable belongs to the whole process, so it has to be put back
    // before other tests run.
    explicit ScopedTempDirectory(const std::string& path) {
        if (const char* old = std::getenv("TMPDIR")) {
            m_old = old;
        }
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~ScopedTempDirectory() {
        // Empty stands for no earlier value, and the variable is then removed instead of being set
        // to an empty string.
        if (m_old.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", m_old.c_str(), 1);
        }
    }

private:
    std::string m_old;
};

class IceMappingBytesTest : public ChipInfoFixture {
protected:
    // K210A leads to the good body and K210B to one whose address, 1F8Ch, is out of range. The Bad
    // section shares the category lines at the top of kSfrText, so the address is its only fault.
    // The tmp folder starts out empty, which lets the tests detect files left behind.
    void SetUp() override {
        UseModuleFolder(Vantry::None);
        WriteInModule("ChipProperty.cfg",
                      "[K210A]\nGeneralMainBodyName=Body\n[K210B]\nGeneralMainBodyName=Bad\n");
        WriteInModule("ChipSFR.cfg", std::string(kSfrText) + "[Bad]\nSFR1={BANK, 1F8Ch, R/W}\n");
        std::filesystem::create_directories(m_dir.Path() / "tmp");
    }
    std::string Temp() const { return (m_dir.Path() / "tmp").string(); }
};

TEST_F(IceMappingBytesTest, ListComesThroughAPrivateFileThatGoesAfterwards) {
    ScopedTempDirectory temp(Temp());
    std::vector<uint8_t> bytes;
    ASSERT_EQ(BuildIceMappingBytes("K210A", bytes), 0);
    auto list = C_IceTableList::Read(bytes);
    EXPECT_EQ(list->FindEntryByName("BANK")->GetId(), 0x20010000);
    EXPECT_TRUE(std::filesystem::is_empty(Temp()));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(IceMappingBytesTest, WithoutATemporaryFileTheListWithoutSfrsIsHandedOut) {
    // This folder is never created, so no temporary file can be made in it.
    ScopedTempDirectory temp(Temp() + "/missing");
    std::vector<uint8_t> bytes;
    // The call still succeeds with 0; the message box is the only sign that the registers are
    // absent.
    ASSERT_EQ(BuildIceMappingBytes("K210A", bytes), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Load SFR information fail!");
    auto list = C_IceTableList::Read(bytes);
    EXPECT_EQ(list->GetTableCount(), 33);
    EXPECT_EQ(list->FindEntryByName("BANK"), nullptr);
}

TEST_F(IceMappingBytesTest, BadDescriptionIsShownAndNothingIsHandedOut) {
    ScopedTempDirectory temp(Temp());
    // Filled beforehand so that the emptiness check proves the failing call clears the caller's
    // buffer.
    std::vector<uint8_t> bytes = {1, 2, 3};
    EXPECT_EQ(BuildIceMappingBytes("K210B", bytes), E_FAIL);
    EXPECT_TRUE(bytes.empty());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Error parsing ChipSFR.cfg to obtain address. [Bad] SFR1={BANK,1F8Ch,R/W}. "
                               "Please check its content!");
    // The failing path must leave no temporary file either.
    EXPECT_TRUE(std::filesystem::is_empty(Temp()));
}

} // namespace
