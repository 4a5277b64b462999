/*
 * Checks a source of ids that counts up from 1 and prefers ids waiting for reuse over new ones.
 * The tests release or reserve ids and then draw a few more with Take, since the order of the next
 * ids shows what is waiting and where the count stands.
 */
#include "Common/Lists/C_UniqueIDGenerator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int32_t> Take(C_UniqueIDGenerator& ids, int count) {
    std::vector<int32_t> taken;
    for (int i = 0; i < count; ++i) {
        taken.push_back(ids.GetID());
    }
    return taken;
}

TEST(C_UniqueIDGenerator, ReusesReleasedIdsLastReleasedFirst) {
    C_UniqueIDGenerator ids;
    EXPECT_EQ(Take(ids, 6), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    ids.ReleaseID(3);
    ids.ReleaseID(5);
    // 5 was released last and comes first, then 3; with none waiting, the count goes on from 6 to
    // 7.
    EXPECT_EQ(Take(ids, 3), (std::vector<int32_t>{5, 3, 7}));
}

TEST(C_UniqueIDGenerator, ReleaseIgnoresRepeatsAndIdsNeverHandedOut) {
    C_UniqueIDGenerator ids;
    Take(ids, 3);
    ids.ReleaseID(2);
    ids.ReleaseID(2);
    ids.ReleaseID(4); // not handed out yet
    ids.ReleaseID(0); // never an id
    ids.ReleaseID(-7);
    EXPECT_EQ(Take(ids, 3), (std::vector<int32_t>{2, 4, 5}));
}

TEST(C_UniqueIDGenerator, ReserveFreesTheIdsItSkips) {
    C_UniqueIDGenerator ids;
    // Reserving 5 skips 1 to 4, which then wait as if released in rising order: they come back as
    // 4, 3, 2, 1 before the new 6.
    EXPECT_EQ(ids.ReserveID(5), 1);
    EXPECT_EQ(Take(ids, 5), (std::vector<int32_t>{4, 3, 2, 1, 6}));

    C_UniqueIDGenerator some;
    Take(some, 4);
    some.ReleaseID(2);
    EXPECT_EQ(some.ReserveID(2), 1) << "a waiting id can be reserved";
    EXPECT_EQ(some.ReserveID(3), 0) << "an id in use cannot";
    EXPECT_EQ(some.ReserveID(0), 0);
    EXPECT_EQ(some.ReserveID(4), 0);
    EXPECT_EQ(some.ReserveID(5), 1) << "the next id itself";
    EXPECT_EQ(Take(some, 1), (std::vector<int32_t>{6}));
}

TEST(C_UniqueIDGenerator, ResetStartsFromOneAgain) {
    C_UniqueIDGenerator ids;
    Take(ids, 3);
    ids.ReleaseID(1);
    // Reset has to clear both the waiting ids and the count: a 1 still waiting would give 1, 1
    // here, and a kept count 1, 4.
    ids.Reset();
    EXPECT_EQ(Take(ids, 2), (std::vector<int32_t>{1, 2}));
}

} // namespace
