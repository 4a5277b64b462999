// The whole-resource update of the voice chip over the online box, from its file to what reached
// the chip: the segments in table order with their reset pulses, write starts, pages (the last
// one filled with 0xFF), read-backs, write ends and checksums; the board-size rule; and files
// that are refused before any chip command.
#include "IcpVoiceTestSupport.h"

using namespace icpvoice;

namespace {

// The note the simulated chip logs for a write start: D0, the project ID's upper two bytes (AA BB
// of 0xAABBCCDD), the PDID high byte first, then a check byte, the complement of the sum modulo
// 256. For 0x11223344 the bytes add up to 0x2DF, so the sum keeps DF and the check byte is 20: "D0
// AA BB 11 22 33 44 20".
std::string WriteStartNote(DWORD pdid = kPdid) {
    char text[64];
    const BYTE bytes[7] = {0xD0, 0xAA, 0xBB, BYTE(pdid >> 24), BYTE(pdid >> 16), BYTE(pdid >> 8), BYTE(pdid)};
    BYTE sum = 0;
    for (BYTE b : bytes) {
        sum = BYTE(sum + b);
    }
    // The cast on ~sum matters: ~ promotes to int, and without it the check byte would print as
    // FFFFFF20 instead of 20.
    std::snprintf(text, sizeof(text), "D0 AA BB %.2X %.2X %.2X %.2X %.2X", bytes[3], bytes[4], bytes[5],
                  bytes[6], BYTE(~sum));
    return text;
}

} // namespace

// The fixture's constructor zeroes the verify, board-check and wait settings for each test and its
// destructor restores them, so a test may change these without cleaning up.
class IcpVoiceUpdate : public IcpVoiceTest {};

// The table names 0x3000 before 0x1000, so an update that sorted its segments by address would
// fail here. The sizes cover both page cases: 1000 bytes take a full page and a part-filled one,
// 512 exactly one page.
TEST_F(IcpVoiceUpdate, TwoSegmentsReachTheChipInTableOrderOnEveryRoad) {
    const Segment first{0x3000, SegmentData(1000, 1)};
    const Segment second{0x1000, SegmentData(512, 2)};
    for (Road r : {Road::Disk, Road::I2C, Road::Hid}) {
        for (BYTE verify : {0, 1}) {
            SCOPED_TRACE(std::string(RoadName(r)) + (verify ? ", verify" : ""));
            // A new simulation folder for each run, so Notes() and Memory() see this run alone; it
            // also sets the road that Bus() turns into the notes' prefix.
            Use(r);
            g_GlobalSetting.ISPUpdateVerify = verify;
            const std::string path = WriteBytes("whole.bin", WholeFile({first, second}));
            const int result = r == Road::I2C ? page->RunKVDUpdateResourceI2C(path, kI2C)
                                              : page->RunKVDUpdateResourceTwoWire(path);
            ASSERT_EQ(result, 1) << testing::PrintToString(Lines());
            const std::string b = Bus();
            // Opening the box leaves these two levels, and closing it adds the same pair at the
            // end; the pulse inside each segment runs the other way, 0 then 1.
            std::vector<std::string> expected = {"reset 1", "reset 0"};
            // Appends one segment's whole exchange to expected, so the calls must follow the
            // table's order. The project line is the chip's own note and carries no bus prefix; it
            // shows only the upper half of the ID, as the lower half is not sent.
            const auto segment = [&](const std::vector<std::string>& pages) {
                for (const char* s : {"reset 0", "reset 1"}) {
                    expected.push_back(s);
                }
                expected.push_back(b + "84 7B");
                expected.push_back(b + WriteStartNote());
                expected.push_back("write start project 0xAABB0000");
                for (const auto& p : pages) {
                    expected.push_back(b + p);
                }
                expected.push_back(b + "D1 2E");
                expected.push_back(b + "D4 2B");
                expected.push_back(b + "83 7C");
            };
            // A page read: D3, the address, the command's check byte.
            if (verify) {
                // Each page is read back before the next is written. The second address is 0x3000
                // + 512 = 0x3200, and 513 is one byte more than a page. Check bytes follow the
                // write start's rule: D3 + 30 = 0x103, low byte 03, complement FC.
                segment({"D2 00 30 00 data 513", "D3 00 30 00 FC", "D2 00 32 00 data 513", "D3 00 32 00 FA"});
                segment({"D2 00 10 00 data 513", "D3 00 10 00 1C"});
            } else {
                segment({"D2 00 30 00 data 513", "D2 00 32 00 data 513"});
                segment({"D2 00 10 00 data 513"});
            }
            expected.push_back("reset 1");
            expected.push_back("reset 0");
            EXPECT_EQ(Notes(), expected);
            EXPECT_EQ(Memory(0x3000, 1000), first.data);
            EXPECT_EQ(Memory(0x1000, 512), second.data);
            // The second page of the first segment: 488 data bytes and 24 of fill (the chip's checksum
            // agreed with the file's sum, which covers the data alone).
            EXPECT_EQ(Memory(0x3000 + 1000, 24), std::vector<BYTE>(24, 0xFF));
        }
    }
    // The lines of the last run keep their order per segment.
    EXPECT_TRUE(LinesInOrder(
        {"Information: Check file data checksum success.", "Information: ISP update header is for KVD6.3",
         "Information: ISP segment data check checksum success.",
         "Information: read binary file Project ID(0xAABBCCDD) and Chip PDID(0x11223344).",
         "Information: Read update resource information success(ISPAddress:0x3000, Size:0x3E8).",
         "Information: Run KVD ISP update resource all page success.",
         "Information: Run KVD ISP write end success.",
         "Information: Run KVD ISP check checksum command success.",
         "Information: Read update resource information success(ISPAddress:0x1000, Size:0x200).",
         "Information: Run KVD ISP check checksum command success."}));
    // Progress per segment: 51 after the first page, 100 after the last.
    const auto lines = env.ConsoleLines();
    // 512 of 1000 bytes is 51 %, so this line can come only from the two-page segment; the other
    // one is done after its single page.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Progress: 51 %"), lines.end());
}

// The file is well formed and differs from the box only in its PDID, so the refusal comes from the
// chip and not from the file checks.
TEST_F(IcpVoiceUpdate, WriteStartForAnotherPdidIsRefusedAndTheChipLeft) {
    Use(Road::Disk);
    const std::string path = WriteBytes("other.bin", WholeFile({{0x1000, SegmentData(600, 3, 0x55667788)}}));
    EXPECT_EQ(page->RunKVDUpdateResourceTwoWire(path), 0);
    EXPECT_TRUE(
        LinesInOrder({"Error: Run KVD ISP write start fail, receive RTN 0x5A.",
                      "Error: Run KVD ISP write start fail.(Project ID:0xAABBCCDD, Chip PDID:0x55667788)"}));
    // The refused write start is logged twice, as received and as refused. No D2 page follows it,
    // yet 83 7C and the closing reset levels are still sent.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"reset 1", "reset 0", "reset 0", "reset 1", "two-wire 84 7B",
                                                 "two-wire " + WriteStartNote(0x55667788),
                                                 "refused " + WriteStartNote(0x55667788) +
                                                     ": PDID 0x55667788 is not the chip's 0x11223344",
                                                 "two-wire 83 7C", "reset 1", "reset 0"}));
}

// The segment starts at 0x1000 and is 0x2000 long, so it ends at 0x3000, past the 0x2800 main
// body, although its length alone would fit. The same file is refused, accepted with a notice, or
// accepted unchecked, depending on the chip's name and the skip setting.
TEST_F(IcpVoiceUpdate, BoardSizeRule) {
    struct Case {
        const char* name;
        const char* chip;
        BYTE skip;
        int result;
        // Null when the case expects no particular status line.
        const char* line;
    };
    const Case cases[] = {
        {"flash too small", "K210L", 0, 0,
         "Error: Update size (0x00002000) is over the board size(0x00002800)."},
        {"KVD8573 on its main body", "KVD8573", 0, 1,
         "Information: Updated area (0x001000-0x003000) exceeds the flash size (0x002800), so updating the "
         "SPIFlash "
         "area may be required."},
        {"board not checked", "K210L", 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sChipInfo chip = icptest::Item(c.chip, 0x2101, 0x00AB2101);
        chip.MainBodySize = 0x2800;
        // The chip list and the skip setting are in place before Use() makes the page.
        g_ChipInfoList = {chip};
        g_GlobalSetting.CommandParam.SkipCheckBoardInfo = c.skip;
        Use(Road::Disk);
        const std::string path = WriteBytes("big.bin", WholeFile({{0x1000, SegmentData(0x2000, 4)}}));
        EXPECT_EQ(page->RunKVDUpdateResourceTwoWire(path), c.result);
        if (c.line != nullptr) {
            EXPECT_TRUE(HasLine(c.line)) << testing::PrintToString(Lines());
        }
        // A refused segment sends no chip command.
        EXPECT_EQ(ChipNotes().empty(), c.result == 0);
    }
}

// Several cases damage only the second segment while the first stays intact, so they also show
// that the whole file is judged before the first segment is sent.
TEST_F(IcpVoiceUpdate, DamagedFilesAreRefusedBeforeAnyChipCommand) {
    const auto good = WholeFile({{0x1000, SegmentData(600, 5)}, {0x2000, SegmentData(40, 6)}});
    // Offsets in the good file: header 18, first segment header at 18, its data at 28 (600 bytes),
    // second segment header at 628, data at 638 (40 bytes), table at 678 (8 bytes), checksum at 686.
    const auto edit = [&good](const std::function<void(std::vector<BYTE>&)>& change, bool reseal = true) {
        auto file = good;
        change(file);
        if (reseal) {
            Reseal(file);
        }
        return file;
    };
    // Writes a number high byte first, as the file's fields hold it: 680 becomes 00 00 02 A8.
    const auto put32 = [](std::vector<BYTE>& file, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            file[at + i] = BYTE(value >> (24 - 8 * i));
        }
    };
    struct Case {
        const char* name;
        std::vector<BYTE> file;
        std::string line;
    };
    // The values sit just past each limit. A table at 680 needs 8 bytes and would end at 688,
    // beyond the checksum's start at 686; 0xFFFFFFFC + 8 wraps to 4 in 32 bits and would look
    // small. Offset 682 is the second table entry; a 10-byte segment header at 680 does not fit
    // before 686. Offsets 628 and 632 are the second segment's address and size, and 0xFFFFFFF0 +
    // 0x28 passes 4 GiB. Byte 650 lies in its data, so only the segment's own sum notices.
    // Messages count segments from 0.
    const std::vector<Case> cases = {
        {"one byte", {0x12}, "Error: The update file holds 0x1 bytes, too few for its checksum."},
        {"file checksum", edit([](auto& f) { f.back() ^= 1; }, false),
         "Error: Check file data checksum fail."},
        {"header cut", edit([](auto& f) { f.resize(12); }), "Error: Read ISP update header size no match."},
        {"signature", edit([](auto& f) { f[3] = 'C'; }), "Error: Incorrect ISP update file"},
        {"table into the checksum", edit([&](auto& f) { put32(f, 14, 680); }),
         "Error: Offset of segment Information error."},
        {"table offset wraps", edit([&](auto& f) { put32(f, 14, 0xFFFFFFFC); }),
         "Error: Offset of segment Information error."},
        {"no segments", edit([](auto& f) { f[12] = f[13] = 0; }), "Error: No update segment data."},
        {"segment header past the data", edit([&](auto& f) { put32(f, 682, 680); }),
         "Error: Read ISP segment data header size no match."},
        {"segment longer than the file", edit([&](auto& f) { put32(f, 632, 0xFFFFFFF0); }),
         "Error: Read ISP segment data size no match."},
        {"segment under eight bytes", edit([&](auto& f) { put32(f, 632, 7); }),
         "Error: ISP segment 1 holds 0x7 bytes, too few for its project ID and chip PDID."},
        {"segment past 4 GiB", edit([&](auto& f) { put32(f, 628, 0xFFFFFFF0); }),
         "Error: ISP segment 1 (0x28 bytes at ISP address 0xFFFFFFF0) runs past the 32-bit address space."},
        {"segment sum", edit([](auto& f) { f[650] ^= 0x10; }),
         "Error: ISP segment data check checksum fail."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so that notes from an earlier one cannot hide or fake a
        // chip command.
        Use(Road::Disk);
        const std::string path = WriteBytes("damaged.bin", c.file);
        EXPECT_EQ(page->RunKVDUpdateResourceTwoWire(path), 0);
        EXPECT_TRUE(HasLine(c.line)) << testing::PrintToString(Lines());
        // Judged before the box is opened: not even a reset level reaches the chip.
        EXPECT_TRUE(Notes().empty()) << testing::PrintToString(Notes());
    }
    // A path that was never written: the update returns 0 and its error names the full path.
    Use(Road::Disk);
    EXPECT_EQ(page->RunKVDUpdateResourceTwoWire(env.dir.Path().string() + "/missing.bin"), 0);
    EXPECT_TRUE(HasLine("Error: Unknown file size. File Path:" + env.dir.Path().string() + "/missing.bin."));
}
