#include "Common/Hash/HashString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

std::string Lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Every length across the 12-byte rounds and the word-sized tail pieces, over letters of both cases,
// the bytes next to the letter ranges, and bytes of 0x80 and above (which are read one at a time).
TEST(HashStringFolded, IsHashStringOfTheLowerCasedText) {
    const std::string alphabet = std::string("@AZ[`az{09 _-.") + "\x7F\x80\xC3\xA9\xFF";
    std::mt19937 random(12);
    for (size_t length = 0; length <= 40; ++length) {
        for (int round = 0; round < 200; ++round) {
            std::string text;
            for (size_t i = 0; i < length; ++i) {
                text.push_back(alphabet[random() % alphabet.size()]);
            }
            ASSERT_EQ(HashStringFolded(text.data(), text.size()), HashString(Lowered(text).c_str()))
                << "length " << length << " round " << round;
        }
    }
}

TEST(HashStringFolded, ReadsOnlyTheGivenBytes) {
    const char text[] = "PropertyNameXYZ";
    EXPECT_EQ(HashStringFolded(text, 8), HashString("property"));
    EXPECT_EQ(HashStringFolded(text, 0), HashString(""));
    EXPECT_EQ(HashStringFolded("Section", 7), HashString("section"));
    EXPECT_NE(HashStringFolded("Section", 7), HashString("Section")) << "folded, unlike HashString";
}

} // namespace
