#include "Common/Hash/C_StLHashT.h"

#include "ItemTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace {

using Table = ItemTable<C_StLHashT>;

struct SizeCase {
    uint32_t initialSize;
    uint16_t loadFactor;
    uint32_t buckets;
};

// Keys B/2, B and 0 come out as B, 0, B/2 only from a table of exactly B buckets (fewer buckets put
// B/2 into chain 0 as well, more separate B from 0).
TEST(C_StLHashT, BucketCountIsThePowerOfTwoNotBelowTheInitialSizeAndAtLeastTwo) {
    const SizeCase cases[] = {{0, 1, 2},       {1, 1, 2},       {2, 1, 2},      {3, 1, 4},
                              {1000, 2, 1024}, {1024, 7, 1024}, {1025, 1, 2048}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "initial size " << c.initialSize);
        Table table(c.initialSize, c.loadFactor, nullptr);
        Item half{c.buckets / 2, 1}, full{c.buckets, 2}, zero{0, 3};
        for (Item* item : {&half, &full, &zero})
            ASSERT_EQ(table.Add(*item), -1);
        EXPECT_EQ(IterationOrder(table), (std::vector<int>{2, 3, 1}));
        EXPECT_EQ(table.hashCalls, 3u) << "no growth for three records";
    }
}

// The table of the INI reader's labels: 1024 buckets, threshold 2048, doubled with the table.
TEST(C_StLHashT, TableOf1000By2GrowsOnThe2050thInsertKeepingChainOrder) {
    Table table(1000, 2, nullptr);
    std::mt19937 random(2050);
    std::vector<Item> items(4098);
    std::vector<const Item*> inserted;
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
        items[i] = Item{static_cast<uint32_t>(random()), i};
    // Crowd a few chains so that splitting has real runs to keep in order.
    for (int i = 0; i < 40; ++i)
        items[i * 50].hash = (i % 4) * 1024 + 7;
    auto addUpTo = [&](int count) {
        while (static_cast<int>(inserted.size()) < count) {
            Item& item = items[inserted.size()];
            ASSERT_EQ(table.Add(item), -1) << item.id;
            inserted.push_back(&item);
        }
    };

    addUpTo(2049);
    EXPECT_EQ(table.hashCalls, 2049u) << "no rehash before the 2050th insert";
    EXPECT_EQ(IterationOrder(table), ChainOrder(inserted, 1023));

    addUpTo(2050);
    EXPECT_EQ(table.hashCalls, 2049u + 2049u + 1u) << "all 2049 records rehashed, then the new one";
    EXPECT_EQ(table.GetCount(), 2050u);
    EXPECT_EQ(IterationOrder(table), ChainOrder(inserted, 2047));
    for (const Item* item : inserted)
        EXPECT_EQ(table.Lookup(item), item);

    table.hashCalls = 0;
    addUpTo(4097);
    EXPECT_EQ(table.hashCalls, 2047u) << "2048 buckets hold 4097 records before growing again";
    addUpTo(4098);
    EXPECT_EQ(table.hashCalls, 2047u + 4097u + 1u);
    EXPECT_EQ(IterationOrder(table), ChainOrder(inserted, 4095));
}

TEST(C_StLHashT, EqualRecordIsRefusedAndTheStoredOneStays) {
    Table table(8, 1, nullptr);
    Item first{5, 1}, other{2, 2}, again{5, 1}, sameHashOtherId{5, 3};
    ASSERT_EQ(table.Add(first), -1);
    ASSERT_EQ(table.Add(other), -1);

    EXPECT_EQ(table.Add(again), 1);
    EXPECT_EQ(table.GetCount(), 2u);
    EXPECT_EQ(table.Lookup(&again), &first);
    EXPECT_EQ(table.Lookup(&other), &other);

    Item missingSameChain{5, 9}, missingElsewhere{6, 1};
    EXPECT_EQ(table.Lookup(&missingSameChain), nullptr);
    EXPECT_EQ(table.Lookup(&missingElsewhere), nullptr) << "only the probe's own chain is searched";

    EXPECT_EQ(table.Add(sameHashOtherId), -1);
    EXPECT_EQ(IterationOrder(table), (std::vector<int>{2, 1, 3})) << "new records go to the tail";
}

TEST(C_StLHashT, IterationEndsWithNullAndRestartsFromGetFirst) {
    Table table(4, 1, nullptr);
    EXPECT_EQ(table.GetFirst(), nullptr);
    EXPECT_EQ(table.GetNext(), nullptr);

    Item a{3, 1}, b{0, 2}, c{3, 3};
    for (Item* item : {&a, &b, &c})
        table.Add(*item);
    EXPECT_EQ(table.GetFirst(), &b);
    EXPECT_EQ(table.GetNext(), &a);
    EXPECT_EQ(table.GetNext(), &c);
    EXPECT_EQ(table.GetNext(), nullptr);
    EXPECT_EQ(table.GetNext(), nullptr) << "stays at the end";
    EXPECT_EQ(table.GetFirst(), &b);

    EXPECT_EQ(ForEachOrder(table), (std::vector<int>{2, 1, 3}));
    table.ForEach(nullptr);
}

TEST(C_StLHashT, ManyInsertsGrowRepeatedlyAndKeepEveryRecord) {
    Table table(2, 1, nullptr);
    std::mt19937 random(7);
    std::vector<Item> items(100000);
    std::vector<const Item*> inserted;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        // Fewer hash values than records: many records share a hash and so a chain.
        items[i] = Item{static_cast<uint32_t>(random() % 50000), i};
        ASSERT_EQ(table.Add(items[i]), -1) << i;
        inserted.push_back(&items[i]);
        if (i % 7 == 0) {
            ASSERT_EQ(table.Add(items[i / 2]), 1);
        }
    }
    EXPECT_EQ(table.GetCount(), items.size());
    for (const Item& item : items)
        ASSERT_EQ(table.Lookup(&item), &item);
    Item absent{123, -1};
    EXPECT_EQ(table.Lookup(&absent), nullptr);
    // 2 buckets doubled to 131072, above every hash value: records come out by hash, ties in
    // insertion order.
    EXPECT_EQ(IterationOrder(table), ChainOrder(inserted, 131071));
}

TEST(C_StLHashT, DestructionHandsEveryRecordToTheFreeCallbackOnce) {
    int freed = 0;
    {
        std::deque<Item> items; // outlives the table, which hands them back at its end
        Table table(2, 2, FreeItem);
        for (int i = 0; i < 1000; ++i) {
            items.push_back(Item{static_cast<uint32_t>(i * 2654435761u), i, false, &freed});
            ASSERT_EQ(table.Add(items.back()), -1);
        }
        Item duplicate{0, 0, false, &freed};
        ASSERT_EQ(table.Add(duplicate), 1);
        EXPECT_EQ(freed, 0);
    }
    EXPECT_EQ(freed, 1000) << "each stored record once, the refused duplicate never";

    Item kept{1, 1, false, &freed};
    {
        Table withoutCallback(2, 2, nullptr);
        withoutCallback.Add(kept);
    }
    EXPECT_EQ(freed, 1000) << "records stay the caller's without a free callback";
}

// A table above 2^24 buckets may not grow: the insert that would need it fails and changes nothing.
TEST(C_StLHashT, InsertFailsWhenTheTableMayNotGrowAnyMore) {
    Table table(0x1000001, 0, nullptr); // 2^25 buckets; load factor 0 wants to grow on the second insert
    Item first{1, 1}, second{2, 2};
    ASSERT_EQ(table.Add(first), -1);
    EXPECT_EQ(table.Add(second), 0);
    EXPECT_EQ(table.GetCount(), 1u);
    EXPECT_EQ(table.Lookup(&first), &first);
    EXPECT_EQ(table.Lookup(&second), nullptr);
    EXPECT_EQ(IterationOrder(table), (std::vector<int>{1}));
}

} // namespace
