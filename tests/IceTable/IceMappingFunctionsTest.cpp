// Trimming the program pages of a host's list and placing its I/O items from "ICEIOMap.ini".
#include "IceMap/IceMappingFunctions.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/FileIO/C_CUIniFile.h"
#include "IceMap/C_IceMapFileK210.h"
#include "IceTable/C_IceTableList.h"
#include "IceTable/IIceTabBase.h"
#include "IceTable/IMemMap.h"
#include "IceTable/ITableEntryBase.h"
#include "Platform/WinTypes.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// One built list for the suite: building it takes a while under the sanitizers.
class IceMappingFunctionsTest : public ::testing::Test {
protected:
    // The built list is kept as bytes, and every test reads its own copy from them, so no test
    // sees the changes of another.
    static void SetUpTestSuite() {
        C_CUIniFile sfr;
        sfr.LoadFromMemory("[SFRCategory]\nCategory1={BANK, Bank}\n[Body]\nSFR1={BANK, F8Ch, R/W}\n");
        C_IceMapFileK210 builder("K210A", &sfr, "Body");
        builder.Build();
        s_bytes = builder.SaveToBytes();
    }
    static void TearDownTestSuite() { s_bytes.clear(); }

    // Replaces the current list with a fresh one. Tests that loop over cases call it again to drop
    // the changes of the case before.
    void SetUp() override { m_list = C_IceTableList::Read(s_bytes); }

    // (map size, enabled) of the entry of the table.
    std::pair<int, int> Page(uint32_t table, int index) {
        IIceTabBase* pages = m_list->FindTableByAddress(table);
        ITableEntryBase* entry = pages->GetAt(pages->FindIndex(index));
        return {entry->GetMemMap()->GetSize(), entry->GetEnabled()};
    }
    int Shown(uint32_t table) { return m_list->FindTableByAddress(table)->IsShown(); }
    ITableEntryBase* Entry(const char* name) { return m_list->FindEntryByName(name); }

    static std::vector<uint8_t> s_bytes;
    std::unique_ptr<C_IceTableList> m_list;
    // Stands in for the program folder. It starts without "ICEIOMap.ini", so a test without a
    // Write runs with no mapping file.
    testsupport::TempDir m_dir;
};

std::vector<uint8_t> IceMappingFunctionsTest::s_bytes;

TEST_F(IceMappingFunctionsTest, InternalProgramPagesFollowTheLastAddress) {
    struct Case {
        uint32_t last;
        std::vector<std::pair<int, std::pair<int, int>>> pages; // index -> (size, enabled)
    };
    // The program starts at 0x10A0, so page 0 is 0x8000 - 0x10A0 = 0x6F60 bytes when whole. In
    // 0x3811F the bank is 3 and the address 0x811F, which gives bank 3 a size of 0x811F - 0x8000 +
    // 1 = 0x120. Pages past the last address are disabled but keep their size.
    const Case cases[] = {
        // Within the first page: its size counts from the program base.
        {0x10A0 + 0x1FF, {{0, {0x200, 1}}, {1, {0x8000, 0}}, {127, {0x8000, 0}}}},
        // Into bank 3: the banks before it whole, bank 3 up to the address.
        {0x3811F, {{0, {0x6F60, 1}}, {1, {0x8000, 1}}, {2, {0x8000, 1}}, {3, {0x120, 1}}, {4, {0x8000, 0}}}},
        // Bank 127, the last page.
        {0x7F8001, {{0, {0x6F60, 1}}, {126, {0x8000, 1}}, {127, {2, 1}}}},
        // A page number past the last page stays on it.
        {0xFF8001, {{0, {0x6F60, 1}}, {127, {2, 1}}}},
    };
    for (const Case& c : cases) {
        // Trimming changes sizes and enabled states in the list itself, so each case needs an
        // untrimmed one.
        SetUp();
        ASSERT_EQ(SetIceMappingIntProgram(m_list.get(), c.last), 0);
        for (const auto& [index, expected] : c.pages) {
            EXPECT_EQ(Page(0x10010000, index), expected)
                << std::hex << c.last << " page " << std::dec << index;
        }
    }
    // A missing list and a list without the program table both fail.
    EXPECT_EQ(SetIceMappingIntProgram(nullptr, 0x1000), E_FAIL);
    C_IceTableList empty;
    EXPECT_EQ(SetIceMappingIntProgram(&empty, 0x1000), E_FAIL);
}

TEST_F(IceMappingFunctionsTest, ExternalProgramPagesFollowTheBankedLastAddress) {
    // Hidden first, so that the 1 below can come from nothing but the call.
    m_list->FindTableByAddress(0x10020000)->SetShown(0);
    // External pages start at bank 0x80: bank 0x82 is page 2, and its size is 0x8010 - 0x8000 + 1
    // = 0x11.
    ASSERT_EQ(SetIceMappingExtProgram(m_list.get(), 0x828010), 0);
    EXPECT_EQ(Shown(0x10020000), 1);
    EXPECT_EQ(Page(0x10020000, 0), std::make_pair(0x8000, 1));
    EXPECT_EQ(Page(0x10020000, 1), std::make_pair(0x8000, 1));
    EXPECT_EQ(Page(0x10020000, 2), std::make_pair(0x11, 1));
    EXPECT_EQ(Page(0x10020000, 3), std::make_pair(0x8000, 0));
    EXPECT_EQ(Page(0x10020000, 2047), std::make_pair(0x8000, 0));

    // Below the first external bank nothing is enabled; past the last bank all pages are.
    ASSERT_EQ(SetIceMappingExtProgram(m_list.get(), 0x100000), 0);
    EXPECT_EQ(Page(0x10020000, 0).second, 0);
    // Bank 0xFFF would be page 3967, beyond the last page, 2047.
    ASSERT_EQ(SetIceMappingExtProgram(m_list.get(), 0xFFF8001), 0);
    EXPECT_EQ(Page(0x10020000, 2047).second, 1);
    EXPECT_EQ(SetIceMappingExtProgram(nullptr, 0), E_FAIL);
}

TEST_F(IceMappingFunctionsTest, HandedBackListsAreTrimmedAndTheirImageExtentKept) {
    for (bool skip : {false, true}) {
        SetUp();
        // Tells a table the call shows from one it leaves alone: with skip set it stays hidden and
        // its first page keeps 0xF00 bytes.
        m_list->FindTableByAddress(0x10000000)->SetShown(0);
        int extent = 0;
        ASSERT_EQ(PrepareMappingTableList(m_list.get(), 0x800, skip, 0x3811F, &extent), 0);
        EXPECT_EQ(extent, 0x4400010);
        EXPECT_EQ(Shown(0x10000000), skip ? 0 : 1);
        EXPECT_EQ(Page(0x10000000, 0).first, skip ? 0xF00 : 0x800);
        // The program pages are trimmed with and without skip.
        EXPECT_EQ(Page(0x10010000, 3), std::make_pair(0x120, 1));
        EXPECT_EQ(Shown(0x10020000), 0);
        EXPECT_EQ(Shown(0x10030000), skip ? 1 : 0);
    }
    // The 7 proves that a failing call still writes the extent, as 0.
    int extent = 7;
    EXPECT_EQ(PrepareMappingTableList(nullptr, 0x800, false, 0, &extent), E_FAIL);
    EXPECT_EQ(extent, 0);
    C_IceTableList imageless;
    EXPECT_EQ(PrepareMappingTableList(&imageless, 0x800, false, 0, &extent), E_FAIL);
}

TEST(IceMappingAddressTest, BankedAddressesTurnLinearOnlyAboveTheCommonBank) {
    EXPECT_EQ(ToLinearAddress(0x00001234), 0x1234u);
    // With bit 15 set the bank counts in steps of 0x8000: 3 << 15 is 0x18000, plus 0x1234 gives
    // 0x19234.
    EXPECT_EQ(ToLinearAddress(0x00039234), 0x19234u);
    // Below 0x8000 the bank is dropped, since that half is common to all banks.
    EXPECT_EQ(ToLinearAddress(0x00030234), 0x234u);
    // The top byte 0xF0 does not belong to the bank and falls away.
    EXPECT_EQ(ToLinearAddress(0xF0FF8000), 0xFF << 15 | 0x0u);
}

TEST_F(IceMappingFunctionsTest, IoMappingPlacesTheNamedItemsAndDisablesTheRest) {
    // The lines mix good entries with one fault each: no number, an address equal to the image
    // size, a missing bit, a bit past 7 and an address before the block.
    m_dir.Write("ICEIOMap.ini", "[IO Mapping]\n"
                                "R5=0x100\n"
                                "R6=nothing\n"
                                "R7=0x4400010\n"
                                "TG1=0xF10\n"
                                "TG2=0xF10,3\n"
                                "TG3=0xF10,8\n"
                                "TG4=0x10,1\n"
                                "TG3F_EN=0x30,2\n"
                                "KEY1_IN=0xF20,1\n"
                                "KEY1_OUT=0xF21,1\n"
                                "KEY2_OUT=0xF21, 4\n"
                                "KEY3_IN=0xF20,2\n");
    const std::string folder = m_dir.Path().string();
    // The cast gives the null its pointer type. Without a chip the mapping file alone decides.
    ASSERT_EQ(ApplyIoMapping(static_cast<C_ItemProperty*>(nullptr), m_list.get(), folder.c_str(),
                             m_list->GetImageSize()),
              0);
    EXPECT_EQ(Shown(0x20200000), 1);
    EXPECT_EQ(Shown(0x20210000), 1);
    EXPECT_EQ(Shown(0x20220000), 1);

    ITableEntryBase* r5 = Entry("R5");
    EXPECT_EQ(r5->GetEnabled(), 1);
    // An R item takes the number both as its address and as its place in the image.
    EXPECT_EQ(r5->GetAddress(), 0x100);
    EXPECT_EQ(r5->GetMemMap()->GetDataPointer(), m_list->GetImage() + 0x100);
    EXPECT_EQ(Entry("R6")->GetEnabled(), 0);
    EXPECT_EQ(Entry("R7")->GetEnabled(), 0); // its map would leave the image
    EXPECT_EQ(Entry("R8")->GetEnabled(), 0);

    EXPECT_EQ(Entry("TG1")->GetEnabled(), 0); // one field only
    ITableEntryBase* tg2 = Entry("TG2");
    EXPECT_EQ(tg2->GetEnabled(), 1);
    EXPECT_EQ(tg2->GetAddress(), 0xF10);
    // The offset counts from the block's start at 0xF00, so 0xF10 becomes 0x10. TG4 with 0x10
    // would come out negative.
    EXPECT_EQ(tg2->GetMemMap()->GetOffset(), 0x10);
    EXPECT_EQ(tg2->GetMemMap()->GetShift(), 3);
    EXPECT_EQ(Entry("TG3")->GetEnabled(), 0); // bit 8
    EXPECT_EQ(Entry("TG4")->GetEnabled(), 0); // before its block
    ITableEntryBase* flag = Entry("TG3F_EN");
    EXPECT_EQ(flag->GetEnabled(), 1);
    // Here the number is used as the offset without taking off 0xF00.
    EXPECT_EQ(flag->GetMemMap()->GetOffset(), 0x30);

    EXPECT_EQ(Entry("KEY1")->GetEnabled(), 1);
    EXPECT_EQ(Entry("KEY1_IN_V")->GetMemMap()->GetOffset(), 0x20);
    EXPECT_EQ(Entry("KEY1_IN_V")->GetMemMap()->GetShift(), 1);
    // The owner takes the state of its last line: the output's, read after the input's.
    EXPECT_EQ(Entry("KEY2")->GetEnabled(), 1);
    // The space after the comma in "0xF21, 4" does not matter.
    EXPECT_EQ(Entry("KEY2_OUT_V")->GetMemMap()->GetShift(), 4);
    // Its input line is good, but the missing output line is read last and decides.
    EXPECT_EQ(Entry("KEY3")->GetEnabled(), 0);
}

TEST_F(IceMappingFunctionsTest, ChipsListsAndEmptyTablesHideSfrTables) {
    // The suite's list has BANK as the sole register of its category, so disabling it leaves that
    // table without an enabled entry.
    C_CUIniFile chipFile;
    chipFile.LoadFromMemory("[K210A]\nHideIceMapSFR={BANK}\nHideIceMapTable={Internal, Port}\n");
    C_ItemProperty chip(&chipFile, "K210A");
    const std::string folder = m_dir.Path().string();
    ASSERT_EQ(ApplyIoMapping(&chip, m_list.get(), folder.c_str(), m_list->GetImageSize()), 0);
    // No mapping file: RAM, I/O and I/O Status go, and Bank has no enabled register left.
    for (uint32_t table : {0x20200000u, 0x20210000u, 0x20220000u, 0x20010000u, 0x20000000u, 0x20020000u}) {
        EXPECT_EQ(Shown(table), 0) << std::hex << table;
    }
    EXPECT_EQ(Entry("BANK")->GetEnabled(), 0);
    EXPECT_EQ(Shown(0x20230000), 1); // Key In/Out keeps enabled items
    EXPECT_EQ(Shown(0x10010000), 1); // memory tables are not touched
}

TEST_F(IceMappingFunctionsTest, NamesAreFoundWithoutRegardToCase) {
    C_CUIniFile chipFile;
    // An unknown name such as "nosuch" is passed over and does not make the call fail.
    chipFile.LoadFromMemory("[K210A]\nHideIceMapSFR={bAnK, nosuch}\n");
    C_ItemProperty chip(&chipFile, "K210A");
    // The key is lower case here while the item is "R5", so the lookup in the mapping file ignores
    // case as well.
    m_dir.Write("ICEIOMap.ini", "[IO Mapping]\nr5=0x100\n");
    ASSERT_EQ(ApplyIoMapping(&chip, m_list.get(), m_dir.Path().string().c_str(), m_list->GetImageSize()), 0);
    EXPECT_EQ(Entry("BANK")->GetEnabled(), 0);
    EXPECT_EQ(Entry("R5")->GetAddress(), 0x100);
}

} // namespace
