// The answers an item keeps: every text and list it handed out stays where it was, with what it
// said, however many labels the item is asked afterwards and whatever the file says later.
#include "Common/ChipInfo/C_ItemProperty.h"

#include "Common/FileIO/C_CUIniFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Spread over the four kinds of value below, this gives 75 labels of each kind, enough to make a
// growing container move its contents.
constexpr int kLabels = 300;

std::string Label(int index) {
    return "Label" + std::to_string(index);
}

// The remainder by 4 picks the kind: plain text, a braced list of five pieces, one reference, or a
// braced list of two references. Index 5, for example, gives "{5, x, 0x10, , 11b}".
std::string Value(int index) {
    switch (index % 4) {
    case 0:
        return "value number " + std::to_string(index);
    case 1:
        return "{" + std::to_string(index) + ", x, 0x10, , 11b}";
    case 2:
        return "[Other]";
    default:
        return "{[Other], [Third]}";
    }
}

class C_ItemPropertyCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string text = "[Chip]\n";
        for (int i = 0; i < kLabels; ++i) {
            text += Label(i) + " = " + Value(i) + "\n";
        }
        // The sections that the references point at; without them the referenced items would exist
        // but not be loaded.
        text += "[Other]\nName = other\n[Third]\nName = third\n";
        m_ini.LoadFromMemory(text);
    }

    C_CUIniFile m_ini;
};

TEST_F(C_ItemPropertyCacheTest, WhatWasHandedOutStaysAsItWas) {
    C_ItemProperty item(&m_ini, "Chip");
    // Holds the raw pointers and counts from the first round of calls. Copies would hide a moved
    // or freed buffer, so the second round compares addresses first and contents after.
    struct Handed {
        const char* text;
        const char** strings;
        int stringCount;
        int* numbers;
        int numberCount;
        int* flags;
        C_ItemProperty** items;
        int itemCount;
        C_ItemProperty* item;
    };
    std::vector<Handed> handed;
    for (int i = 0; i < kLabels; ++i) {
        const std::string label = Label(i);
        Handed h{};
        h.text = item.GetString(label.c_str());
        ASSERT_NE(h.text, nullptr) << label;
        ASSERT_EQ(h.text, item.GetString(label.c_str())) << "the same text, not a new copy";
        h.strings = item.GetStringList(label.c_str(), &h.stringCount);
        h.numbers = item.GetIntList(label.c_str(), &h.numberCount);
        int flagCount = 0;
        h.flags = item.GetBoolList(label.c_str(), &flagCount);
        // The flag list has one entry per piece, unlike the number list, which leaves pieces out.
        EXPECT_EQ(flagCount, h.stringCount) << label;
        h.items = item.GetItemArray(label.c_str(), &h.itemCount);
        h.item = item.GetItem(label.c_str());
        handed.push_back(h);
    }
    // The file changes under the item: nothing it handed out changes.
    for (int i = 0; i < kLabels; ++i) {
        // This replaces values of labels that exist and passes 0 after the value; the new label
        // below passes 1 there.
        ASSERT_EQ(m_ini.SetString("Chip", Label(i).c_str(), "changed", 0, 0, 0), 1);
    }
    ASSERT_EQ(m_ini.SetString("Chip", "Late", "late value", 1, 0, 0), 1);
    // Proves that the changes did reach the file, so the unchanged answers below come from the
    // item and not from a failed edit.
    EXPECT_STREQ(item.GetString("Late"), "late value") << "a label not asked before is read now";

    for (int i = 0; i < kLabels; ++i) {
        SCOPED_TRACE(Label(i));
        const std::string label = Label(i);
        const Handed& h = handed[static_cast<size_t>(i)];
        EXPECT_EQ(item.GetString(label.c_str()), h.text);
        // The address alone is not enough: the text behind it must still be the original value and
        // not "changed".
        EXPECT_EQ(std::string(h.text), Value(i));
        int count = -1;
        EXPECT_EQ(item.GetStringList(label.c_str(), &count), h.strings);
        EXPECT_EQ(count, h.stringCount);
        EXPECT_EQ(item.GetIntList(label.c_str(), &count), h.numbers);
        EXPECT_EQ(count, h.numberCount);
        EXPECT_EQ(item.GetBoolList(label.c_str(), &count), h.flags);
        EXPECT_EQ(item.GetItemArray(label.c_str(), &count), h.items);
        EXPECT_EQ(count, h.itemCount);
        EXPECT_EQ(item.GetItem(label.c_str()), h.item);
        switch (i % 4) {
        case 1: {
            ASSERT_EQ(h.stringCount, 5);
            const std::vector<std::string> strings(h.strings, h.strings + h.stringCount);
            // A blank piece between commas stays in the list as an empty string, which keeps the
            // count at 5.
            EXPECT_EQ(strings, (std::vector<std::string>{std::to_string(i), "x", "0x10", "", "11b"}));
            // "x" and the blank piece are no numbers and are skipped. For index 5 the list is 5,
            // 16, 3, with 0x10 read as hexadecimal and 11b as binary.
            ASSERT_EQ(h.numberCount, 3);
            EXPECT_EQ(h.numbers[0], i);
            EXPECT_EQ(h.numbers[1], 16);
            EXPECT_EQ(h.numbers[2], 3);
            // Even the blank piece counts as set. The first flag is 1 because an index with
            // remainder 1 is never 0.
            EXPECT_EQ(std::vector<int>(h.flags, h.flags + 5), (std::vector<int>{1, 1, 1, 1, 1}));
            EXPECT_EQ(h.itemCount, 0);
            EXPECT_EQ(h.items, nullptr);
            // A value that is no reference still gives an item to call, just an unloaded one.
            EXPECT_EQ(h.item->IsLoaded(), 0);
            break;
        }
        case 2:
            // A single reference has no braces, so it is not a list, and an empty list is null
            // with count 0.
            EXPECT_EQ(h.stringCount, 0);
            EXPECT_EQ(h.strings, nullptr);
            EXPECT_STREQ(h.item->GetSectionName(), "Other");
            EXPECT_STREQ(h.item->GetString("Name"), "other");
            break;
        case 3:
            ASSERT_EQ(h.itemCount, 2);
            EXPECT_STREQ(h.items[0]->GetSectionName(), "Other");
            EXPECT_STREQ(h.items[1]->GetSectionName(), "Third");
            // handed[2] is the first label whose value is "[Other]", so a list and a single
            // reference reach the same item.
            EXPECT_EQ(h.items[0], handed[2].item) << "one owned item per section name";
            break;
        default:
            EXPECT_EQ(h.stringCount, 0);
            break;
        }
    }
}

TEST_F(C_ItemPropertyCacheTest, AbsentLabelsAreAskedAgainAndCostNothingHandedOut) {
    C_ItemProperty item(&m_ini, "Chip");
    // Repeating the question shows that a failed lookup leaves nothing behind that changes the
    // next answer.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(item.GetString("Missing"), nullptr);
        int count = -1;
        EXPECT_EQ(item.GetStringList("Missing", &count), nullptr);
        // The count is written even on failure, so the -1 set above never reaches a caller.
        EXPECT_EQ(count, 0);
        EXPECT_EQ(item.GetInt("Missing"), -1);
    }
    // Found once it is there: absence is not kept.
    ASSERT_EQ(m_ini.SetString("Chip", "Missing", "here", 1, 0, 0), 1);
    EXPECT_STREQ(item.GetString("Missing"), "here");
    // Labels are kept by their exact bytes; another spelling reads the file's same value.
    EXPECT_STREQ(item.GetString("MISSING"), "here");
    // Both spellings read "here", but each is kept under its own key with its own copy, so the
    // addresses differ.
    EXPECT_NE(item.GetString("MISSING"), item.GetString("Missing"));
}

} // namespace
