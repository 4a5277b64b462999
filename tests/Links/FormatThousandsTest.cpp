/*
 * Checks that FormatThousands joins two 32-bit halves into one number and puts commas between
 * groups of three digits.
 */
#include "Settings/FormatThousands.h"

#include <gtest/gtest.h>

TEST(FormatThousands, GroupsDigitsInThrees) {
    struct Case {
        DWORD low;
        DWORD high;
        const char* text;
    };
    // The value is high * 2^32 + low: for low 0x40000010 and high 1 that is 4294967296 +
    // 1073741840 = 5368709136.
    const Case cases[] = {
        {0, 0, "0"},
        {7, 0, "7"},
        {999, 0, "999"},
        {1000, 0, "1,000"},
        {10000, 0, "10,000"},
        {100000, 0, "100,000"},
        {1234567, 0, "1,234,567"},
        {0xFFFFFFFFu, 0, "4,294,967,295"},
        {0, 1, "4,294,967,296"}, // the high half counts
        {0x40000010u, 1, "5,368,709,136"},
        {0xFFFFFFFFu, 0xFFFFFFFFu, "18,446,744,073,709,551,615"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatThousands(c.low, c.high), c.text) << c.low << " " << c.high;
    }
}
