// The trace history's text: rows per cycle and per instruction, the announced cycle count, fetch
// errors as rows, and the disassembler's failures.
#include "History/C_TraceHistory.h"
#include "History/C_MidHeapMem.h"
#include "History/fetch_error.h"

#include "Common/Msg/sMsgReport.h"
#include "Platform/MessageTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Lengths: 0x20 and 0x4C three bytes, 0xA9 two, the rest one; the text names the bytes.
class FakeDisAsm : public I_DisAsm {
public:
    // Fills the text even when it is about to report a failure, so the history must go by the
    // result and not by the text. The bytes 20 34 12 give "OP 20 34 12" plus the tail, and
    // snprintf cuts the whole to the caller's size with the terminator kept.
    HRESULT Disassemble(const uint8_t* bytes, int32_t length, char* text, int32_t size) override {
        std::string out = "OP";
        for (int32_t i = 0; i < length; ++i) {
            // A blank, two hex digits and the terminator fill the four characters exactly.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
            out += hex;
        }
        out += tail;
        std::snprintf(text, static_cast<size_t>(size), "%s", out.c_str());
        return failDisassembly;
    }
    HRESULT InstructionLength(uint8_t opcode, int32_t* length) override {
        // An opcode without an entry counts as one byte, so erasing a test's override brings the
        // default back.
        const auto it = lengths.find(opcode);
        *length = it == lengths.end() ? 1 : it->second;
        return 0;
    }
    std::map<uint8_t, int32_t> lengths{{0x20, 3}, {0x4C, 3}, {0xA9, 2}};
    std::string tail;
    // Returned as it stands, so a test can pick a value and follow it through the history.
    HRESULT failDisassembly = 0;
};

std::vector<BYTE> EmptyCycles(size_t count) {
    std::vector<BYTE> records;
    for (size_t i = 0; i < count; ++i) {
        // A cycle record is five bytes long, and 0x80 in its first byte marks it as empty.
        records.insert(records.end(), {0x80, 0, 0, 0, 0});
    }
    return records;
}

// The address goes in high byte first, between the flags and the data: 0x018010 becomes 01 80 10.
void AddCycle(std::vector<BYTE>& records, BYTE flags, DWORD address, BYTE data) {
    records.insert(records.end(), {flags, BYTE(address >> 16), BYTE(address >> 8), BYTE(address), data});
}

// Splits at CR LF. Null gives no lines, and a last piece without a separator still counts, so
// "a\r\nb" gives two lines and "a\r\n" gives one.
std::vector<std::string> Lines(const char* text) {
    std::vector<std::string> lines;
    std::string all = text == nullptr ? "" : text;
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find("\r\n", at);
        lines.push_back(all.substr(at, end - at));
        // Without a separator end is npos. The substr above clamps the huge count, but npos + 2
        // would wrap round to 1 and start the loop over, so the end of the text is set here
        // instead.
        at = end == std::string::npos ? all.size() : end + 2;
    }
    return lines;
}

class TraceHistoryTest : public ::testing::Test {
protected:
    // The history gets plain pointers to two fixture members. They are declared before it, so it
    // is destroyed before they are; keep that order.
    void SetUp() override {
        history.SetDisAsm(&disassembler);
        history.SetMainWnd(&window);
    }
    std::vector<std::string> Reports() const {
        std::vector<std::string> texts;
        for (const std::string& text : reports) {
            // Drops whatever stands before "Total". A report without that word makes find return
            // npos, and substr then throws, which fails the test.
            texts.push_back(text.substr(text.find("Total")));
        }
        return texts;
    }

    FakeDisAsm disassembler;
    std::vector<std::string> reports;
    // Plays the host's main window. lParam carries the address of the report, which is copied out
    // during the call, so the kept text does not depend on the sender's memory afterwards.
    platform::MessageRecorder window{[this](const platform::Message& message) -> LRESULT {
        if (message.id == WM_MSGREPORT && message.lParam != 0) {
            sMsgReport report;
            std::memcpy(&report, reinterpret_cast<const void*>(message.lParam), sizeof(report));
            EXPECT_EQ(report.type, 6);
            reports.push_back(report.text);
        }
        return 0;
    }};
    C_TraceHistory history;
};

// Rows start at the first record with 0x40 set, so the cycle at 0x1000 gets none, and they stop at
// the empty record, so the NOP at 0x1235 is not listed either.
TEST_F(TraceHistoryTest, CycleRowsMarkCodeCyclesAndTheInstructionText) {
    // Two empty records, a cycle before the first opcode fetch, then LDA #$42 (2 cycles), JSR
    // $1234 (6 cycles, its last operand byte read in the sixth) and a NOP cut off by an empty record.
    auto records = EmptyCycles(2);
    AddCycle(records, 0x20, 0x1000, 0x11);
    // Linear 0x018010 prints as 03:8010: divided by 0x8000 it gives bank 3, and the remainder 0x10
    // is put on top of 0x8000. The addresses below 0x8000 print unchanged in bank 00.
    AddCycle(records, 0x60, 0x018010, 0xA9); // SYNC, RWB
    AddCycle(records, 0x20, 0x018011, 0x42);
    AddCycle(records, 0x40, 0x1012, 0x20);
    AddCycle(records, 0x00, 0x1013, 0x34);
    // This cycle and the next two carry no operand, so their data column stays blank. Taking the
    // third cycle's byte as the high operand would print 20 34 10 instead of 20 34 12.
    AddCycle(records, 0x00, 0x1FF, 0x10);
    AddCycle(records, 0x10, 0x1FE, 0x10); // VPB
    AddCycle(records, 0x00, 0x1FD, 0x99);
    AddCycle(records, 0x00, 0x1014, 0x12);
    AddCycle(records, 0x40, 0x1234, 0xEA);
    // The announced count starts from a full buffer of 2048 cycles. The two leading empty records
    // come off and this one does not, which gives 2046 although the vector holds just 14 records.
    records.insert(records.end(), {0x80, 0, 0, 0, 0});
    AddCycle(records, 0x40, 0x1235, 0xEA);
    int length = -1;
    ASSERT_EQ(history.FillHistoryByCycle(&length, records), S_OK);
    const auto lines = Lines(history.Text());
    // The reported length is two more than strlen, for this text and for the bare header below.
    EXPECT_EQ(length, static_cast<int>(std::strlen(history.Text()) + 2));
    const std::vector<std::string> expected{
        "PC      Code Instruction          SYNC RWB VPB", "03:8010 A9   OP A9 42             1    1   0  ",
        "        42                        0    1   0  ", "00:1012 20   OP 20 34 12          1    0   0  ",
        "        34                        0    0   0  ", "                                  0    0   0  ",
        "                                  0    0   1  ", "                                  0    0   0  ",
        "        12                        0    0   0  ", "00:1234 EA   OP EA                1    0   0  ",
    };
    EXPECT_EQ(lines, expected);
    for (const std::string& line : lines) {
        // The header and the rows share one width, 46 columns plus CR LF.
        EXPECT_EQ(line.size() + 2, 48u) << line;
    }
    // Only the leading empty records are left out of the count.
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Total Cycles in History: 2046"}));
}

// A buffer of empty records is a success, not a failure. The header with its CR LF is 48
// characters, so the length is 50, and 2048 less 2048 leading empties announces 0.
TEST_F(TraceHistoryTest, AnEmptyTraceGivesTheHeaderAndACountOfZero) {
    int length = -1;
    ASSERT_EQ(history.FillHistoryByCycle(&length, EmptyCycles(2048)), S_OK);
    EXPECT_EQ(std::string(history.Text()), "PC      Code Instruction          SYNC RWB VPB\r\n");
    EXPECT_EQ(length, 50);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Total Cycles in History: 0"}));
}

TEST_F(TraceHistoryTest, InstructionRowsTakeTheirBytesFromTheImages) {
    history.SetProgramBase(0x1000);
    history.SetDataBase(0x400000);
    // The five bytes lie at 0x1000 to 0x1004. The jump at 0x1001 finds its operands, but 0xA9 at
    // 0x1004 wants one more byte, and the error row names 0x1005, where the fetch failed, not the
    // instruction's own address.
    history.SetInternalImage(std::vector<BYTE>{0xEA, 0x4C, 0x00, 0x10, 0xA9});
    // Wider than the instruction column: the text is kept whole and pushes the cycle figure to the
    // right.
    disassembler.tail = " and a text far too long";
    // Records here are three bytes, an address with the high byte first. The ones starting with
    // 0x80 are empty and get no row, even between two used ones.
    std::vector<BYTE> records{0x80, 0,    0,    0x00, 0x10, 0x01, 0x80, 0,    0,    0x00, 0x10,
                              0x00, 0x00, 0x10, 0x04, 0x40, 0x00, 0x00, 0x00, 0x0F, 0xFF};
    int length = -1;
    ASSERT_EQ(history.FillHistoryByInstruction(&length, records), S_OK);
    const std::vector<std::string> expected{
        "PC      Code     Instruction          Cycle",
        "00:1001 4C0010   OP 4C 00 10 and a text far too long 3    ",
        "00:1000 EA       OP EA and a text far too long 1    ",
        "00:1005 Invalid internal PC address", // the operand of 0x1004 lies past the image
        "80:8000 <!No info>",
        "Please download file to external flash at least one time to synchronize program/data",
        "00:0FFF Invalid internal PC address",
    };
    EXPECT_EQ(Lines(history.Text()), expected);
    // The two readable rows take 3 and 1 cycles, and the error rows add nothing to the 4.
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Total Cycles in History: 4"}));

    // With an external image the same address reads; past it is the external error, reminded once.
    history.SetExternalImage(std::vector<BYTE>{0xEA});
    // The first address hits the single external byte and the other two lie past it. The five
    // lines are the header, the instruction, an error, the reminder and the second error.
    records = {0x40, 0x00, 0x00, 0x40, 0x00, 0x01, 0x40, 0x00, 0x02};
    ASSERT_EQ(history.FillHistoryByInstruction(&length, records), S_OK);
    const auto lines = Lines(history.Text());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].substr(0, 16), "80:8000 EA      ");
    EXPECT_EQ(lines[2], "80:8001 Invalid external PC address");
    EXPECT_EQ(lines[3].substr(0, 16), "Please download ");
    EXPECT_EQ(lines[4], "80:8002 Invalid external PC address");

    // A full buffer of rows longer than the column: none is lost.
    records.clear();
    // With the header this makes 2049 lines. The last one is compared whole, since a buffer sized
    // by the column widths would run out before it.
    for (size_t n = 0; n < 2048; ++n) {
        records.insert(records.end(), {0x00, 0x10, 0x00});
    }
    ASSERT_EQ(history.FillHistoryByInstruction(&length, records), S_OK);
    const auto full = Lines(history.Text());
    ASSERT_EQ(full.size(), 2049u);
    EXPECT_EQ(full.back(), "00:1000 EA       OP EA and a text far too long 1    ");
}

// No base is set here, so the addresses rely on the defaults: the internal image at 0x1000 and the
// external space at 0x400000.
TEST_F(TraceHistoryTest, FetchCodeThrowsItsCodes) {
    history.SetInternalImage(std::vector<BYTE>{0x11, 0x22});
    EXPECT_EQ(history.FetchCode(0x1001), 0x22);
    struct Case {
        DWORD linear;
        int code;
    };
    // One below the base and one past the two-byte image give code 0; an external address with no
    // external image gives 2.
    for (const Case& c : std::vector<Case>{{0x0FFF, 0}, {0x1002, 0}, {0x400000, 2}}) {
        try {
            history.FetchCode(c.linear);
            // Reached only if FetchCode returned instead of throwing.
            ADD_FAILURE() << std::hex << c.linear;
        } catch (const fetch_error& error) {
            EXPECT_EQ(error.code(), c.code) << std::hex << c.linear;
        }
    }
    history.SetExternalImage(std::vector<BYTE>{0x33});
    EXPECT_EQ(history.FetchCode(0x400000), 0x33);
    EXPECT_THROW(history.FetchCode(0x400001), fetch_error);
}

// Causes three failures in turn, undoing the first two before the next, so that each result has a
// single cause.
TEST_F(TraceHistoryTest, FailuresLeaveNoTextAndALengthOfZero) {
    auto records = EmptyCycles(1);
    AddCycle(records, 0x40, 0x1000, 0xEA);
    const std::vector<BYTE> instructions{0x00, 0x10, 0x00};
    history.SetInternalImage(std::vector<BYTE>{0xEA});
    int length = -1;

    // 7 is positive, which the FAILED macro would take for success. The fill has to compare with
    // 0, and it hands the code on unchanged.
    disassembler.failDisassembly = 7;
    EXPECT_EQ(history.FillHistoryByCycle(&length, records), 7);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(history.Text(), nullptr);
    EXPECT_EQ(history.FillHistoryByInstruction(&length, instructions), 7);
    disassembler.failDisassembly = 0;

    // The default map has no entry for 0xEA, so this adds one and the erase below restores the
    // length of one byte.
    disassembler.lengths[0xEA] = 5; // no instruction is that long
    // Set back because the last failure left 0 here, and the check after the next call would pass
    // on that old value.
    length = -1;
    EXPECT_EQ(history.FillHistoryByCycle(&length, records), E_FAIL);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(history.FillHistoryByInstruction(&length, instructions), E_FAIL);
    disassembler.lengths.erase(0xEA);

    history.SetDisAsm(nullptr);
    length = -1;
    EXPECT_EQ(history.FillHistoryByCycle(&length, records), E_FAIL);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(history.FillHistoryByInstruction(&length, instructions), E_FAIL);
    EXPECT_EQ(history.Text(), nullptr);
}

TEST(MidHeapMemTest, AlignsItsStartAWholeStepPastTheRawBuffer) {
    C_MidHeapMem memory;
    EXPECT_EQ(memory.IsAllocated(), 0);
    for (const size_t alignment : {size_t{0}, size_t{16}, size_t{4096}}) {
        // The same object allocates again without a Free in between, so Alloc has to replace the
        // buffer it holds.
        ASSERT_EQ(memory.Alloc(100, alignment), 1);
        EXPECT_EQ(memory.GetSize(), 100u);
        // Alignment 0 asks for none, and a remainder by 0 would be undefined.
        if (alignment != 0) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.GetData()) % alignment, 0u);
        }
        std::fill_n(memory.GetData(), 100, uint8_t{0x5A}); // the whole size is usable
    }
    memory.Free();
    EXPECT_EQ(memory.IsAllocated(), 0);
    EXPECT_EQ(memory.GetSize(), 0u);
    // SIZE_MAX plus a step of 16 wraps round to 15, so the request must be refused and not served
    // with a tiny buffer.
    EXPECT_EQ(memory.Alloc(SIZE_MAX, 16), 0);
}

} // namespace
