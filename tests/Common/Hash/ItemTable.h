// A test table over small records whose hash the test chooses; counts the hash calls, so a test can
// see when a table rehashes, and checks that Equal gets the stored record first.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

struct Item {
    uint32_t hash = 0;
    int id = 0;           // two items are equal when their ids are
    bool stored = false;  // set by the test once the table took the item
    int* freed = nullptr; // counted by FreeItem
};

inline void FreeItem(Item* item) {
    if (item->freed)
        ++*item->freed;
}

template <template <typename> class Table> class ItemTable : public Table<Item> {
public:
    using Table<Item>::Table;

    uint32_t Hash(const Item* item) const override {
        ++hashCalls;
        return item->hash;
    }

    int Equal(const Item* stored, const Item* probe) const override {
        EXPECT_TRUE(stored->stored) << "Equal got a record the table does not hold as its first argument";
        return stored->id == probe->id;
    }

    // Inserts and marks the item as stored when the table took it.
    int16_t Add(Item& item) {
        const int16_t result = this->Insert(&item);
        if (result == -1)
            item.stored = true;
        return result;
    }

    mutable uint64_t hashCalls = 0;
};

// Ids in the order the table's ForEach visits them.
template <typename T> std::vector<int> ForEachOrder(const T& table) {
    static thread_local std::vector<int>* sink;
    std::vector<int> ids;
    sink = &ids;
    table.ForEach([](Item* item) { sink->push_back(item->id); });
    sink = nullptr;
    return ids;
}

// Ids of a table's items in the order its walk gives them.
template <class Table> std::vector<int> IterationOrder(Table& table) {
    std::vector<int> ids;
    for (Item* item = table.GetFirst(); item; item = table.GetNext())
        ids.push_back(item->id);
    return ids;
}

// Ids of the items, stably sorted by hash AND mask: the order in which a table with mask + 1
// buckets holds them when they were inserted in the given order.
inline std::vector<int> ChainOrder(std::vector<const Item*> inserted, uint32_t mask) {
    std::stable_sort(inserted.begin(), inserted.end(),
                     [mask](const Item* a, const Item* b) { return (a->hash & mask) < (b->hash & mask); });
    std::vector<int> ids;
    for (const Item* item : inserted)
        ids.push_back(item->id);
    return ids;
}
