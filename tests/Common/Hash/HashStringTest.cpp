#include "Common/Hash/HashString.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct HashCase {
    const char* text;
    uint32_t expected;
};

// Values computed once by a separate lookup2 written from the algorithm's description, with each byte
// sign-extended. Where that differs from the published (unsigned-byte) function, its value is noted.
const HashCase kCases[] = {
    {"", 0x3DF641A9}, // zero bytes: only the initial value and the length go in
    {"a", 0xDF462A3E},
    {"abc", 0x4648DCCA},
    {"Section", 0xED2B39F2},
    {"Key", 0xD69FA78F},
    {"key", 0xD7723803},          // the hash sees exact bytes: case makes a different value
    {"0123456789AB", 0x2FA95BEB}, // exactly one 12-byte round, nothing left over
    {"The quick brown fox jumps over the lazy dog", 0x853FABA2},
    // A high byte that lands in the top byte of a word: the sign bits are shifted out, so the value
    // is the published one.
    {"Caf\xE9", 0xD72E0D5B},
    // High bytes lower in a word: the published function gives 0xF61F851E and 0x74D40B4C.
    {"r\xE9sum\xE9", 0x64B23130},
    {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 0x533B9C20},
};

TEST(HashString, MatchesLookup2WithSignExtendedBytes) {
    for (const HashCase& c : kCases)
        EXPECT_EQ(HashString(c.text), c.expected) << '"' << c.text << '"';
}

} // namespace
