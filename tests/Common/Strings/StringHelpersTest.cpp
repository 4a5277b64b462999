/*
 * Tests the free text helpers: bounded copying, comparison, field splitting and wildcard matching.
 * Each test calls its helper directly on literal texts, mostly from a table, and null is expected
 * to act like an empty text throughout.
 */
#include "Common/Strings/StringHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(StringHelpers, CopyTextAlwaysTerminatesWithinTheSize) {
    char buffer[6];
    // The filler makes stray writes visible: size 4 allows three characters and the terminator at
    // index 3, so index 4 must still hold '#'.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(CopyText(buffer, 4, "abcdef"), buffer);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], '#') << "nothing past the size";

    CopyText(buffer, sizeof buffer, "ab");
    EXPECT_STREQ(buffer, "ab");
    CopyText(buffer, sizeof buffer, nullptr);
    EXPECT_STREQ(buffer, "");

    buffer[0] = 'z';
    CopyText(buffer, 0, "abc");
    EXPECT_EQ(buffer[0], 'z') << "size 0 writes nothing";
}

TEST(StringHelpers, CaseBlindComparisonFoldsAsciiOnly) {
    EXPECT_EQ(CompareTextNoCase("Chip.CFG", "chip.cfg"), 0);
    EXPECT_LT(CompareTextNoCase("abc", "ABD"), 0);
    EXPECT_LT(CompareTextNoCase("ab", "ABC"), 0);
    // '_' is 0x5F, between 'A' (0x41) and 'a' (0x61), so folding to upper case would reverse this
    // order.
    EXPECT_LT(CompareTextNoCase("_", "A"), 0) << "letters fold to lower case, so '_' sorts before them";
    EXPECT_NE(CompareTextNoCase("\xC3\xA9", "\xC3\x89"), 0);
    EXPECT_GT(CompareText("\xC3", "a"), 0) << "bytes compare unsigned";
    EXPECT_EQ(CompareText(nullptr, ""), 0);
}

TEST(StringHelpers, GetDelimitedFieldCountsFromOne) {
    struct Case {
        const char* text;
        int index;
        const char* field;
    };
    // Both ',' and ';' separate fields, and the blanks around a field are trimmed. Neighbouring
    // separators enclose an empty field, so "c" is the third field of "a,,c". Index 0 or below
    // gives the whole text, trimmed; an index past the last field gives an empty one.
    const Case cases[] = {
        {"a, b;c", 1, "a"},
        {"a, b;c", 2, "b"},
        {"a, b;c", 3, "c"},
        {"a, b;c", 4, ""},
        {" a, b;c\n", 0, "a, b;c"},
        {" a, b;c", -1, "a, b;c"},
        {"a,,c", 2, ""},
        {"a,,c", 3, "c"},
        {",x", 1, ""},
        {"\t rel\\f.bin \n, /abs/f.bin", 1, "rel\\f.bin"},
        {"", 1, ""},
        {nullptr, 1, ""},
        {nullptr, 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetDelimitedField(c.text, c.index).str(), c.field)
            << (c.text ? c.text : "(null)") << " #" << c.index;
    }
}

TEST(StringHelpers, WildcardMatchCoversTheWholeText) {
    struct Case {
        const char *pattern, *text;
        int match;
    };
    // '?' stands for exactly one character, so it fails on an empty text, while '*' may stand for
    // none. In "*ab" against "aab" the star must cover just the first "a"; a matcher that settled
    // on the earliest "a" would fail at the next character.
    const Case cases[] = {
        {"*.ini", "log.ini", 1},
        {"a?c", "abbc", 0},
        {"a*", "a", 1},
        {"a?c", "abc", 1},
        {"*", "", 1},
        {"", "", 1},
        {"", "a", 0},
        {"?", "", 0},
        {"a*b*c", "aXbYc", 1},
        {"a*b*c", "aXbY", 0},
        {"*ab", "aab", 1}, // the star has to give back what it swallowed
        {"*aab", "aaab", 1},
        {"a*ab*", "aaab", 1},
        {"*.ini", "log.ini.bak", 0},
        {"*.INI", "log.ini", 0}, // case-sensitive
        {"**a", "a", 1},
        {"a**", "a", 1},
        {"a", "ab", 0},
        {"ab", "a", 0},
        {nullptr, "", 1},
        {"*", nullptr, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match)
            << (c.pattern ? c.pattern : "(null)") << " vs " << (c.text ? c.text : "(null)");
    }
}

} // namespace
