// Values of items: limits, maps at bit positions, composed and linked items, the range check and
// the requests sent to the box.
#include "IceTable/IceTableSupport.h"

#include "Common/Sys/ModuleInstance.h"
#include "IceTable/C_MemBlk.h"
#include "IceTable/C_MemoryTab.h"
#include "IceTable/IMemMap.h"
#include "Platform/ModuleHandle.h"
#include "Platform/Prompt.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(C_ItemValueTest, MaxValueIsAllOnesOfTheUnitsAndSaturatesAt32Bits) {
    struct Case {
        int unit, count;
        uint32_t max;
    };
    // Units 0 to 3 stand for 1, 4, 8 and 16 bits, so {1, 3} gives 12 bits, 0xFFF. Wider items such
    // as 9 bytes or 40 single bits stay at 32 ones, as does unit 7, while a count of zero or less
    // gives 0.
    const Case cases[] = {{2, 1, 0xFF},        {0, 2, 3},          {2, 4, 0xFFFFFFFF}, {2, 9, 0xFFFFFFFF},
                          {3, 1, 0xFFFF},      {1, 3, 0xFFF},      {0, 0, 0},          {2, 0, 0},
                          {0, 40, 0xFFFFFFFF}, {7, 1, 0xFFFFFFFF}, {2, -1, 0}};
    for (const Case& c : cases) {
        // The item has no map and belongs to no list: unit and count are enough for the limit.
        C_Item item("I", 1, 1, c.unit, c.count, 0);
        EXPECT_EQ(static_cast<uint32_t>(item.GetMaxValue()), c.max)
            << "unit " << c.unit << " count " << c.count;
    }
}

TEST(C_ItemValueTest, BitFieldWriteSendsItsNibblesKeepsTheOtherBitsAndUpdatesTheImage) {
    SmallList small;
    FakeIceAccess box;
    // Three single bits from bit 5 on, so the field fills bits 5 to 7 of byte 0x20. The second
    // item is the upper nibble of byte 0x30.
    C_Item* field = small.Add("F", 0x20000000, 0, 3, 0x20, 5);
    C_Item* upper = small.Add("U", 0x20000001, 0, 4, 0x30, 4);
    small.list->SetIceAccess(&box);
    small.Image()[0x20] = 0x1F;
    small.Image()[0x21] = 0xAA;
    small.Image()[0x22] = 0x55;

    // 2 << 5 is 0x40, and with the low five bits of 0x1F kept the byte becomes 0x5F.
    field->SetValue(2);
    ASSERT_EQ(box.writes.size(), 1u);
    EXPECT_EQ(box.writes[0].id, 0x20000000);
    // Widths count nibbles: the last bit is 5 + 3 - 1 = 7, and 7 >> 2 is 1, so two nibbles are
    // sent.
    EXPECT_EQ(box.writes[0].width, ((5 + 3 - 1) >> 2) + 1);
    // The value carries the following image bytes too, low byte first: 5F, AA, 55, 00. They lie
    // beyond the width of two nibbles and keep their contents in the image.
    EXPECT_EQ(static_cast<uint32_t>(box.writes[0].value), 0x0055AA5Fu);
    // No register address: the nibble address of the data.
    EXPECT_EQ(box.writes[0].address, 2 * 0x20);
    EXPECT_EQ(small.Image()[0x20], 0x5F);
    EXPECT_EQ(small.Image()[0x21], 0xAA);
    EXPECT_EQ(field->GetValue(), 2u);

    upper->SetValue(0xC);
    // A shift of 4 starts in the second nibble of the byte, hence 0x60 + 1.
    EXPECT_EQ(box.writes.back().address, 2 * 0x30 + 1);
    EXPECT_EQ(small.Image()[0x30], 0xC0);
    EXPECT_EQ(upper->GetValue(), 0xCu);
}

TEST(C_ItemValueTest, ImageChangesOnlyWhenTheBoxSaysItWrote) {
    struct Case {
        int result;
        uint8_t image;
    };
    // The answers 0 and 2 count as written, -1 and 1 do not. The request goes out in all four
    // cases; what differs is whether the image follows.
    for (const Case c : {Case{-1, 0x00}, Case{1, 0x00}, Case{0, 0x7E}, Case{2, 0x7E}}) {
        SmallList small;
        FakeIceAccess box;
        box.writeResult = c.result;
        C_Item* reg = small.Add("R", 0x20000000, 2, 1, 0x40, 0, 0xF40);
        small.list->SetIceAccess(&box);
        reg->SetValue(0x7E);
        ASSERT_EQ(box.writes.size(), 1u);
        // A register address given to the item is sent as it is, in place of the nibble address
        // 0x80 of its data.
        EXPECT_EQ(box.writes[0].address, 0xF40);
        EXPECT_EQ(box.writes[0].width, 2);
        EXPECT_EQ(small.Image()[0x40], c.image) << "box answered " << c.result;
    }
}

TEST(C_ItemValueTest, ValueOutsideTheRangeIsRefusedWithTheRangeMessage) {
    platform::ScriptedPrompt prompt;
    // While scope lives, message boxes go to the script, so the test neither shows a window nor
    // waits for an answer.
    platform::ScopedPrompt scope(prompt);
    // The texts are the module's own resources.
    const HINSTANCE saved = g_hInstance;
    g_hInstance = platform::ThisModule();
    SmallList small;
    FakeIceAccess box;
    C_Item* reg = small.Add("R", 0x20000000, 2, 1, 0x40, 0);
    small.list->SetIceAccess(&box);
    // The upper limit belongs to the range: 11 is refused below and 10 is sent.
    reg->SetRange(2, 10);
    reg->SetValue(11);
    reg->SetValue(1);
    // The check comes before the request, so a refused value never reaches the box.
    EXPECT_TRUE(box.writes.empty());
    ASSERT_EQ(prompt.Questions().size(), 2u);
    EXPECT_EQ(prompt.Questions()[0].caption, "Value out of range");
    EXPECT_EQ(prompt.Questions()[0].text, "Enter a value from 2 (0x2) to 10 (0xA).");
    reg->SetValue(10);
    EXPECT_EQ(box.writes.size(), 1u);
    g_hInstance = saved;
}

TEST(C_ItemValueTest, ComposedItemTakesItsFirstChildAsLowBitsBothWays) {
    SmallList small;
    FakeIceAccess box;
    auto* parent = new C_Item("P", 0x20000005, 1, 0, 2, -1);
    auto* low = new C_Item("L", 0x20000005, 1, 0, 1, -1);
    auto* high = new C_Item("H", 0x20000005, 1, 0, 1, -1);
    // The two bits lie in different bytes and at different positions, bit 0 of 0x50 and bit 3 of
    // 0x51. What places them in the parent's value is the order of the AddChild calls.
    low->CreateMemMap(0, 0x50, 1, small.block, 0x50, 0);
    high->CreateMemMap(0, 0x51, 1, small.block, 0x51, 3);
    parent->AddChild(low);
    parent->AddChild(high);
    small.regs->Append(parent);
    small.list->SetIceAccess(&box);

    small.Image()[0x50] = 0x01;
    EXPECT_EQ(parent->GetValue(), 1u);
    // The second child weighs 2 whatever its own shift: 1 + 2 = 3.
    small.Image()[0x51] = 0x08;
    EXPECT_EQ(parent->GetValue(), 3u);

    // 2 is binary 10, so the low child is written with 0 and the high one with 1. Each child
    // changes its own bit of the image.
    parent->SetValue(2);
    EXPECT_EQ(small.Image()[0x50], 0x00);
    EXPECT_EQ(small.Image()[0x51], 0x08);
    EXPECT_EQ(parent->GetValue(), 2u);
    EXPECT_EQ(parent->GetChildCount(), 2);
}

TEST(C_ItemValueTest, LinkedItemReadsAndWritesItsBitsOfTheSource) {
    SmallList small;
    FakeIceAccess box;
    C_Item* source = small.Add("S", 0x20000000, 2, 1, 0x60, 0);
    auto* linked = new C_Item("K", 0x20000001, 1, 0, 2, source->GetId());
    linked->LinkTo(source, 3);
    small.regs->Append(linked);
    small.list->SetIceAccess(&box);
    small.Image()[0x60] = 0xA5; // 1010 0101: bits 3-4 are 00
    EXPECT_EQ(linked->GetValue(), 0u);
    // 3 << 3 is 0x18, and 0xA5 | 0x18 is 0xBD: the six other bits of the source stay.
    linked->SetValue(3);
    EXPECT_EQ(small.Image()[0x60], 0xBD);
    EXPECT_EQ(linked->GetValue(), 3u);

    // A link whose source did not resolve reads 0 and writes nothing.
    auto* orphan = new C_Item("O", 0x20000002, 1, 0, 1, 0x2000FFFF);
    orphan->LinkTo(nullptr, 0);
    small.regs->Append(orphan);
    // The linked item has already sent a request, so the orphan is judged by whether the count
    // grows.
    const size_t sent = box.writes.size();
    orphan->SetValue(1);
    EXPECT_EQ(orphan->GetValue(), 0u);
    EXPECT_EQ(box.writes.size(), sent);
}

TEST(C_ItemValueTest, UnplacedItemReadsZeroAndIgnoresWrites) {
    SmallList small;
    FakeIceAccess box;
    // With the id -1 the item has no place, although its map leads to a byte that holds 0x33.
    C_Item* item = small.Add("N", -1, 2, 1, 0x10, 0);
    small.list->SetIceAccess(&box);
    small.Image()[0x10] = 0x33;
    item->SetValue(5);
    EXPECT_EQ(item->GetValue(), 0u);
    EXPECT_TRUE(box.writes.empty());
}

TEST(C_ItemValueTest, PreviousValueComesFromTheShadowOfItsOwnListOnly) {
    SmallList small;
    C_Item* reg = small.Add("R", 0x20000000, 2, 1, 0x08, 0);
    // Without a shadow the previous value is 0.
    EXPECT_EQ(reg->GetPreviousValue(), 0u);
    small.Image()[0x08] = 0x11;
    // The shadow has to exist before the snapshot can fill it. The change to 0x22 comes after the
    // snapshot, so old and new value differ.
    small.list->CreateShadow();
    small.list->SnapshotImage();
    small.Image()[0x08] = 0x22;
    EXPECT_EQ(reg->GetPreviousValue(), 0x11u);
    EXPECT_EQ(reg->GetValue(), 0x22u);
    EXPECT_NE(small.list->GetShadowOffset(), 0);

    // The second list has the same id and offset but no shadow of its own, and must not pick up
    // the 0x11 of the first.
    SmallList other;
    C_Item* otherReg = other.Add("R", 0x20000000, 2, 1, 0x08, 0);
    other.Image()[0x08] = 0x44;
    EXPECT_EQ(otherReg->GetPreviousValue(), 0u);
}

TEST(C_ItemValueTest, MapsMovedPastTheImageReadZeroAndWriteNothing) {
    SmallList small;
    FakeIceAccess box;
    C_Item* reg = small.Add("R", 0x20000000, 3, 2, 0xFE, 0);
    small.list->SetIceAccess(&box);
    small.Image()[0xFE] = 0x34;
    small.Image()[0xFF] = 0x12;
    EXPECT_EQ(reg->GetValue(), 0x1234u);
    // The offset moves after the item was built, so the bounds have to hold at each access and not
    // just when the map is created.
    reg->GetMemMap()->SetOffset(0x1000);
    EXPECT_EQ(reg->GetValue(), 0u);
    reg->SetValue(0xFFFF);
    EXPECT_EQ(small.Image()[0xFF], 0x12);
}

TEST(C_ItemValueTest, PagesWriteTheBytesThatFitFromTheirOwnAddressOn) {
    struct Case {
        int unit;
        int address;
        int length;
        int notWritten;
        std::vector<int> requestAddresses;
        std::vector<uint8_t> widths;
    };
    // The page covers addresses 0x100 to 0x10F of bank 1, and requests carry the bank above the
    // address, 0x1010E. Two bytes fit from 0x10E on and 2 of 4 are left over. With wider units
    // each byte still gets its own request, but with the address and width of the whole unit: unit
    // 3 sends 0x1010F twice, 4 nibbles wide.
    const Case cases[] = {
        {2, 0x10E, 4, 2, {0x1010E, 0x1010F}, {2, 2}},
        {2, 0x0FF, 4, 4, {}, {}}, // below the page's own address
        {2, 0x110, 4, 4, {}, {}}, // past its end
        {3, 0x10F, 4, 2, {0x1010F, 0x1010F}, {4, 4}},
        {4, 0x10F, 8, 4, {0x1010F, 0x1010F, 0x1010F, 0x1010F}, {8, 8, 8, 8}},
        {1, 0x10E, 3, 2, {0x1010E}, {1}},
    };
    for (const Case& c : cases) {
        SmallList small;
        FakeIceAccess box;
        // 2 is one of the answers that count as written, so the image follows each request.
        box.writeResult = 2;
        auto* memory = new C_MemoryTab("Mem", 0x10000000);
        small.list->Append(memory);
        auto* page = new C_MemBlk("Page", 0x10000001, 0, c.unit, 0x10, 0);
        page->CreateMemMap(1, 0x100, 0x10, small.block, 0x80, 0);
        memory->Append(page);
        // For unit 3 the last address starts at 0x80 + 15 * 2, byte 30, and this is its upper
        // byte.
        small.Image()[0x80 + 31] = 0x99;
        const uint8_t data[8] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
        EXPECT_EQ(page->WriteBytes(1, c.address, data, c.length, &box), c.notWritten) << "unit " << c.unit;
        ASSERT_EQ(box.writes.size(), c.requestAddresses.size()) << "unit " << c.unit;
        for (size_t i = 0; i < box.writes.size(); ++i) {
            EXPECT_EQ(box.writes[i].address, c.requestAddresses[i]);
            EXPECT_EQ(box.writes[i].width, c.widths[i]);
        }
        uint8_t* at = nullptr;
        EXPECT_EQ(page->GetImagePointer(1, c.address, &at), c.requestAddresses.empty() ? 0 : 1);
        if (c.unit == 3 && !box.writes.empty()) {
            // The neighbouring byte of the image completes the word.
            EXPECT_EQ(box.writes[0].value, 0xA1 | 0x99 << 8);
            // The first byte has reached the image by now, so the second request joins 0xA1 with
            // the new upper byte.
            EXPECT_EQ(box.writes[1].value, 0xA1 | 0xB2 << 8);
            EXPECT_EQ(small.Image()[0x80 + 30], 0xA1);
        }
        if (c.unit == 1 && !box.writes.empty()) {
            EXPECT_EQ(box.writes[0].value, 0x1);
            // Two nibbles share an image byte: address 14 of the page is the low half of byte 7.
            EXPECT_EQ(small.Image()[0x80 + 7] & 0x0F, 0x1);
        }
    }
}

TEST(C_ItemValueTest, PagesLoadOnceAndNullPositionsAreInvalidArguments) {
    SmallList small;
    FakeIceAccess box;
    auto* memory = new C_MemoryTab("Mem", 0x10000000);
    small.list->Append(memory);
    auto* page = new C_MemBlk("Page", 0x10000001, 0, 2, 0x10, 0);
    page->CreateMemMap(3, 0x8000, 0x10, small.block, 0, 0);
    memory->Append(page);
    small.list->SetIceAccess(&box);
    // A failed read returns 0 and leaves the page unloaded, so the next call asks the box again.
    box.readResult = 5;
    EXPECT_EQ(small.list->LoadMemoryEntry(3, 0x8004, 0x10000000), 0);
    box.readResult = 0;
    EXPECT_EQ(small.list->LoadMemoryEntry(3, 0x8004, 0x10000000), 1);
    EXPECT_EQ(small.list->LoadMemoryEntry(3, 0x8004, 0x10000000), 1);
    // Three calls made two reads: the failed one and the good one. The third found the page
    // loaded.
    ASSERT_EQ(box.reads.size(), 2u);
    EXPECT_EQ(box.reads[1].tableBase, 0x10000000u);
    // The whole page is read, although the address asked for lies 4 into it.
    EXPECT_EQ(box.reads[1].size, 0x10);
    small.list->InvalidateMemory();
    EXPECT_EQ(small.list->LoadMemoryEntry(3, 0x8004, 0x10000000), 1);
    EXPECT_EQ(box.reads.size(), 3u);
    // The page ends at 0x8000 + 0x10 - 1 = 0x800F.
    EXPECT_EQ(small.list->FindMemoryEntry(3, 0x8010, 0x10000000), nullptr);
    EXPECT_EQ(small.list->FindMemoryEntry(3, 0x800F, 0x10000000), page);
    // The indexes are table and entry. The memory table was appended third, while table 1 is
    // "Regs", which holds no pages.
    EXPECT_EQ(small.list->GetMemoryEntry(2, 0), page);
    EXPECT_EQ(small.list->GetMemoryEntry(1, 0), nullptr);

    POSITION end = nullptr;
    EXPECT_THROW(small.list->GetNext(end), std::invalid_argument);
    EXPECT_THROW(small.regs->GetAt(nullptr), std::invalid_argument);
    POSITION position = small.list->GetHeadPosition();
    int tables = 0;
    // GetNext moves the position on and sets it to null after the last table, which ends the loop.
    while (position != nullptr) {
        small.list->GetNext(position);
        ++tables;
    }
    EXPECT_EQ(tables, 3);
}

} // namespace
