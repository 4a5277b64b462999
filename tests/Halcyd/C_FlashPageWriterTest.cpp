/*
 * Tests the page writer on flash kept in a byte vector, so that both the final content and the
 * exact order of reads, writes and erases can be checked. The writer reaches the flash through
 * three bound operations that log their calls; a write can only clear bits, and an erase blanks a
 * 512-byte page. The fake can also ignore erases or throw from one, which drives the writer into
 * its retries, its questions to the user and its restoring of the bytes around a range.
 */
#include "IceCmd/C_FlashPageWriter.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Support/TempDir.h"
#include "Transport/CUsbMscExcp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Flash behind the writer's three operations, with a log of each call.
class FlashMemory {
public:
    FlashMemory() : bytes(0x4000, 0xFF) {}

    void Bind(C_FlashPageWriter& writer) {
        writer.Bind(
            [this](BYTE* data, DWORD length, DWORD address) {
                calls.push_back("read " + Hex(address) + " " + Hex(length));
                std::copy_n(bytes.begin() + address, length, data);
            },
            [this](BYTE* data, DWORD length, DWORD address) {
                calls.push_back("write " + Hex(address) + " " + Hex(length));
                // Programming turns 1 bits into 0 but not back, so a write over bytes that were
                // not erased leaves the AND of both values and the content check shows it.
                for (DWORD i = 0; i < length; ++i) {
                    bytes[address + i] &= data[i];
                }
            },
            [this](DWORD address) {
                calls.push_back("erase " + Hex(address));
                if (static_cast<int64_t>(address) == failingErase) {
                    throw CUsbMscExcp(0x25190000, "erase", "the page erase failed");
                }
                // Returns as if the erase had worked and leaves the bytes alone, so only the
                // writer's own blank check can find out.
                if (stuckErases > 0) {
                    --stuckErases;
                    return;
                }
                // An address inside a page blanks the whole page: 0x210 / 512 * 512 is 0x200.
                std::fill_n(bytes.begin() + address / 512 * 512, 512, 0xFF);
            });
    }
    static std::string Hex(DWORD value) {
        char text[16];
        std::snprintf(text, sizeof(text), "%X", value);
        return text;
    }

    std::vector<BYTE> bytes;
    std::vector<std::string> calls;
    int stuckErases = 0;
    // The erase of this page fails as the box would (none: -1).
    int64_t failingErase = -1;
};

TEST(FlashPageWriterTest, AWriteWithoutEraseKeepsTheUnitBytesAroundTheData) {
    C_FlashPageWriter writer;
    FlashMemory flash;
    flash.Bind(writer);
    for (DWORD a = 0x200; a < 0x208; ++a) {
        flash.bytes[a] = static_cast<BYTE>(a);
    }
    std::fill_n(flash.bytes.begin() + 0x202, 3, 0xFF); // erased where the data goes
    const BYTE data[3] = {0x00, 0x01, 0x02};
    // The data covers 0x202 to 0x204 and touches two 4-byte units, 0x200 and 0x204. Both are read,
    // the data is laid over them, and eight bytes are written and read back.
    EXPECT_EQ(writer.Download(data, 3, 0x202, 0, false), 1);
    EXPECT_EQ(flash.calls,
              (std::vector<std::string>{"read 200 4", "read 204 4", "write 200 8", "read 200 8"}));
    EXPECT_EQ(std::vector<BYTE>(flash.bytes.begin() + 0x200, flash.bytes.begin() + 0x208),
              (std::vector<BYTE>{0x00, 0x01, 0x00, 0x01, 0x02, 0x05, 0x06, 0x07}));
}

TEST(FlashPageWriterTest, ErasedWritesGoByPageAndZerosNeedNoErase) {
    C_FlashPageWriter writer;
    FlashMemory flash;
    flash.Bind(writer);
    const BYTE zeros[4] = {};
    // Zeros can be programmed over any content, so despite the erase flag this goes like a write
    // without erase: one unit is read, written and verified.
    EXPECT_EQ(writer.Download(zeros, 4, 0x400, 0, true), 1);
    EXPECT_EQ(flash.calls, (std::vector<std::string>{"read 400 4", "write 400 4", "read 400 4"}));
    flash.calls.clear();
    std::vector<BYTE> data(0x300, 0x5A);
    // The range 0x1100 to 0x13FF starts in the middle of page 0x1000, so the 0x100 bytes before it
    // are saved and written again. It ends on a page border, so there is no tail. One read
    // verifies all 0x400 bytes.
    EXPECT_EQ(writer.Download(data.data(), 0x300, 0x1100, 0x100, true), 1);
    EXPECT_EQ(flash.calls, (std::vector<std::string>{"read 1000 100", "erase 1000", "erase 1200",
                                                     "write 1000 100", "write 1100 100", "write 1200 100",
                                                     "write 1300 100", "read 1000 400"}));
}

TEST(FlashPageWriterTest, EraseRangeRestoresTheHeadAndTailAroundTheRange) {
    C_FlashPageWriter writer;
    FlashMemory flash;
    flash.Bind(writer);
    for (DWORD a = 0x1200; a < 0x1400; ++a) {
        flash.bytes[a] = 0x3C;
    }
    // Head and tail lie in the same page here. The head is saved as 8 bytes and the tail by
    // reading its whole page, both before the erase, since afterwards they would be gone.
    EXPECT_TRUE(writer.EraseRange(0x1208, 0x10));
    EXPECT_EQ(flash.calls, (std::vector<std::string>{"read 1200 8", "read 1200 200", "erase 1200",
                                                     "write 1200 8", "write 1200 200"}));
    for (DWORD a = 0x1200; a < 0x1400; ++a) {
        EXPECT_EQ(flash.bytes[a], a >= 0x1208 && a < 0x1218 ? 0xFF : 0x3C) << std::hex << a;
    }
    flash.calls.clear();
    // Whole pages have nothing around them to save, so nothing is read or written.
    EXPECT_TRUE(writer.EraseRange(0x2000, 0x400));
    EXPECT_EQ(flash.calls, (std::vector<std::string>{"erase 2000", "erase 2200"}));
}

// An erase that fails on a later page has already erased the first: the bytes kept before and
// after the range go back all the same, and the failure still reaches the caller. A range past the
// 32-bit end is refused before anything is read or erased.
TEST(FlashPageWriterTest, TheKeptBytesGoBackWhenAnEraseFails) {
    C_FlashPageWriter writer;
    FlashMemory flash;
    flash.Bind(writer);
    std::fill_n(flash.bytes.begin(), 0x800, 0x3C);
    // The range 0x10 to 0x50F covers pages 0, 0x200 and 0x400, so the third erase throws when the
    // first two pages are already blank.
    flash.failingErase = 0x400;
    EXPECT_THROW(writer.EraseRange(0x10, 0x500), CUsbMscExcp);
    for (DWORD a = 0; a < 0x10; ++a) {
        EXPECT_EQ(flash.bytes[a], 0x3C) << std::hex << a;
    }
    for (DWORD a = 0x510; a < 0x600; ++a) {
        EXPECT_EQ(flash.bytes[a], 0x3C) << std::hex << a;
    }
    flash.calls.clear();
    // 0x10 + 0xFFFFFFFF wraps to 0xF in 32 bits.
    EXPECT_FALSE(writer.EraseRange(0x10, 0xFFFFFFFF));
    EXPECT_TRUE(flash.calls.empty());
}

TEST(FlashPageWriterTest, APageThatStaysDirtyIsAskedAboutAndNoStops) {
    testsupport::TempDir dir;
    const std::string cfg = dir.Write("ChipProperty.cfg", "[K210L]\nBlankCheck=1\nRecheckTimesBeforeAsk=2\n");
    C_ItemProperty chip(cfg.c_str(), "K210L");
    C_FlashPageWriter writer(&chip);
    EXPECT_EQ(writer.ProgramTimes(), 1); // absent counts run once
    EXPECT_EQ(writer.PageEraseTimes(), 1);
    FlashMemory flash;
    flash.Bind(writer);
    flash.bytes[0x10] = 0;
    // One more than the four attempts made below, so no erase succeeds: two attempts, Yes, two
    // more, No.
    flash.stuckErases = 5;
    platform::ScriptedPrompt prompt({IDYES, IDNO});
    writer.SetPrompt(&prompt);
    const BYTE data[4] = {1, 2, 3, 4};
    EXPECT_EQ(writer.Download(data, 4, 0x10, 0, true), E_FAIL);
    ASSERT_EQ(prompt.Questions().size(), 2u);
    EXPECT_EQ(prompt.Questions()[0].text, "Error: Erase page fail! Erase again?");
    EXPECT_EQ(prompt.Questions()[0].style, MB_YESNO | MB_ICONERROR);
    EXPECT_EQ(std::count(flash.calls.begin(), flash.calls.end(), "erase 0"), 4);
    // After a verify mismatch the writer says so and fails.
    flash.stuckErases = 0;
    flash.calls.clear();
    // Reads now give 0xFF whatever was written, so the verify cannot match. The result is 0,
    // distinct from 1 for success and E_FAIL for a declined retry.
    writer.Bind([&](BYTE* out, DWORD length, DWORD) { std::fill_n(out, length, BYTE{0xFF}); },
                [](BYTE*, DWORD, DWORD) {}, [](DWORD) {});
    EXPECT_EQ(writer.Download(data, 4, 0x10, 0, false), 0);
    EXPECT_EQ(prompt.Questions().back().text, "Error: Verify download data fail. Flash may be broken.");
}

} // namespace
