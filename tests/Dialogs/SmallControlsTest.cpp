/*
 * Drives a property row and a tab list directly and checks what they give back: the text for each
 * word and the number of change calls, then tab indexes, the selection and the stored text. Each
 * test builds its own object, so nothing passes between tests, but inside a test the later checks
 * depend on the calls before them.
 */
#include "Dialogs/CMyPropertyGridProperty.h"
#include "Dialogs/CMyTabControl.h"

#include <gtest/gtest.h>

#include <string>

TEST(CMyPropertyGridProperty, ShowsAWordAsEightHexDigits) {
    CMyPropertyGridProperty row("CONFIG0");
    int redraws = 0;
    row.SetChangeHandler([&] { ++redraws; });
    EXPECT_EQ(row.FormatProperty(), "");
    const std::pair<DWORD, const char*> cases[] = {
        {0, "0x00000000"}, {0xFFFFFF7F, "0xFFFFFF7F"}, {0x1A, "0x0000001A"}, {0x80000000, "0x80000000"}};
    for (const auto& [word, text] : cases) {
        row.SetWord(word);
        EXPECT_EQ(row.FormatProperty(), text);
    }
    row.SetText("any text");
    EXPECT_EQ(row.FormatProperty(), "any text");
    // Four SetWord calls and one SetText make five; FormatProperty does not count as a change.
    EXPECT_EQ(redraws, 5);
    EXPECT_EQ(row.GetName(), "CONFIG0");
}

TEST(CMyTabControl, KeepsTabsAndTheChosenOne) {
    CMyTabControl tabs;
    EXPECT_EQ(tabs.GetCurSel(), -1);
    EXPECT_EQ(tabs.InsertItem(0, "Writer"), 0);
    EXPECT_EQ(tabs.InsertItem(1, "Log"), 1);
    EXPECT_EQ(tabs.InsertItem(5, "Beyond"), -1);
    EXPECT_EQ(tabs.SetCurSel(1), -1);
    // Inserting in front shifts "Log" from index 1 to 2, so the selected index has to follow it.
    EXPECT_EQ(tabs.InsertItem(0, "Chip"), 0);
    EXPECT_EQ(tabs.GetCurSel(), 2) << "the chosen tab stays the same tab";
    EXPECT_EQ(tabs.GetItemText(2), "Log");
    EXPECT_EQ(tabs.SetCurSel(7), -1);
    EXPECT_EQ(tabs.GetCurSel(), 2);
    EXPECT_EQ(tabs.SetCurSel(0), 2);
    EXPECT_EQ(tabs.GetItemText(3), "");
    tabs.DeleteAllItems();
    EXPECT_EQ(tabs.GetItemCount(), 0);
    EXPECT_EQ(tabs.GetCurSel(), -1);
}

TEST(CMyTabControl, DrawsAtMostNinetyNineCharactersOfATabText) {
    CMyTabControl tabs;
    tabs.InsertItem(0, std::string(120, 'x'));
    EXPECT_EQ(tabs.GetItemText(0), std::string(99, 'x'));
    // Characters, not bytes: "é" is two bytes.
    std::string accented;
    for (int i = 0; i < 100; ++i) {
        accented += "\xC3\xA9";
    }
    tabs.InsertItem(1, accented);
    // 99 characters of two bytes each are 198 bytes; a cut at byte 99 would split a character.
    EXPECT_EQ(tabs.GetItemText(1), accented.substr(0, 198));
    EXPECT_EQ(CMyTabControl::kBackColour, 0xF0F0F0u);
    EXPECT_EQ(CMyTabControl::kTextColour, 0u);
}
