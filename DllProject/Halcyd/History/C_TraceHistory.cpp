/*
 * Turns raw trace records into a text listing. Each fill starts a new block with Allocate, adds a
 * heading and rows through Append, and sends a count to the main window; an error that ends the
 * fill goes through Fail, which drops the block. The cycle listing takes its bytes from the
 * records themselves, while the instruction listing fetches them from the stored images through
 * FetchCode, where a bad address becomes a row and the fill goes on. The disassembler has to be
 * set before either fill, and the bases and images before the instruction listing.
 */
#include "History/C_TraceHistory.h"

#include "Common/Msg/MsgOutput.h"
#include "History/LinearToBankOffset.h"
#include "History/fetch_error.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t kCycleRow = 48;
constexpr size_t kInstructionRow = 45;
constexpr size_t kTextColumn = 13;
constexpr size_t kTextWidth = 20;
constexpr int kReportType = 6;
constexpr const char* kReminder =
    "Please download file to external flash at least one time to synchronize program/data\r\n";

// The top bit of an instruction record's first byte marks it as empty; the other seven bits belong
// to the address.
bool Empty(BYTE flags) {
    return (flags & 0x80) != 0;
}

// Linear 0x012345 becomes bank offset 0x2A345 and is shown as "02:A345", followed by the tail.
std::string BankOffsetText(DWORD linear, const char* tail) {
    const DWORD bankOffset = LinearToBankOffset(linear);
    char text[64];
    std::snprintf(text, sizeof text, "%02X:%04X%s", static_cast<unsigned>((bankOffset >> 16) & 0xFF),
                  static_cast<unsigned>(bankOffset & 0xFFFF), tail);
    return text;
}

} // namespace

BYTE C_TraceHistory::FetchCode(DWORD linear) const {
    if (linear < m_dataBase) {
        // This wraps when the address lies below the program base; the next line tests the address
        // itself, so a wrapped offset is never used.
        const DWORD offset = linear - m_programBase;
        if (linear < m_programBase || offset >= m_internal.size()) {
            throw fetch_error(fetch_error::kInternal,
                              BankOffsetText(linear, " Invalid internal PC address\r\n"));
        }
        return m_internal[offset];
    }
    // No image and an empty image are different cases: an empty one passes this test and fails the
    // range check below as kExternal.
    if (!m_external) {
        throw fetch_error(fetch_error::kNoExternal, BankOffsetText(linear, " <!No info>\r\n"));
    }
    const DWORD offset = linear - m_dataBase;
    if (offset >= m_external->size()) {
        throw fetch_error(fetch_error::kExternal, BankOffsetText(linear, " Invalid external PC address\r\n"));
    }
    return (*m_external)[offset];
}

void C_TraceHistory::Allocate(size_t size) {
    m_block.assign(size, '\0');
    m_used = 0;
}

void C_TraceHistory::Append(const char* text) {
    // A disassembly longer than its column makes a longer row: the block grows rather than
    // losing the rows after it. The last byte stays the terminator.
    const size_t count = std::strlen(text);
    // The test counts the terminator, and resize fills the new bytes with zeros, so the text stays
    // terminated. Growth can move the block, so a position in it has to be kept as an offset, not
    // a pointer.
    if (m_used + count + 1 > m_block.size()) {
        m_block.resize(std::max(m_block.size() * 2, m_used + count + 1), '\0');
    }
    std::memcpy(m_block.data() + m_used, text, count);
    m_used += count;
}

// Drops the text, so Text() gives null, and hands the result back for the caller to return. A null
// length is allowed, as the fills come here with one.
HRESULT C_TraceHistory::Fail(int* length, HRESULT result) {
    m_block.clear();
    m_block.shrink_to_fit();
    m_used = 0;
    if (length != nullptr) {
        *length = 0;
    }
    return result;
}

void C_TraceHistory::AnnounceCycles(int cycles) const {
    if (m_mainWnd != nullptr) {
        const std::string text = "Total Cycles in History: " + std::to_string(cycles);
        ReportToWindow(m_mainWnd, kReportType, text.c_str(), "", 0);
    }
}

HRESULT C_TraceHistory::FillHistoryByCycle(int* length, std::span<const BYTE> records) {
    m_block.clear();
    if (m_disassembler == nullptr || length == nullptr) {
        return Fail(length, E_FAIL);
    }
    Allocate(kRecords * kCycleRow + 50);
    Append("PC      Code Instruction          SYNC RWB VPB\r\n");
    const size_t count = std::min(records.size() / kCycleRecordSize, kRecords);
    // Byte 0 forms the high half and the data byte 4 the low half, so bit 15 marks an empty
    // record, bit 14 an instruction's first cycle, bit 13 is RWB and bit 12 VPB. Bytes 1 to 3 hold
    // the address, high byte first.
    const auto word = [&](size_t i) {
        const BYTE* r = records.data() + i * kCycleRecordSize;
        return static_cast<WORD>(r[0] << 8 | r[4]);
    };
    const auto address = [&](size_t i) {
        const BYTE* r = records.data() + i * kCycleRecordSize;
        return DWORD{r[1]} << 16 | DWORD{r[2]} << 8 | r[3];
    };
    const auto empty = [&](size_t i) { return (word(i) & 0x8000) != 0; };
    const auto sync = [&](size_t i) { return (word(i) & 0x4000) != 0; };

    size_t i = 0;
    while (i < count && empty(i)) {
        ++i;
    }
    AnnounceCycles(static_cast<int>(kRecords - i));
    // Cycles ahead of the first sync belong to an instruction whose opcode was not recorded, so
    // they cannot be disassembled and are passed over.
    while (i < count && !empty(i) && !sync(i)) {
        ++i;
    }
    char row[kCycleRow + 8];
    // Each pass consumes one instruction and leaves i at the next sync, an empty record or the
    // end. An empty record here ends the listing.
    while (i < count && !empty(i) && sync(i)) {
        const BYTE opcode = static_cast<BYTE>(word(i));
        int32_t n = 0;
        if (const HRESULT result = m_disassembler->InstructionLength(opcode, &n); result != 0) {
            return Fail(length, result);
        }
        // The byte array holds four, so another length would index outside it.
        if (n < 1 || n > 4) {
            return Fail(length, E_FAIL);
        }
        BYTE bytes[4] = {opcode, 0, 0, 0};
        // The disassembly needs operands from later cycles, so the first row's offset is kept and
        // its text column is filled once they are collected.
        const size_t firstRow = m_used;
        const DWORD bankOffset = LinearToBankOffset(address(i));
        // The first cycle carries sync itself, so k == 1 lets it in; a later sync starts the next
        // instruction.
        for (int k = 1; i < count && !empty(i) && (k == 1 || !sync(i)); ++k, ++i) {
            const WORD w = word(i);
            const int rwb = (w >> 13) & 1;
            const int vpb = (w >> 12) & 1;
            const BYTE data = static_cast<BYTE>(w);
            if (k == 1) {
                std::snprintf(row, sizeof row, "%02X:%04X %02X                        %-4d %-3d %-3d\r\n",
                              static_cast<unsigned>((bankOffset >> 16) & 0xFF),
                              static_cast<unsigned>(bankOffset & 0xFFFF), data, 1, rwb, vpb);
            } else {
                // A jump to a subroutine reads its last operand byte in its sixth cycle.
                const bool code = opcode == 0x20 ? (k != n && k <= n) || k == 6 : k <= n;
                if (code) {
                    // For opcode 0x20 with n = 3, cycle 2 fills bytes[1], cycle 3 is not code and
                    // cycle 6 fills bytes[2]. For other opcodes cycle k fills bytes[k - 1].
                    bytes[opcode == 0x20 && k == 6 ? n - 1 : k - 1] = data;
                    std::snprintf(row, sizeof row, "        %02X                        %-4d %-3d %-3d\r\n",
                                  data, 0, rwb, vpb);
                } else {
                    std::snprintf(row, sizeof row, "%35d    %-3d %-3d\r\n", 0, rwb, vpb);
                }
            }
            Append(row);
        }
        char text[256] = {};
        if (const HRESULT result = m_disassembler->Disassemble(bytes, n, text, sizeof text); result != 0) {
            return Fail(length, result);
        }
        text[sizeof text - 1] = '\0';
        const size_t textLength = std::min(std::strlen(text), kTextWidth);
        if (firstRow + kTextColumn + kTextWidth < m_block.size()) {
            // Overwrites blanks in the first row without a terminator, so the SYNC, RWB and VPB
            // columns behind it survive; text past 20 characters is cut.
            std::memcpy(m_block.data() + firstRow + kTextColumn, text, textLength);
        }
    }
    *length = static_cast<int>(m_used + 2);
    return S_OK;
}

HRESULT C_TraceHistory::FillHistoryByInstruction(int* length, std::span<const BYTE> records) {
    m_block.clear();
    if (m_disassembler == nullptr || length == nullptr) {
        return Fail(length, E_FAIL);
    }
    Allocate(kRecords * kInstructionRow + 902);
    Append("PC      Code     Instruction          Cycle\r\n");
    const size_t count = std::min(records.size() / kInstructionRecordSize, kRecords);
    size_t i = 0;
    while (i < count && Empty(records[i * kInstructionRecordSize])) {
        ++i;
    }
    bool reminded = false;
    long total = 0;
    // Room for the longest text a disassembler may give (its buffer is 256 bytes).
    char row[256 + 32];
    for (; i < count; ++i) {
        const BYTE* r = records.data() + i * kInstructionRecordSize;
        // Unlike the cycle listing, an empty record between used ones is skipped and does not end
        // the listing.
        if (Empty(r[0])) {
            continue;
        }
        // Bytes 0x01, 0x23, 0x45 give linear address 0x012345.
        const DWORD linear = DWORD{static_cast<BYTE>(r[0] & 0x7F)} << 16 | DWORD{r[1]} << 8 | r[2];
        try {
            BYTE bytes[4] = {FetchCode(linear), 0, 0, 0};
            int32_t n = 0;
            if (const HRESULT result = m_disassembler->InstructionLength(bytes[0], &n); result != 0) {
                return Fail(length, result);
            }
            if (n < 1 || n > 4) {
                return Fail(length, E_FAIL);
            }
            for (int32_t k = 1; k < n; ++k) {
                // An operand fetch can throw as well. The row is appended only when complete, so
                // the error text replaces the whole row and leaves no partial one.
                bytes[k] = FetchCode(linear + static_cast<DWORD>(k));
            }
            char text[256] = {};
            if (const HRESULT result = m_disassembler->Disassemble(bytes, n, text, sizeof text);
                result != 0) {
                return Fail(length, result);
            }
            std::string line = BankOffsetText(linear, " ");
            for (int32_t k = 0; k < 4; ++k) {
                char hex[3] = "  ";
                if (k < n) {
                    std::snprintf(hex, sizeof hex, "%02X", bytes[k]);
                }
                line += hex;
            }
            // The column is 20 wide at least; a longer text is shown whole.
            std::snprintf(row, sizeof row, " %-20s %-5d\r\n", text, static_cast<int>(n));
            line += row;
            Append(line.c_str());
            total += n;
        } catch (const fetch_error& error) {
            Append(error.what());
            // The reminder concerns the external image, so an internal address error does not
            // bring it up, and it appears at most once in a fill.
            if (error.code() != fetch_error::kInternal && !reminded) {
                Append(kReminder);
                reminded = true;
            }
        }
    }
    AnnounceCycles(static_cast<int>(total));
    *length = static_cast<int>(m_used + 2);
    return S_OK;
}
