// The emulator box's target CPU driven with raw command blocks: run, step, stop, software and
// comparator breaks, idle and stop mode, the register snapshot and register writes, code from SPI
// flash past the data base, and the trace buffer.
#include "SimTestSupport.h"

#include "Sim/SimScsiBus.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kBox = R"([ICE]
Kind=icebox
Vendor=veltRane
Product=DIR-AZO V1.1 /B5
Firmware=01.02.03.04
ChipId=0x2101
ApromSize=8K
CfgStartAddress=0x200000
CfgSize=512
Flash3Id=EF 40 18 00
Flash3Size=64K
)";

using platform::ScsiDirection;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kNop = 0xEA;

class IceCpuTest : public ::testing::Test {
protected:
    explicit IceCpuTest(std::string description = kBox) : folder(description), bus(folder.Path()) {
        device = simtest::OpenOnly(bus);
    }
    // A block with the argument least significant first, and parameter bytes from byte 2 on.
    simtest::Sent Send(uint8_t code, ScsiDirection direction, Bytes data, uint32_t word = 0,
                       Bytes parameters = {}) {
        std::array<uint8_t, 16> block{0x06, code};
        for (int i = 0; i < 4; ++i) {
            block[2 + i] = static_cast<uint8_t>(word >> (8 * i));
        }
        std::copy(parameters.begin(), parameters.end(), block.begin() + 2);
        simtest::Sent sent;
        sent.result = device->Execute(block, direction, data, 5);
        sent.data = std::move(data);
        return sent;
    }
    Bytes In(uint8_t code, size_t length, uint32_t word = 0) {
        return Send(code, ScsiDirection::In, Bytes(length), word).data;
    }
    bool Refused(uint8_t code, size_t length, uint32_t word = 0, Bytes parameters = {}) {
        const auto sent = Send(code, ScsiDirection::In, Bytes(length), word, std::move(parameters));
        return sent.result.requestOk && sent.result.scsiStatus == 0x02;
    }
    // Code at a linear address of code flash (which starts at 0x1000).
    void Code(uint32_t linear, const Bytes& bytes) { Send(0xCC, ScsiDirection::Out, bytes, linear - 0x1000); }
    void Sfr(uint8_t address, uint8_t value) { In(0xA3, 2, address | uint32_t{value} << 16); }
    uint8_t Status() { return In(0xA2, 3)[0]; }
    // PCL PCH A X Y P S, as Break Run leaves them after SFR 0xF6 = 0.
    Bytes Snapshot() {
        Sfr(0xF6, 0);
        In(0xA9, 2);
        return In(0xA4, 7, 0xF9);
    }
    void SetPc(uint32_t linear) {
        Sfr(0x8C, static_cast<uint8_t>(linear >> 16));
        Sfr(0xF6, 0xA0);
        Sfr(0xF7, static_cast<uint8_t>(linear));
        Sfr(0xF8, static_cast<uint8_t>(linear >> 8));
        In(0xA9, 2);
    }
    // The linear addresses of the trace's non-empty records, oldest first.
    std::vector<uint32_t> Trace() {
        const std::string bytes = testsupport::ReadAll(folder / "state/ICE/trace.bin");
        EXPECT_EQ(bytes.size(), 2048u * 3);
        std::vector<uint32_t> addresses;
        for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
            const auto b = [&](size_t k) { return static_cast<uint8_t>(bytes[i + k]); };
            if ((b(0) & 0x80) == 0) {
                addresses.push_back(uint32_t{b(0)} << 16 | uint32_t{b(1)} << 8 | b(2));
            }
        }
        return addresses;
    }

    simtest::SimFolder folder;
    sim::SimScsiBus bus;
    std::unique_ptr<platform::IScsiDevice> device;
};

TEST_F(IceCpuTest, FreeRunExecutesAFewInstructionsPerStatusReadUpToASoftwareBreak) {
    Code(0x1000, {kNop, kNop, 0x4C, 0x10, 0x10});
    Code(0x1010, {kNop, 0x00});
    EXPECT_EQ(In(0xA7, 2), (Bytes{0xB7, 0x06}));
    EXPECT_EQ(In(0xC6, 2), (Bytes{0xD6, 0x06}));
    EXPECT_EQ(In(0xA2, 3), (Bytes{0x00, 0xB2, 0x06}));
    EXPECT_EQ(In(0xA5, 2), (Bytes{0xB5, 0x06}));
    EXPECT_EQ(Status(), 0x81);
    EXPECT_EQ(Status(), 0x14);
    EXPECT_EQ(Status(), 0x14); // a break holds until the next run command
    EXPECT_EQ(Trace(), (std::vector<uint32_t>{0x1000, 0x1001, 0x1002, 0x1010, 0x1011}));
    // The PC stays on the break; the registers keep their reset values.
    EXPECT_EQ(Snapshot(), (Bytes{0x11, 0x10, 0x00, 0x00, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(Status(), 0x14);
    EXPECT_EQ(In(0xA8, 2), (Bytes{0xB8, 0x06}));
    EXPECT_EQ(Status(), 0x00);
    EXPECT_EQ(In(0xC6, 2), (Bytes{0xD6, 0x06}));
    EXPECT_TRUE(Trace().empty());
}

TEST_F(IceCpuTest, ComparatorsBreakBeforeTheInstructionAtTheirAddress) {
    Code(0x1000, {kNop, kNop, kNop, kNop, kNop, kNop, 0x00});
    struct Case {
        uint8_t index;
        uint16_t mask;
        uint8_t status;
    };
    for (const Case& c : std::vector<Case>{{0, 0x0001, 0x10},
                                           {3, 0x0008, 0x13},
                                           {5, 0x0020, 0x15},
                                           {2, 0x0000, 0x14},
                                           {15, 0x8000, 0x15}}) {
        In(0xA7, 2);
        In(0xC6, 2);
        EXPECT_EQ(Send(0xC4, ScsiDirection::In, Bytes(2), 0, {c.index, 0x00, 0x00, 0x10, 0x04}).data,
                  (Bytes{0xD4, 0x06}));
        EXPECT_EQ(Send(0xC5, ScsiDirection::In, Bytes(2), 0, {uint8_t(c.mask), uint8_t(c.mask >> 8)}).data,
                  (Bytes{0xD5, 0x06}));
        In(0xA5, 2);
        uint8_t status = Status();
        for (int i = 0; i < 4 && status == 0x81; ++i) {
            status = Status();
        }
        EXPECT_EQ(status, c.status) << int(c.index);
        const uint32_t pc = c.status == 0x14 ? 0x1006 : 0x1004;
        EXPECT_EQ(Trace().back(), c.status == 0x14 ? pc : pc - 1) << int(c.index);
        EXPECT_EQ(Snapshot()[0], pc & 0xFF) << int(c.index);
        Send(0xC5, ScsiDirection::In, Bytes(2), 0, {0, 0});
    }
    // A run from the comparator's address leaves it first.
    Send(0xC4, ScsiDirection::In, Bytes(2), 0, {1, 0x00, 0x00, 0x10, 0x04});
    Send(0xC5, ScsiDirection::In, Bytes(2), 0, {0x02, 0});
    In(0xA7, 2);
    In(0xA5, 2);
    EXPECT_EQ(Status(), 0x81);
    EXPECT_EQ(Status(), 0x11);
    In(0xA5, 2);
    EXPECT_EQ(Status(), 0x14);
    // The multi-time and single-time forms fit the row; an index past the comparators does not.
    EXPECT_FALSE(Refused(0xC4, 2, 0, {2, 0, 0, 0x10, 0x05, 3}));
    EXPECT_FALSE(Refused(0xC4, 2, 0, {2, 0, 0, 0x10, 0x05, 1, 2, 3}));
    EXPECT_TRUE(Refused(0xC4, 2, 0, {16, 0, 0, 0x10, 0x05}));
}

TEST_F(IceCpuTest, StepStopIdleAndStopMode) {
    Code(0x1000, {kNop, 0xCB, kNop, 0xDB, kNop});
    In(0xA7, 2);
    EXPECT_EQ(In(0xA6, 2), (Bytes{0xB6, 0x06}));
    EXPECT_EQ(Status(), 0x0A);
    EXPECT_EQ(Snapshot()[0], 0x01);
    EXPECT_EQ(Status(), 0x0A); // Break Run on a halted CPU keeps its status
    In(0xA6, 2);
    EXPECT_EQ(Status(), 0x8E);
    EXPECT_EQ(Status(), 0x8E);
    In(0xA5, 2);
    EXPECT_EQ(Status(), 0x8F);
    EXPECT_EQ(Status(), 0x8F);
    In(0xA8, 2);
    EXPECT_EQ(Status(), 0x00);
    EXPECT_EQ(Snapshot()[0], 0x04);
    In(0xA5, 2); // and Break Run halts a running CPU
    EXPECT_EQ(Status(), 0x81);
    Sfr(0xF6, 0);
    In(0xA9, 2);
    EXPECT_EQ(Status(), 0x00);
}

TEST_F(IceCpuTest, BreakRunWritesTheRegisterTheCodeNames) {
    struct Case {
        uint8_t code;
        size_t at; // in the snapshot
    };
    for (const Case& c : std::vector<Case>{{0xA2, 2}, {0xA3, 3}, {0xA4, 4}, {0xA6, 5}, {0xA5, 6}}) {
        Sfr(0xF6, c.code);
        Sfr(0xF7, static_cast<uint8_t>(0x40 + c.at));
        EXPECT_EQ(In(0xA9, 2), (Bytes{0xB9, 0x06}));
        EXPECT_EQ(Snapshot()[c.at], 0x40 + c.at) << std::hex << int(c.code);
    }
    SetPc(0x1234);
    EXPECT_EQ(Snapshot(), (Bytes{0x34, 0x12, 0x42, 0x43, 0x44, 0x45, 0x46}));
    Sfr(0xF6, 0x99);
    EXPECT_TRUE(Refused(0xA9, 2));
}

TEST_F(IceCpuTest, CodePastTheDataBaseRunsFromSpiFlashAndNoMemoryIsAReservedRegionBreak) {
    // SPI flash 3, the address most significant first.
    Send(0x32, ScsiDirection::Out, {kNop, 0x4C, 0x00, 0x01}, 0x10000000);
    Send(0x32, ScsiDirection::Out, {0x00}, 0x00010000);
    In(0xC6, 2);
    SetPc(0x400010);
    In(0xA5, 2);
    EXPECT_EQ(Status(), 0x14);
    EXPECT_EQ(Trace(), (std::vector<uint32_t>{0x400010, 0x400011, 0x400100}));
    SetPc(0x000800);
    In(0xA5, 2);
    EXPECT_EQ(Status(), 0x08);
    SetPc(0x3000); // past the 8K of code flash
    In(0xA6, 2);
    EXPECT_EQ(Status(), 0x08);
}

TEST_F(IceCpuTest, TheTraceKeepsTheLatest2048Records) {
    Code(0x1000, {kNop, kNop, 0x4C, 0x00, 0x10});
    In(0xA7, 2);
    In(0xA5, 2);
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(Status(), 0x81);
    }
    const auto trace = Trace();
    ASSERT_EQ(trace.size(), 2048u);
    // 2400 instructions: the oldest kept one is the 353rd, the second of its loop.
    EXPECT_EQ(trace.front(), 0x1001u);
    EXPECT_EQ(trace.back(), 0x1002u);
    EXPECT_EQ(trace[trace.size() - 2], 0x1001u);
}

std::string RawDescription() {
    return std::string(kBox) + "RawStatus=1\nResetAddress=0x1002\n";
}

class IceCpuRawTest : public IceCpuTest {
protected:
    IceCpuRawTest() : IceCpuTest(RawDescription()) {}
};

TEST_F(IceCpuRawTest, TheRawFormIsAZeroWordInStopModeOnly) {
    Code(0x1000, {0x00, 0x00, kNop, 0xDB});
    In(0xA7, 2);
    EXPECT_EQ(In(0xA2, 3), (Bytes{0x00, 0xB2, 0x06}));
    In(0xA6, 2);
    EXPECT_EQ(In(0xA2, 3), (Bytes{0x0A, 0xB2, 0x06}));
    In(0xA5, 2);
    EXPECT_EQ(In(0xA2, 3), (Bytes{0x00, 0x00, 0x06}));
}

} // namespace
