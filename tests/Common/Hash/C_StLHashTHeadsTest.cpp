// A table with many more buckets than records keeps fewer chain heads than buckets: it must walk,
// find, refuse and grow exactly as a table with a head per bucket does.
#include "Common/Hash/C_StLHashT.h"

#include "ItemTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Table = ItemTable<C_StLHashT>;

// The INI reader's label table (1024 buckets, threshold 2048) filled one record at a time: after
// every insert the walk is the chain order of 1024 buckets, every record is found, an equal record
// is refused, and no insert asks Hash more than once (the heads are re-sorted without it).
TEST(C_StLHashTHeads, ATableOfManyBucketsWalksAndFindsAsAHeadPerBucketWould) {
    Table table(1000, 2, nullptr);
    std::mt19937 random(1000);
    std::vector<Item> items(1100);
    std::vector<const Item*> inserted;
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
        items[i] = Item{static_cast<uint32_t>(random()), i};
    // Records of one bucket that share their low bits with records of other buckets, so that one
    // head holds several buckets' chains while the heads are few.
    for (int i = 0; i < 12; ++i)
        items[i * 3].hash = (i % 4) * 256 + 9;
    for (Item& item : items) {
        ASSERT_EQ(table.Add(item), -1) << item.id;
        inserted.push_back(&item);
        const size_t count = inserted.size();
        if (count <= 40 || count % 97 == 0 || count == items.size()) {
            SCOPED_TRACE(count);
            ASSERT_EQ(table.hashCalls, count) << "one Hash call per insert, none for the heads";
            ASSERT_EQ(IterationOrder(table), ChainOrder(inserted, 1023));
            ASSERT_EQ(ForEachOrder(table), ChainOrder(inserted, 1023));
            for (const Item* stored : inserted)
                ASSERT_EQ(table.Lookup(stored), stored);
            Item again{item.hash, item.id};
            ASSERT_EQ(table.Add(again), 1);
            Item sameBucketOtherId{item.hash, -1};
            ASSERT_EQ(table.Lookup(&sameBucketOtherId), nullptr);
            table.hashCalls = count;
        }
    }
}

// Records whose hashes differ only above the head count: their chains share one head, yet each
// bucket is a chain of its own for Lookup, Insert and the walk.
TEST(C_StLHashTHeads, BucketsSharingAHeadKeepTheirOwnChains) {
    Table table(1u << 20, 1, nullptr);
    Item a{0x10, 1}, b{0x80010, 2}, c{0x10, 3}, d{0x40000, 4}, e{0x80010, 5};
    for (Item* item : {&a, &b, &c, &d, &e})
        ASSERT_EQ(table.Add(*item), -1);
    EXPECT_EQ(IterationOrder(table), (std::vector<int>{1, 3, 4, 2, 5})) << "by bucket, then insertion";
    Item probe{0x80010, 3}; // c's id in b's bucket: not in that chain
    EXPECT_EQ(table.Lookup(&probe), nullptr);
    Item probeC{0x10, 3};
    EXPECT_EQ(table.Lookup(&probeC), &c);
    EXPECT_EQ(table.Add(probeC), 1);
    EXPECT_EQ(table.Add(probe), -1) << "an equal id in another bucket is another record";
    EXPECT_EQ(table.GetCount(), 6u);
}

// A walk that meets an insert goes on as a head per bucket would: a record added to the chain being
// walked comes after the current one, a record added to an earlier bucket is not met.
TEST(C_StLHashTHeads, AWalkGoesOnAcrossInserts) {
    Table table(1024, 2, nullptr);
    Item a{5, 1}, b{5 + 1024 * 7, 2}, c{900, 3};
    for (Item* item : {&a, &b, &c})
        ASSERT_EQ(table.Add(*item), -1);
    ASSERT_EQ(table.GetFirst(), &a);
    Item sameChain{5, 4}, earlier{2, 5}, later{700, 6};
    ASSERT_EQ(table.Add(sameChain), -1);
    ASSERT_EQ(table.Add(earlier), -1);
    ASSERT_EQ(table.Add(later), -1);
    EXPECT_EQ(table.GetNext(), &b);
    EXPECT_EQ(table.GetNext(), &sameChain);
    EXPECT_EQ(table.GetNext(), &later);
    EXPECT_EQ(table.GetNext(), &c);
    EXPECT_EQ(table.GetNext(), nullptr);
    EXPECT_EQ(IterationOrder(table), (std::vector<int>{5, 1, 2, 4, 6, 3}));
}

} // namespace
