/*
 * Tests C_CUStringList, a list of texts with a cursor, indexes from 0 and ids from 1. The tests
 * fill a list, change it, then compare its contents, ids or cursor with what should remain. The
 * cursor has to survive changes: it follows its string when another is inserted and moves to the
 * new end when removing duplicates shortens the list. One table drives five kinds of sort, each
 * run ascending and descending.
 */
#include "Common/Lists/C_CUStringList.h"
#include "Common/Lists/StringListTexts.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using liststest::All;
using liststest::Texts;

void Fill(C_CUStringList& list, std::initializer_list<const char*> texts) {
    for (const char* text : texts) {
        list.Add(text);
    }
}

// Makes EXPECT_EQ compare characters, since two const char pointers would compare as addresses;
// std::string must not be built from null.
std::string Text(const char* text) {
    return text != nullptr ? text : "(null)";
}

TEST(C_CUStringList, CursorIteration) {
    C_CUStringList list;
    Fill(list, {"one", "two", "three"});
    list.Reset();
    EXPECT_EQ(Text(list.Next()), "one");
    EXPECT_EQ(Text(list.Next()), "two");
    EXPECT_EQ(Text(list.Next()), "three");
    EXPECT_EQ(list.Next(), nullptr);
    list.ToEnd();
    EXPECT_EQ(Text(list.Prev()), "three");
    EXPECT_EQ(Text(list.Item(1)), "two");
    EXPECT_EQ(list.GetAt(3), nullptr);
    EXPECT_EQ(list.GetAt(-1), nullptr);
}

TEST(C_CUStringList, IdsAreReusedAndStartAgainAfterRemoveAll) {
    C_CUStringList list;
    Fill(list, {"a", "b", "c"});
    EXPECT_EQ(list.GetItemID(0), 1);
    EXPECT_EQ(list.GetItemID(1), 2);
    EXPECT_EQ(list.GetItemID(2), 3);
    EXPECT_EQ(list.RemoveAt(1), 1);
    EXPECT_EQ(list.RemoveAt(5), 0);
    // Takes id 2, released with "b", so the order a, c, d carries ids 1, 3, 2.
    list.Add("d");
    EXPECT_EQ(All(list), (Texts{"a", "c", "d"}));
    EXPECT_EQ(list.GetItemID(2), 2);
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    list.Add("e");
    EXPECT_EQ(list.GetItemID(0), 1);
    EXPECT_EQ(list.GetItemID(1), 0);
}

TEST(C_CUStringList, InsertAtOnlyBeforeAnExistingString) {
    C_CUStringList list;
    EXPECT_EQ(list.InsertAt(1, "x"), 0);
    EXPECT_EQ(list.InsertAt(0, "b"), 1);
    list.Add("d");
    EXPECT_EQ(list.InsertAt(2, "e"), 0) << "past the end is refused";
    EXPECT_EQ(list.GetCount(), 2);

    list.ToEnd(); // past the end stays past the end
    // The result 1 means success and is not the new id: "b" already holds id 1.
    EXPECT_EQ(list.InsertAt(1, "c"), 1);
    EXPECT_EQ(list.Next(), nullptr);
    list.Reset();
    list.Next(); // on "b"
    EXPECT_EQ(list.InsertAt(0, "a"), 1);
    EXPECT_EQ(Text(list.Next()), "c") << "the cursor stayed on b";
    EXPECT_EQ(All(list), (Texts{"a", "b", "c", "d"}));
}

TEST(C_CUStringList, FindWithAndWithoutCase) {
    C_CUStringList list;
    Fill(list, {"Key", "key"});
    // Flag 1 demands the exact case and 0 ignores it. The result is the index of the first match,
    // or -1 for no match or a null text.
    EXPECT_EQ(list.Find("key", 1), 1);
    EXPECT_EQ(list.Find("KEY", 0), 0);
    EXPECT_EQ(list.Find("KEY", 1), -1);
    EXPECT_EQ(list.Find(nullptr, 0), -1);
}

TEST(C_CUStringList, RemoveDuplicatesKeepsTheFirstOfEachInOrder) {
    C_CUStringList list;
    Fill(list, {"a", "B", "A", "b", "c"});
    list.ToEnd();
    // Case is ignored, so "A" and "b" go; the result 3 counts the strings left, not the two
    // removed.
    EXPECT_EQ(list.RemoveDuplicates(), 3);
    EXPECT_EQ(All(list), (Texts{"a", "B", "c"}));
    EXPECT_EQ(Text(list.Prev()), "c") << "the cursor moved to the new end";

    C_CUStringList same;
    Fill(same, {"x", "X", "x"});
    same.Reset();
    EXPECT_EQ(same.RemoveDuplicates(), 1);
    EXPECT_EQ(Text(same.Next()), "x") << "a cursor before the start stays there";
}

struct SortCase {
    const char* name;
    int (*sort)(C_CUStringList&, int ascending, int removeDuplicates);
    std::initializer_list<const char*> input;
    Texts ascending;
};

TEST(C_CUStringList, SortsAscendingDescendingAndWithoutDuplicates) {
    // In byte order "C" (67) comes before "a" (97). Placing 9 before 10 needs numeric order, as
    // text order would reverse them. "m.b.cfg" sorts by what follows its last dot: taken from the
    // first dot, "b.cfg" would come before "bin".
    const SortCase cases[] = {
        {"text",
         [](C_CUStringList& l, int a, int d) { return l.SortByText(a, d); },
         {"b", "a", "C", "c"},
         {"C", "a", "b", "c"}},
        {"text no case",
         [](C_CUStringList& l, int a, int d) { return l.SortByTextNoCase(a, d); },
         {"b", "D", "a", "c"},
         {"a", "b", "c", "D"}},
        {"number",
         [](C_CUStringList& l, int a, int d) { return l.SortByNumber(a, d); },
         {"10", "9", "2.5", "-1"},
         {"-1", "2.5", "9", "10"}},
        {"tail",
         [](C_CUStringList& l, int a, int d) { return l.SortByTail('.', a, d); },
         {"z.bin", "a.hex", "m.b.cfg"},
         {"z.bin", "m.b.cfg", "a.hex"}},
        {"tail no case",
         [](C_CUStringList& l, int a, int d) { return l.SortByTailNoCase('/', a, d); },
         {"x/Beta", "y/alpha", "Gamma"},
         {"y/alpha", "x/Beta", "Gamma"}}, // without a separator the whole text counts ("/" < "G")
    };
    for (const auto& c : cases) {
        C_CUStringList list;
        Fill(list, c.input);
        EXPECT_EQ(c.sort(list, 1, 0), static_cast<int>(c.ascending.size())) << c.name;
        EXPECT_EQ(All(list), c.ascending) << c.name;

        C_CUStringList down;
        Fill(down, c.input);
        c.sort(down, 0, 0);
        // An exact reversal can be expected because no case has two equal keys; a stable sort
        // would keep ties in input order both ways.
        EXPECT_EQ(All(down), Texts(c.ascending.rbegin(), c.ascending.rend())) << c.name << " descending";
    }
}

TEST(C_CUStringList, SortsKeepIdsWithTheirTextsAndCanDropDuplicates) {
    C_CUStringList list;
    Fill(list, {"b", "a", "B"});
    // Before sorting, b has id 1, a has 2 and B has 3; moving the texts alone would leave id 1 in
    // front.
    EXPECT_EQ(list.SortByTextNoCase(1, 1), 2);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(Text(list.GetAt(0)), "a");
    EXPECT_EQ(list.GetItemID(0), 2);
    EXPECT_EQ(list.GetItemID(1), 1) << "stable: the first b stays, B is dropped";
}

TEST(C_CUStringList, SortByNumberToleratesTextsThatAreNoNumbers) {
    C_CUStringList list;
    Fill(list, {"nan", "3", "x", "-nan", "-2", "NAN", "1e1", "inf"});
    list.SortByNumber(1, 0);
    // The four texts without a usable number stand where 0 would, between -2 and 3, in input
    // order, and 1e1 counts as 10. NaN as a sort key would break the strict ordering that sorting
    // relies on.
    EXPECT_EQ(All(list), (Texts{"-2", "nan", "x", "-nan", "NAN", "3", "1e1", "inf"}));
}

TEST(C_CUStringList, AddListAppendsAnotherListOrItselfOnce) {
    C_CUStringList source;
    Fill(source, {"a", "b"});
    C_CUStringList copy(&source);
    copy.AddList(nullptr);
    EXPECT_EQ(All(copy), (Texts{"a", "b"}));

    // Only the two strings present at the start may be copied; a loop up to the growing count
    // would not end.
    copy.AddList(&copy);
    EXPECT_EQ(All(copy), (Texts{"a", "b", "a", "b"}));

    copy.Assign(&copy);
    EXPECT_EQ(copy.GetCount(), 4) << "assigning a list to itself keeps its strings";
    copy.Assign(&source);
    EXPECT_EQ(All(copy), (Texts{"a", "b"}));
    EXPECT_EQ(copy.GetItemID(1), 2);
}

TEST(C_CUStringList, NullTextIsAddedAsEmpty) {
    C_CUStringList list;
    // C_CUList refuses a null item, but here an empty string is stored, so GetAt returns a real
    // text for it and not null.
    EXPECT_EQ(list.Add(nullptr), 1);
    EXPECT_EQ(Text(list.GetAt(0)), "");
}

} // namespace
