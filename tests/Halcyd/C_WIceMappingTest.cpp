// The driver object's own mapping slots over a list built in-process: the external program pages,
// the limit a download sets, the I/O mapping of the data folder, and the image the session is
// given.
#include "WIceFixture.h"

#include "IceMap/C_IceMapFileK210.h"
#include "IceTable/IIceTabBase.h"
#include "IceTable/IMemMap.h"
#include "IceTable/ITableEntryBase.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using icetest::WIceFixture;

class C_WIceMappingTest : public WIceFixture {
protected:
    // The builder lives only for this call. TakeList hands the finished list over to the fixture,
    // so it outlasts the builder.
    void SetUp() override {
        WIceFixture::SetUp();
        C_IceMapFileK210 builder("K210L", nullptr, "");
        builder.Build();
        list = builder.TakeList();
    }
    // Finds the table by its address and then the entry by its index. A missing table or index
    // gives null, and the tests use the result unchecked, so they must ask for pages that exist.
    ITableEntryBase* Page(uint32_t table, int index) {
        IIceTabBase* tab = list->FindTableByAddress(table);
        POSITION position = tab != nullptr ? tab->FindIndex(index) : nullptr;
        return position != nullptr ? tab->GetAt(position) : nullptr;
    }
    // Owned here; the driver is handed the plain pointer.
    std::unique_ptr<C_IceTableList> list;
};

// No list has been set, and a null one is refused. ConfigSpecialRegister fails as well because
// neither its argument nor the driver supplies a list.
TEST_F(C_WIceMappingTest, SlotsWithoutAListFail) {
    EXPECT_EQ(ice->SetIceMappingIntProgram(), E_FAIL);
    EXPECT_EQ(ice->SetIceMappingExtProgram(), E_FAIL);
    EXPECT_EQ(ice->ConfigSpecialRegister(nullptr, nullptr), E_FAIL);
    EXPECT_EQ(ice->SetMappingTableList(nullptr), E_FAIL);
    EXPECT_EQ(ice->MappingImage(), nullptr);
}

TEST_F(C_WIceMappingTest, TheListsImageAndItsExtentGoToTheDriver) {
    ASSERT_EQ(ice->SetMappingTableList(list.get()), S_OK);
    EXPECT_EQ(ice->MappingList(), list.get());
    EXPECT_EQ(ice->MappingImage(), list->GetImage());
    EXPECT_EQ(ice->MappingImageSize(), 0x4400010);
    // A later failure forgets the list.
    EXPECT_EQ(ice->SetMappingTableList(nullptr), E_FAIL);
    EXPECT_EQ(ice->MappingImage(), nullptr);
    EXPECT_EQ(ice->MappingImageSize(), 0);
}

// A page covers 0x8000 bytes. Size 0x10100 fills pages 0 and 1 and leaves 0x100 for page 2, while
// 0x4000000 is exactly 2048 pages, so 2047 is the last. With size 0 the table is still shown, but
// its first page is off.
TEST_F(C_WIceMappingTest, ExternalPagesFollowTheExternalProgram) {
    ASSERT_EQ(ice->SetMappingTableList(list.get()), S_OK);
    EXPECT_EQ(list->FindTableByAddress(0x10020000)->IsShown(), 0);
    struct Case {
        DWORD size;
        int lastEnabled; // -1: none
        int lastSize;
    };
    // The external space starts at bank 128 (linear 0x400000).
    for (const Case& c : {Case{0, -1, 0x8000}, Case{0x8000, 0, 0x8000}, Case{0x10100, 2, 0x100},
                          Case{0x4000000, 2047, 0x8000}}) {
        // The cases share one list, so each call has to set the pages afresh on top of the case
        // before.
        ice->SetExternalProgram(0x400000, c.size);
        ASSERT_EQ(ice->SetIceMappingExtProgram(), S_OK) << c.size;
        EXPECT_EQ(list->FindTableByAddress(0x10020000)->IsShown(), 1);
        for (int i = 0; i <= c.lastEnabled; ++i) {
            EXPECT_EQ(Page(0x10020000, i)->GetEnabled(), 1) << c.size << " page " << i;
        }
        if (c.lastEnabled >= 0) {
            EXPECT_EQ(Page(0x10020000, c.lastEnabled)->GetMemMap()->GetSize(), c.lastSize) << c.size;
        }
        // The largest case uses the last page, and there is no page 2048 to look up.
        if (c.lastEnabled < 2047) {
            EXPECT_EQ(Page(0x10020000, c.lastEnabled + 1)->GetEnabled(), 0) << c.size;
        }
    }
}

TEST_F(C_WIceMappingTest, ADownloadsLimitTrimsTheProgramPages) {
    ASSERT_EQ(ice->SetMappingTableList(list.get()), S_OK);
    // Linear 0x8FFF: bank 1 offset 0x8FFF, the second page cut to 0x1000 bytes.
    ice->SetInternalProgramLimit(0x9000);
    ASSERT_EQ(ice->SetIceMappingIntProgram(), S_OK);
    // The limit is the first address left out, so it trims nothing below 0x8000 and this page
    // keeps its own size. The next page runs from 0x8000 to 0x8FFF, which is 0x1000 bytes.
    EXPECT_EQ(Page(0x10010000, 0)->GetMemMap()->GetSize(), 0x6F60);
    EXPECT_EQ(Page(0x10010000, 1)->GetMemMap()->GetSize(), 0x1000);
    EXPECT_EQ(Page(0x10010000, 1)->GetEnabled(), 1);
    EXPECT_EQ(Page(0x10010000, 2)->GetEnabled(), 0);
}

TEST_F(C_WIceMappingTest, TheDataFoldersIoMapPlacesItems) {
    // A plain value is an offset, and a second number after a comma is a shift: 0xF05, 3 comes out
    // as offset 5 and shift 3. R6 is not named in the file, so it stays off.
    WriteModuleFile("Diag/K210/ICEIOMap.ini", "[IO Mapping]\nR5=0x40\nTG1=0xF05, 3\n");
    ASSERT_EQ(ice->SetMappingTableList(list.get()), S_OK);
    // With both arguments null the driver takes the module's data folder and the list it was given
    // before.
    ASSERT_EQ(ice->ConfigSpecialRegister(nullptr, nullptr), S_OK);
    EXPECT_EQ(list->FindTableByAddress(0x20210000)->IsShown(), 1);
    ITableEntryBase* r5 = list->FindEntryByName("R5");
    ASSERT_NE(r5, nullptr);
    EXPECT_EQ(r5->GetEnabled(), 1);
    EXPECT_EQ(r5->GetMemMap()->GetOffset(), 0x40);
    EXPECT_EQ(list->FindEntryByName("R6")->GetEnabled(), 0);
    ITableEntryBase* tg1 = list->FindEntryByName("TG1");
    EXPECT_EQ(tg1->GetEnabled(), 1);
    EXPECT_EQ(tg1->GetMemMap()->GetOffset(), 5);
    EXPECT_EQ(tg1->GetMemMap()->GetShift(), 3);

    // Another folder without the file hides the I/O tables again.
    testsupport::TempDir empty;
    // A missing file is not an error: the call succeeds and takes the tables out of view, so items
    // placed by an earlier file do not stay on show.
    ASSERT_EQ(ice->ConfigSpecialRegister(empty.Path().c_str(), list.get()), S_OK);
    EXPECT_EQ(list->FindTableByAddress(0x20210000)->IsShown(), 0);
}

} // namespace
