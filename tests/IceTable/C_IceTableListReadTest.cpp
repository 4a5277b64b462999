// The serialised list: what a record takes, what reads back, and the bounds the reader holds.
#include "IceTable/IceTableSupport.h"

#include "Common/FileIO/C_CUIniFile.h"
#include "IceTable/C_IceFormatError.h"
#include "IceTable/C_MemBlk.h"
#include "IceTable/C_MemoryTab.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Layout of SmallList with one plain mapped item "R" in "Regs".
constexpr size_t kBlockRecord = 80; // physical block "Blk"
// Records follow one another without padding. The list header takes bytes 0 to 7, the first
// table's header 8 to 79, its block record 80 to 472, and the header of "Regs" 473 to 544 with the
// entry count in its last four bytes. The item then takes 415 bytes, so kItemEnd is 545 + 415 =
// 960.
constexpr size_t kItemRecord = 545; // item "R"
// This offset, the two below it and kMap count from the start of a record and are added to
// kBlockRecord or kItemRecord.
constexpr size_t kEntryName = 4;
constexpr size_t kEntryId = 260;
constexpr size_t kEntryHasMap = 384;
// The map takes 25 bytes, 385 to 409. The link flag at 410 and the four-byte child count at 411
// close the record.
constexpr size_t kMap = 385;
constexpr size_t kItemEnd = 960;

// Numbers are stored low byte first: 0x4400011 becomes 11 00 40 04. Four bytes are overwritten, so
// at + 3 must still lie inside the vector.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

std::vector<uint8_t> SmallBytes() {
    SmallList small;
    // After the id come unit, count, image offset, bit shift and register address: one byte at
    // image offset 0x40, known to the box as 0xF40.
    small.Add("R", 0x20000000, 2, 1, 0x40, 0, 0xF40);
    return small.list->Save();
}

TEST(C_IceTableListReadTest, RecordsTakeTheirDocumentedSizesAndReadBackWhole) {
    const std::vector<uint8_t> bytes = SmallBytes();
    ASSERT_EQ(bytes.size(), kItemEnd);
    EXPECT_EQ(bytes[kBlockRecord], 16);
    EXPECT_EQ(bytes[kItemRecord], 18);
    EXPECT_EQ(bytes[kItemRecord + kEntryHasMap], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[kItemRecord + kEntryName]), "R");

    auto list = C_IceTableList::Read(bytes);
    // Comparing a second save with the input covers the stored fields that have no check of their
    // own below.
    EXPECT_EQ(list->Save(), bytes);
    ITableEntryBase* item = list->FindEntryByName("r");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetId(), 0x20000000);
    EXPECT_EQ(item->GetAddress(), 0xF40);
    // The pointer must lead into the image of the list just read, not into that of the list that
    // was saved.
    EXPECT_EQ(item->GetMemMap()->GetDataPointer(), list->GetImage() + 0x40);
}

TEST(C_IceTableListReadTest, WatchEntriesAreReferencesAliasesOrWholeRecordsAndShareTheirItems) {
    SmallList small;
    C_Item* shared = small.Add("Shared", 0x20000000, 2, 1, 0x40, 0);
    small.Add("Named", 0x20000001, 2, 1, 0x41, 0);
    auto* watch = new C_ItemTab(kIceTableWatch, "Watch1", 0x70000000);
    small.list->Append(watch);
    const size_t before = small.list->Save().size();

    // The watch table will hold the same object as "Regs", so the second use is counted before the
    // item is appended.
    shared->AddReference();
    watch->Append(shared);
    const size_t withReference = small.list->Save().size();
    auto* alias = new C_Item(*shared);
    alias->SetAlias("Nick", 1);
    watch->Append(alias);
    const size_t withAlias = small.list->Save().size();
    watch->Append(new C_Item("Loose", -1, 1, 2, 1, 0));
    const std::vector<uint8_t> bytes = small.list->Save();
    // A reference takes 5 bytes, and an alias adds 256 for its text. An item found in no other
    // table takes the 5 and a whole record: 385 bytes up to and including a zero map flag, then
    // link flag and child count, 1 + 4.
    EXPECT_EQ(withReference - before, 5u);
    EXPECT_EQ(withAlias - withReference, 261u);
    EXPECT_EQ(bytes.size() - withAlias, 5u + 385u + 5u);

    auto list = C_IceTableList::Read(bytes);
    EXPECT_EQ(list->Save(), bytes);
    IIceTabBase* read = list->FindTableByAddress(0x70000000);
    ASSERT_EQ(read->GetCount(), 3);
    // Compares pointers, not contents: the reference must resolve to the very object "Regs" holds.
    EXPECT_EQ(read->GetAt(read->FindIndex(0)), list->FindEntryByName("Shared"));
    ITableEntryBase* readAlias = read->GetAt(read->FindIndex(1));
    char text[257];
    readAlias->GetAlias(text);
    EXPECT_STREQ(text, "Nick");
    EXPECT_EQ(readAlias->IsAlias(), 1);
    EXPECT_EQ(readAlias->GetMemMap(), list->FindEntryByName("Shared")->GetMemMap());
    // Both lists end here: a shared item is freed once, by its own table.
}

TEST(C_IceTableListReadTest, NamesThatFillTheirFieldsReadBackWhole) {
    const std::string tableName(40, 'T');
    const std::string itemName(256, 'I');
    const std::string aliasName(256, 'A');
    SmallList small;
    C_Item* item = small.Add(itemName.c_str(), 0x20000000, 2, 1, 0x40, 0);
    auto* watch = new C_ItemTab(kIceTableWatch, tableName.c_str(), 0x70000000);
    small.list->Append(watch);
    auto* alias = new C_Item(*item);
    alias->SetAlias(aliasName.c_str(), 1);
    watch->Append(alias);
    const std::vector<uint8_t> bytes = small.list->Save();

    auto list = C_IceTableList::Read(bytes);
    EXPECT_EQ(list->Save(), bytes);
    ITableEntryBase* read = list->FindEntryByName(itemName.c_str());
    ASSERT_NE(read, nullptr);
    IIceTabBase* table = list->FindTableByAddress(0x70000000);
    ASSERT_NE(table, nullptr);
    // The stored table name fills its 40 bytes and leaves no room for a terminator. The zeroed
    // 41st byte ends it here, and a name cut to 39 characters would fail the comparison.
    char name[41] = {};
    table->GetName(name);
    EXPECT_EQ(std::string(name, 40), tableName);
    char text[257];
    table->GetAt(table->FindIndex(0))->GetAlias(text);
    EXPECT_EQ(std::string(text), aliasName);
}

TEST(C_IceTableListReadTest, SymbolAliasesReplaceWatchEntriesInPlace) {
    SmallList small;
    small.Add("Target", 0x20000000, 2, 1, 0x40, 0);
    auto* watch = new C_ItemTab(kIceTableWatch, "Watch1", 0x70000000);
    small.list->Append(watch);
    auto* known = new C_Item("sym", -1, 1, 2, 1, 0);
    // The id -1 marks an entry without a place, and the user word is set to see whether it
    // survives the replacement.
    known->SetUserWord(7);
    watch->Append(known);
    watch->Append(new C_Item("unknown", -1, 1, 2, 1, 0));
    C_CUIniFile ini;
    // Key and value differ in case from "sym" and "Target", so both lookups have to ignore case.
    ini.LoadFromMemory("[Symbol_Alias]\nSYM=target\n");
    small.list->ResolveSymbolAliases(&ini);
    // Fetched by position rather than through known, since resolving may have put another object
    // in its place.
    ITableEntryBase* first = watch->GetAt(watch->FindIndex(0));
    EXPECT_EQ(first->GetId(), 0x20000000);
    EXPECT_EQ(first->IsAlias(), 1);
    EXPECT_EQ(first->GetUserWord(), 7);
    ITableEntryBase* second = watch->GetAt(watch->FindIndex(1));
    EXPECT_EQ(second->GetId(), -1);
    EXPECT_EQ(second->IsAlias(), 0);
}

TEST(C_IceTableListReadTest, BrokenBoundsEndTheReadWithTheRecordsOffset) {
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        size_t offset;
    };
    // Each case damages one field of otherwise sound bytes. The error may point elsewhere than the
    // damage: a bad map field is reported at the start of its map, a bad block id at the name. The
    // table count 14 is the first that cannot fit: 952 bytes follow the list header, and 14
    // headers of 72 bytes need 1008, while 13 need 936.
    const Case cases[] = {
        {"no image", 0, 0, 0},
        {"image larger than the builder's", 0, 0x4400011, 0},
        {"more tables than bytes", 4, 14, 4},
        {"unknown table type", 473, 4, 473},
        {"more entries than bytes", 541, 2, 541},
        {"unknown kind", kItemRecord, 19, kItemRecord},
        {"physical block id too large", kBlockRecord + kEntryId, 0x10000, kBlockRecord + kEntryName},
        {"physical block past the image", kBlockRecord + 385, 0x101, kBlockRecord + 385},
        {"map names no block", kItemRecord + kMap + 12, 7, kItemRecord + kMap},
        {"map past the image", kItemRecord + kMap + 20, 0x100, kItemRecord + kMap},
        {"map bit shift 8", kItemRecord + kMap + 24, 8, kItemRecord + kMap},
        {"map flag 2", kItemRecord + kEntryHasMap, 2, kItemRecord + kEntryHasMap},
        {"link flag 2", kItemRecord + 410, 2, kItemRecord + 410},
        {"child count past the end", kItemRecord + 411, 1, kItemRecord + 411},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = SmallBytes();
        // These three fields are single bytes. Put32 would also clear the three bytes after them,
        // and the case would no longer test one fault alone.
        if (c.at == kItemRecord + kMap + 24 || c.at == kItemRecord + kEntryHasMap ||
                   c.at == kItemRecord + 410) {
            bytes[c.at] = static_cast<uint8_t>(c.value);
        } else {
            Put32(bytes, c.at, c.value);
        }
        try {
            C_IceTableList::Read(bytes);
            ADD_FAILURE() << c.what << " was read";
        } catch (const C_IceFormatError& error) {
            EXPECT_EQ(error.Offset(), c.offset) << c.what << ": " << error.what();
        }
    }
    std::vector<uint8_t> cut = SmallBytes();
    // The cuts fall before the list header, inside it, inside the block record and one byte before
    // the end.
    for (size_t size : {size_t{0}, size_t{7}, size_t{100}, kItemEnd - 1}) {
        EXPECT_THROW(C_IceTableList::Read(std::span(cut.data(), size)), C_IceFormatError) << size;
    }
    // Bytes left over after the last record are refused as well, so the input must be used up
    // exactly.
    cut.push_back(0);
    EXPECT_THROW(C_IceTableList::Read(cut), C_IceFormatError);
}

TEST(C_IceTableListReadTest, ChildrenAndLinksNestAtMostEightDeep) {
    for (int depth : {8, 9}) {
        SmallList small;
        auto* top = new C_Item("Top", 0x20000000, 1, 0, 1, -1);
        C_Item* parent = top;
        // The top item does not count: depth is the number of children below it. Saving sets no
        // limit, so the list with 9 levels is written and then refused by the reader.
        for (int level = 0; level < depth; ++level) {
            auto* child = new C_Item("C", 0x20000000, 1, 0, 1, -1);
            parent->AddChild(child);
            parent = child;
        }
        parent->CreateMemMap(0, 0, 1, small.block, 0, 0);
        small.regs->Append(top);
        const std::vector<uint8_t> bytes = small.list->Save();
        if (depth <= 8) {
            EXPECT_EQ(C_IceTableList::Read(bytes)->Save(), bytes);
        } else {
            EXPECT_THROW(C_IceTableList::Read(bytes), C_IceFormatError);
        }
    }
}

TEST(C_IceTableListReadTest, LinksResolveToEarlierItemsAndKeepTheirAddressWhenTheyDoNot) {
    SmallList small;
    C_Item* source = small.Add("Src", 0x20000000, 2, 1, 0x40, 0);
    auto* linked = new C_Item("Lnk", 0x20000001, 1, 0, 1, source->GetId());
    // The item stands for bit 2 of the source, which was added before it and so comes earlier in
    // the saved bytes.
    linked->LinkTo(source, 2);
    small.regs->Append(linked);
    auto* dangling = new C_Item("Dng", 0x20000002, 1, 0, 1, 0x20001234);
    // Without a source the item is still a link, and the address given to its constructor is what
    // gets saved.
    dangling->LinkTo(nullptr, 0);
    small.regs->Append(dangling);
    const std::vector<uint8_t> bytes = small.list->Save();
    auto list = C_IceTableList::Read(bytes);
    EXPECT_EQ(list->Save(), bytes);
    // Bit 2 is set in the new list's image alone. A link still tied to the old list would read 0.
    list->GetImage()[0x40] = 0x04;
    EXPECT_EQ(list->FindEntryByName("Lnk")->GetValue(), 1u);
    EXPECT_EQ(list->FindEntryByName("Dng")->GetValue(), 0u);
    EXPECT_EQ(list->FindEntryByName("Dng")->GetAddress(), 0x20001234);
}

} // namespace

// The image comes zeroed, and a run past either end of it faults rather than reaching memory
// that belongs to something else.
TEST(C_IceTableListImageDeathTest, AnImageIsZeroedAndFencedAtBothEnds) {
    // The sizes cover a single byte, a part of a page, a whole page and the size the builder uses.
    for (const int size : {1, 100, 0x1000, 0x4400010}) {
        C_IceTableList list;
        list.AllocateImage(size);
        ASSERT_EQ(list.GetImageSize(), size);
        // Volatile keeps the compiler from dropping the stores below, whose results nothing reads;
        // without the store there would be no fault.
        volatile uint8_t* image = list.GetImage();
        for (const int at : {0, size / 2, size - 1}) {
            EXPECT_EQ(image[at], 0) << size << " at " << at;
        }
        image[size - 1] = 1;
        // The slack before the trailing guard page is under 16 bytes.
        EXPECT_DEATH(image[size + 16] = 1, "") << size;
    }
    C_IceTableList list;
    // An image of 100 bytes would sit near the end of its page, and index -1 would then hit the
    // gap before it instead of the guard page.
    list.AllocateImage(0x1000);
    volatile uint8_t* image = list.GetImage();
    // A whole page: the image starts right after the leading guard page.
    EXPECT_DEATH(image[-1] = 1, "");
}
