#include "Common/Hash/C_DyLHashT.h"

#include "ItemTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <numeric>
#include <random>
#include <vector>

namespace {

using DynamicTable = ItemTable<C_DyLHashT>;

// Items with hash = id = key, inserted in the given order.
class KeyedTable {
public:
    KeyedTable(uint32_t initialSize, uint16_t loadFactor) : table(initialSize, loadFactor, nullptr) {}

    int16_t Add(uint32_t key) {
        items.push_back(Item{key, static_cast<int>(key)});
        return table.Add(items.back());
    }

    void AddRange(uint32_t first, uint32_t end) {
        for (uint32_t key = first; key < end; ++key)
            ASSERT_EQ(Add(key), -1) << key;
    }

    std::vector<int> Order() const { return ForEachOrder(table); }

    DynamicTable table;
    std::deque<Item> items;
};

std::vector<int> Range(int first, int end) {
    std::vector<int> ids(end - first);
    std::iota(ids.begin(), ids.end(), first);
    return ids;
}

std::vector<int> Concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct DynamicSizeCase {
    uint32_t initialSize;
    uint32_t buckets;
};

// Keys B/2, B and 0 come out as B, 0, B/2 only from a table of exactly B buckets.
TEST(C_DyLHashT, StartsWithWholeSegmentsOfAPowerOfTwoBuckets) {
    const DynamicSizeCase cases[] = {{0, 256},     {2, 256},       {256, 256},     {257, 512},
                              {1000, 1024}, {65536, 65536}, {70000, 65536}, {0x2000000, 65536}};
    for (const DynamicSizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "initial size " << c.initialSize);
        KeyedTable keyed(c.initialSize, 1);
        for (uint32_t key : {c.buckets / 2, c.buckets, 0u})
            ASSERT_EQ(keyed.Add(key), -1);
        EXPECT_EQ(keyed.Order(),
                  (std::vector<int>{static_cast<int>(c.buckets), 0, static_cast<int>(c.buckets / 2)}));
    }
}

// 256 buckets, threshold 256: past 257 records every insert splits the next bucket into itself and
// its partner 256 up; after bucket 255 the level ends and the table has 512 buckets.
TEST(C_DyLHashT, SplitsOneBucketPerInsertAndEndsTheLevelAfterTheLast) {
    KeyedTable keyed(0, 1);
    keyed.AddRange(0, 257); // 256 lands behind 0 in bucket 0
    EXPECT_EQ(keyed.Order(), Concat({{0, 256}, Range(1, 256)}));

    keyed.AddRange(257, 512); // each splits one bucket: 256 moved to bucket 256, ..., 510 to 510
    EXPECT_EQ(keyed.Order(), Concat({Range(0, 256), {511}, Range(256, 511)}))
        << "bucket 255 is not split yet and still holds 511";

    ASSERT_EQ(keyed.Add(512), -1); // splits bucket 255; the next level indexes with mask 511
    EXPECT_EQ(keyed.Order(), Concat({{0, 512}, Range(1, 512)}));

    for (const Item& item : keyed.items)
        EXPECT_EQ(keyed.table.Lookup(&item), &item);
}

// Records placed in buckets opened during the level are not counted against the threshold.
TEST(C_DyLHashT, RecordsInNewBucketsDoNotCountTowardsTheNextSplit) {
    KeyedTable keyed(0, 1);
    keyed.AddRange(0, 257);
    ASSERT_EQ(keyed.Add(768), -1); // splits bucket 0 (256 moves up), 768 joins it in bucket 256
    ASSERT_EQ(keyed.Add(257), -1); // 256 records in old buckets: no split, so 257 stays in bucket 1
    EXPECT_EQ(keyed.Order(), Concat({{0, 1, 257}, Range(2, 256), {256, 768}}));
}

// From 256 buckets the table grows level by level up to 65536 buckets, where with load factor 1 it
// holds 65537 records and refuses the next one.
TEST(C_DyLHashT, GrowsToTheDirectoryLimitThenRefusesKeepingEveryRecord) {
    DynamicTable table(0, 1, nullptr);
    std::mt19937 random(65537);
    std::deque<Item> items;
    int16_t result = -1;
    for (int id = 0; result == -1 && id < 70000; ++id) {
        // Fewer hash values than records: many records share a hash and so a chain.
        items.push_back(Item{static_cast<uint32_t>(random() % 40000), id});
        result = table.Add(items.back());
        if (result == -1 && id % 5 == 0) {
            ASSERT_EQ(table.Add(items[id / 2]), 1);
        }
    }
    ASSERT_EQ(result, 0);
    items.pop_back();
    EXPECT_EQ(items.size(), 65537u);

    for (const Item& item : items)
        ASSERT_EQ(table.Lookup(&item), &item);
    Item extra{5, 99999};
    EXPECT_EQ(table.Insert(&extra), 0);
    EXPECT_EQ(table.Lookup(&extra), nullptr);

    // 65536 buckets, all hashes below: records come out by hash, ties in insertion order.
    std::vector<const Item*> inserted;
    for (const Item& item : items)
        inserted.push_back(&item);
    EXPECT_EQ(ForEachOrder(table), ChainOrder(inserted, 0xFFFF));
}

TEST(C_DyLHashT, EqualRecordIsRefusedAndTheStoredOneStays) {
    DynamicTable table(0, 2, nullptr);
    Item first{300, 1}, second{40, 2}, again{300, 1}, sameHashOtherId{300, 3};
    ASSERT_EQ(table.Add(first), -1);
    ASSERT_EQ(table.Add(second), -1);
    EXPECT_EQ(table.Add(again), 1);
    EXPECT_EQ(table.Lookup(&again), &first);
    EXPECT_EQ(table.Add(sameHashOtherId), -1);
    Item missing{300, 7};
    EXPECT_EQ(table.Lookup(&missing), nullptr);
    EXPECT_EQ(ForEachOrder(table), (std::vector<int>{2, 1, 3}));
    table.ForEach(nullptr);
}

TEST(C_DyLHashT, DestructionHandsEveryRecordToTheFreeCallbackOnce) {
    int freed = 0;
    {
        std::deque<Item> items; // outlives the table, which hands them back at its end
        DynamicTable table(0, 1, FreeItem);
        for (int i = 0; i < 3000; ++i) {
            items.push_back(Item{static_cast<uint32_t>(i * 2654435761u), i, false, &freed});
            ASSERT_EQ(table.Add(items.back()), -1);
        }
        Item duplicate{0, 0, false, &freed};
        ASSERT_EQ(table.Add(duplicate), 1);
    }
    EXPECT_EQ(freed, 3000);
}

} // namespace
