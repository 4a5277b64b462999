// How a typed KVD5 command list picks its row: the register tells apart the commands that share
// a code.
#include "App/Console/KVD5CommandTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(KVD5CommandTable, ThePickedRowFollowsCodeAndRegister) {
    const struct {
        std::vector<BYTE> bytes;
        const char* row; // nullptr: none
    } cases[] = {
        {{0x40}, "READ_STATUS"},
        {{0x48}, "READ_CHIP_ID"},
        {{0xB0, 0x00, 0x01}, "PLAY_INDEX"},
        {{0xB8, 0x03, 0x7F}, "SET_VOL"},
        {{0xB8, 0x1A, 0x00}, "IO_CONFIG"},
        {{0xB8, 0x19, 0x00}, "SET_OUT"},
        {{0xBA, 0x03}, "GET_VOL"},
        {{0xBA, 0x1A}, "IO_TYPE"},
        {{0xBA, 0x19}, "GET_INOUT"},
        // One byte, or a register no row has: the code's first row.
        {{0xB8}, "SET_VOL"},
        {{0xBA, 0x55}, "GET_VOL"},
        // A command of one byte given with more bytes is still its row (the count is checked after).
        {{0x2A, 0x19}, "STOP"},
        {{0x77}, nullptr},
        {{}, nullptr},
    };
    for (const auto& c : cases) {
        const sKVD5ChipCommand* row = FindKVD5Command(c.bytes);
        SCOPED_TRACE(c.bytes.empty() ? std::string("empty") : std::to_string(c.bytes[0]));
        if (c.row == nullptr) {
            EXPECT_EQ(row, nullptr);
        } else {
            ASSERT_NE(row, nullptr);
            EXPECT_STREQ(row->Name, c.row);
        }
    }
}
