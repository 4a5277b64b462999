/*
 * Fixes which spellings of a number are accepted and what each yields, then covers conversion to
 * binary text and to double. One table drives the three strict forms and ParseNumber together, so
 * a row shows both which form takes a text and that ParseNumber agrees with it. The parsers report
 * success through the return value and the number through an out-value, which is 0 after a
 * failure.
 */
#include "Common/Strings/NumberText.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// It is an ordinary int value, so no row can use it as a real result: the loop would take it for a
// failure.
constexpr int kFails = 0x7EADBEEF; // marks a case that must fail (the out-value is then 0)

struct NumberCase {
    const char* text;
    int decimal, hex, binary; // kFails where that form must refuse the text
    int parsed;               // what ParseNumber gives, or kFails
};

TEST(NumberText, EachFormAndParseNumberFollowTheirRules) {
    // The spelling selects the form: plain digits are decimal, "0x" or a final "h" is hex, a final
    // "b" is binary. So "12h" is 18, and "12b" fails because 2 is not a binary digit. A marker
    // without digits, such as "0x" or "h", counts as 0. Width goes by value, not by digit count,
    // so leading zeros are accepted.
    const NumberCase cases[] = {
        {"12", 12, kFails, kFails, 12},
        {"0", 0, kFails, kFails, 0},
        {"007", 7, kFails, kFails, 7},
        {"12h", kFails, 0x12, kFails, 0x12},
        {"0x12", kFails, 0x12, kFails, 0x12},
        {"0X1f", kFails, 31, kFails, 31},
        {"1Fh", kFails, 31, kFails, 31},
        {"1fH", kFails, 31, kFails, 31},
        {"101b", kFails, kFails, 5, 5},
        {"1010B", kFails, kFails, 10, 10},
        {"0x", kFails, 0, kFails, 0},
        {"h", kFails, 0, kFails, 0},
        {"H", kFails, 0, kFails, 0},
        {"b", kFails, kFails, 0, 0},
        {"0x1Fh", kFails, kFails, kFails, kFails}, // prefix and suffix together
        {"0xh", kFails, kFails, kFails, kFails},
        {"12b", kFails, kFails, kFails, kFails},
        {"-1", kFails, kFails, kFails, kFails},
        {"+1", kFails, kFails, kFails, kFails},
        {" 1", kFails, kFails, kFails, kFails},
        {"1 ", kFails, kFails, kFails, kFails},
        {"", kFails, kFails, kFails, kFails},
        {"x", kFails, kFails, kFails, kFails},
        {"5", 5, kFails, kFails, 5},
        {"0b101", kFails, kFails, kFails, kFails},
        {"1Gh", kFails, kFails, kFails, kFails},
        // 32 bits: the upper half is valid as a bit pattern, anything wider fails.
        {"4294967295", -1, kFails, kFails, -1},
        {"2147483648", static_cast<int>(0x80000000u), kFails, kFails, static_cast<int>(0x80000000u)},
        {"4294967296", kFails, kFails, kFails, kFails},
        {"99999999999", kFails, kFails, kFails, kFails},
        {"0xFFFFFFFF", kFails, -1, kFails, -1},
        {"0x0000000000000001", kFails, 1, kFails, 1},
        {"0x100000000", kFails, kFails, kFails, kFails},
        {"100000000h", kFails, kFails, kFails, kFails},
        {"11111111111111111111111111111111b", kFails, kFails, -1, -1},
        {"111111111111111111111111111111111b", kFails, kFails, kFails, kFails},
    };
    using Parser = bool (*)(const char*, int*);
    // Every text goes through all four functions, so a row also proves that the other forms refuse
    // it.
    for (const auto& c : cases) {
        const std::pair<const char*, std::pair<Parser, int>> forms[] = {
            {"IsDecimalNumber", {IsDecimalNumber, c.decimal}},
            {"IsHexNumber", {IsHexNumber, c.hex}},
            {"IsBinaryNumber", {IsBinaryNumber, c.binary}},
            {"ParseNumber", {ParseNumber, c.parsed}},
        };
        for (const auto& [name, form] : forms) {
            const auto [parse, expected] = form;
            int value = 12345; // a failed parse must not leave anything of this or of its digits
            const bool ok = parse(c.text, &value);
            EXPECT_EQ(ok, expected != kFails) << name << "(\"" << c.text << "\")";
            EXPECT_EQ(value, expected == kFails ? 0 : expected) << name << "(\"" << c.text << "\")";
        }
    }
}

TEST(NumberText, NullTextsAndNullOutValuesAreAccepted) {
    int value = 9;
    EXPECT_FALSE(ParseNumber(nullptr, &value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(ParseNumber("0x10", nullptr));
    EXPECT_FALSE(IsBinaryNumber("2b", nullptr));
}

// The digits and the final "B" share the 32 characters, and the cut is made at the end. With 31
// bits the "B" just fits. The value 1 with 33 bits would be 32 zeros, then "1B", so just the zeros
// remain.
TEST(NumberText, ToBinaryStringKeepsAtMost32Characters) {
    struct Case {
        int value, bits;
        const char* text;
    };
    const Case cases[] = {
        {5, 4, "0101B"},
        {5, 0, "B"},
        {5, -3, "B"},
        {0xFF, 3, "111B"},
        {-1, 31, "1111111111111111111111111111111B"},
        {static_cast<int>(0x80000001u), 32, "10000000000000000000000000000001"}, // the "B" falls off
        {1, 33, "00000000000000000000000000000000"},                             // bits above 31 are 0
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(ToBinaryString(c.value, c.bits), c.text) << c.value << " " << c.bits;
    }
}

TEST(NumberText, ToBinaryStringBuffersArePerThread) {
    const char* mine = ToBinaryString(2, 2);
    // With one buffer for all threads, this call would leave "00000000B" behind the first pointer.
    // The join makes sure it has finished before the check.
    std::thread other([] { ToBinaryString(0, 8); });
    other.join();
    EXPECT_STREQ(mine, "10B");
}

// Leading blanks are skipped and whatever follows the number is ignored. "nan" gives 0, although
// strtod would accept it.
TEST(NumberText, TextToDoubleReadsTheLeadingNumber) {
    EXPECT_DOUBLE_EQ(TextToDouble("2.5"), 2.5);
    EXPECT_DOUBLE_EQ(TextToDouble("  -1e2xyz"), -100.0);
    EXPECT_DOUBLE_EQ(TextToDouble("abc"), 0.0);
    EXPECT_DOUBLE_EQ(TextToDouble("nan"), 0.0);
    EXPECT_DOUBLE_EQ(TextToDouble(nullptr), 0.0);
}

} // namespace
