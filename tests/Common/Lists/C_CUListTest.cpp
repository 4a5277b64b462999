/*
 * Tests C_CUList, a list of item pointers with a cursor, reusable ids, optional ownership and a
 * reference count. Items take their id from C_CUItem, while holders see them through an interface
 * type. The fixture fills a non-owning list with three entries that live in a vector, so cursor,
 * lookup, removal and insertion are tested without deletions. The ownership tests build lists on
 * the heap, drop them with Release and read from a log which entries were destroyed.
 */
#include "Common/Lists/C_CUList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a holder of the list sees of an entry (like a table entry interface).
class IEntry {
public:
    virtual const std::string& Name() const = 0;

protected:
    ~IEntry() = default;
};

// The stored item; records its own destruction.
class Entry : public IEntry, public C_CUItem {
public:
    Entry(std::string name, std::vector<std::string>* gone) : m_name(std::move(name)), m_gone(gone) {}
    // The override compiles only because C_CUItem has a virtual destructor. With a null log, as in
    // the fixture, nothing is recorded.
    ~Entry() override {
        if (m_gone != nullptr) {
            m_gone->push_back(m_name);
        }
    }
    const std::string& Name() const override { return m_name; }

private:
    std::string m_name;
    std::vector<std::string>* m_gone;
};

// An item type the list does not know of: only the virtual destructor reaches its part.
class BigEntry : public Entry {
public:
    using Entry::Entry;
    ~BigEntry() override { m_payload.assign(1, 'x'); }

private:
    // Usually too long for the string's in-place buffer, so a delete that skipped ~BigEntry would
    // leave a heap block behind.
    std::string m_payload = std::string(64, 'p');
};

using EntryList = C_CUList<Entry, IEntry>;

std::string Name(const IEntry* entry) {
    return entry != nullptr ? entry->Name() : "(null)";
}

class C_CUListTest : public ::testing::Test {
protected:
    C_CUListTest() {
        for (const char* name : {"a", "b", "c"}) {
            m_list.Add(&m_entries.emplace_back(name, nullptr));
        }
    }

    // Declared before m_list, so the entries are built first and outlive the list that points to
    // them.
    std::vector<Entry> m_entries = [] {
        std::vector<Entry> v;
        v.reserve(8); // the list keeps pointers into it
        return v;
    }();
    EntryList m_list;
};

TEST_F(C_CUListTest, CursorWalksBothWaysAndStopsAtTheEnds) {
    EXPECT_EQ(Name(m_list.Prev()), "(null)") << "a new list's cursor is before the first item";
    EXPECT_EQ(Name(m_list.Next()), "a");
    EXPECT_EQ(Name(m_list.Next()), "b");
    EXPECT_EQ(Name(m_list.Next()), "c");
    EXPECT_EQ(m_list.Next(), nullptr);
    EXPECT_EQ(Name(m_list.Prev()), "b") << "the cursor stayed on the last item";
    EXPECT_EQ(Name(m_list.Prev()), "a");
    EXPECT_EQ(m_list.Prev(), nullptr);
    EXPECT_EQ(Name(m_list.Next()), "b") << "the cursor stayed on the first item";

    // ToEnd puts the cursor behind the last item: Prev then gives c, where after a failed Next it
    // gave b.
    m_list.ToEnd();
    EXPECT_EQ(m_list.Next(), nullptr);
    EXPECT_EQ(Name(m_list.Prev()), "c");
    m_list.Reset();
    EXPECT_EQ(Name(m_list.Next()), "a");
}

TEST_F(C_CUListTest, IndexAndIdLookups) {
    EXPECT_EQ(m_list.GetCount(), 3);
    EXPECT_EQ(Name(m_list.GetAt(2)), "c");
    EXPECT_EQ(m_list.GetAt(3), nullptr);
    EXPECT_EQ(m_list.GetAt(-1), nullptr);
    EXPECT_EQ(m_entries[1].GetItemID(), 2) << "each appended item gets a fresh id";
    EXPECT_EQ(Name(m_list.Find(3)), "c");
    EXPECT_EQ(m_list.Find(4), nullptr);
    EXPECT_EQ(m_list.Add(nullptr), 0);
    EXPECT_EQ(m_list.GetCount(), 3);
}

TEST_F(C_CUListTest, RemoveAtDetachesReleasesTheIdAndKeepsTheCursorIndex) {
    m_list.Next();
    m_list.Next(); // cursor on "b" (index 1)
    Entry* removed = m_list.RemoveAt(0);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->Name(), "a");
    EXPECT_EQ(m_list.GetCount(), 2);
    EXPECT_EQ(Name(m_list.Prev()), "b") << "index 1 kept: it now holds c, so Prev gives b";

    Entry extra("d", nullptr);
    EXPECT_EQ(m_list.Add(&extra), 1) << "the released id is handed out again";

    m_list.ToEnd();
    EXPECT_EQ(m_list.RemoveAt(7), nullptr);
    m_list.Next();
    m_list.Reset();
    m_list.Next();
    m_list.Next();
    m_list.Next(); // cursor on the last item (index 2)
    // The list is b, c, d by now; removing index 2 leaves two items, so the kept index equals the
    // count.
    m_list.RemoveAt(2);
    EXPECT_EQ(m_list.Next(), nullptr) << "the cursor went past the end";
    EXPECT_EQ(Name(m_list.Prev()), "c");
}

TEST_F(C_CUListTest, InsertAtKeepsTheCursorOnItsItem) {
    Entry x("x", nullptr);
    Entry y("y", nullptr);
    m_list.Next();
    m_list.Next(); // on "b"
    // The list becomes a, x, b, c and the cursor index goes from 1 to 2, whereas RemoveAt leaves
    // the index alone.
    EXPECT_EQ(m_list.InsertAt(1, &x), 1);
    EXPECT_EQ(Name(m_list.Next()), "c");
    EXPECT_EQ(m_list.InsertAt(4, &y), 0) << "past the end is refused";
    EXPECT_EQ(m_list.InsertAt(-1, &y), 0);
    EXPECT_EQ(x.GetItemID(), 4);
    EXPECT_EQ(y.GetItemID(), 0) << "a refused item takes no id";

    EntryList empty;
    // An empty list accepts only index 0, although that equals its count; in a filled list such an
    // index is refused, like 4 above.
    EXPECT_EQ(empty.InsertAt(1, &y), 0);
    EXPECT_EQ(empty.InsertAt(0, &y), 1);
    EXPECT_EQ(y.GetItemID(), 1);
    empty.RemoveAll();
}

TEST(C_CUList, AnOwningListDeletesItsItemsThroughTheirVirtualDestructor) {
    std::vector<std::string> gone;
    auto* list = new C_CUList<Entry, IEntry, 1>();
    list->Add(new Entry("plain", &gone));
    list->Add(new BigEntry("big", &gone));
    list->RemoveAll();
    EXPECT_EQ(gone, (std::vector<std::string>{"plain", "big"}));
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->Next(), nullptr);

    Entry* again = new Entry("again", &gone);
    EXPECT_EQ(list->Add(again), 1) << "ids start from 1 after clearing";
    // The list starts with its creator's one reference, so AddRef makes two and two Releases are
    // needed.
    EXPECT_EQ(list->AddRef(), 2);
    EXPECT_EQ(list->Release(), 1);
    EXPECT_EQ(gone.size(), 2u);
    EXPECT_EQ(list->Release(), 0) << "the last release deletes the list and its items";
    EXPECT_EQ(gone.back(), "again");
}

TEST(C_CUList, ANonOwningListLeavesItsItemsAlone) {
    std::vector<std::string> gone;
    // Lives on the stack, so no list may delete it. Its own destructor logs "kept" only after the
    // last check.
    Entry kept("kept", &gone);
    {
        auto* list = new C_CUList<Entry, IEntry>();
        EXPECT_EQ(list->GetOwnsItems(), 0);
        list->Add(&kept);
        list->RemoveAll();
        list->Add(&kept);
        list->Release();
    }
    EXPECT_TRUE(gone.empty());

    auto* owner = new C_CUList<Entry>();
    // Ownership can also be switched on at run time; from then on the items must come from new.
    owner->SetOwnsItems(1);
    owner->Add(new Entry("owned", &gone));
    owner->Release();
    EXPECT_EQ(gone, (std::vector<std::string>{"owned"}));
}

} // namespace
