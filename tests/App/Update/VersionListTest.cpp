/*
 * Pins down how version texts are ordered and how lines of a version list become entries. The
 * first test parses pairs of texts and compares the results, then feeds in texts that must not
 * parse. The second parses one list that mixes good and bad lines, and relies on the same version
 * parsing to reject a line and to check an entry.
 */
#include "App/Update/ParseVersionList.h"
#include "App/Update/VersionNumber.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionNumber, ComparesPieceByPieceAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int order; // sign of a <=> b
    };
    // Missing or empty pieces count as zero, so "1.0" equals "1.00.000" and "1..2" equals "1.0.2".
    // The 23-digit pieces differ only in the last digit, which a 64-bit integer or a double could
    // not tell apart.
    const std::vector<Case> cases{
        {"1.0.1", "1.00.000", 1},
        {"1.00.000", "1.00.000", 0},
        {"1.0", "1.00.000", 0},
        {"2.0", "1.00.000", 1},
        {"1.00.000.1", "1.00.000", 1},
        {"1.2.3.4.5", "1.2.3.4.4", 1}, // more than four pieces
        {"1.65536", "1.65535", 1},     // past 16 bits
        {"1.99999999999999999999999", "1.99999999999999999999998", 1},
        {"10", "9", 1},
        {"01.2", "1.2", 0},
        {" 1 . 2 ", "1.2", 0},
        {"1..2", "1.0.2", 0},
        {"", "0", 0},
        {"0.9", "1", -1},
    };
    for (const auto& test : cases) {
        const auto a = VersionNumber::Parse(test.a);
        const auto b = VersionNumber::Parse(test.b);
        ASSERT_TRUE(a && b) << test.a << " / " << test.b;
        const auto order = *a <=> *b;
        // The result of <=> is not an int and compares only with literal zero, so it is mapped to
        // -1, 0 or 1 first.
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, test.order) << test.a << " vs " << test.b;
    }
    for (const char* bad : {"1.0a", "v1.0", "1.-1", "1.0 beta", "0x10"}) {
        EXPECT_FALSE(VersionNumber::Parse(bad)) << bad;
    }
}

TEST(ParseVersionList, TakesSixFieldLinesAndSkipsTheRest) {
    // Both comment lines have six fields and a valid version, so only the semicolon can exclude
    // them. The last line has no line break and must still count.
    const auto entries = ParseVersionList("; comment | a | b | 1.0 | u | i\r\n"
                                          "   \r\n"
                                          "1|Flashpress|x|1.0.1|https://h/a/P.7z|setup.sh\r\n"
                                          "2 | Tool | y | 2.0 | https://h/b/Q.7z | q.sh | extra | more\n"
                                          "3 | short | line | 1.0 | url\n"
                                          "4 | Bad | z | 1.x | https://h/c/R.7z | r.sh\n"
                                          "  ;indented comment|a|b|1|u|i\n"
                                          "5|Last|w|3|https://h/d/S.7z|s.sh");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Number, 1);
    EXPECT_EQ(entries[0].ToolName, "Flashpress");
    EXPECT_EQ(entries[0].VersionText, "1.0.1");
    EXPECT_EQ(entries[0].Url, "https://h/a/P.7z");
    EXPECT_EQ(entries[0].InstallerName, "setup.sh");
    EXPECT_EQ(entries[1].Field2, "y");
    EXPECT_EQ(entries[1].InstallerName, "q.sh");
    EXPECT_EQ(entries[1].Version, *VersionNumber::Parse("2"));
    EXPECT_EQ(entries[2].ToolName, "Last");
    EXPECT_EQ(entries[2].InstallerName, "s.sh");
}

} // namespace
