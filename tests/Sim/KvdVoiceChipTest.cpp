// The voice chip behind the simulated ICP box, spoken to with raw command blocks and raw HID
// reports as FORMAT.md writes them: the ISP command set and its refusals, pages with their check
// bytes and the checksum rule, the three buses' addressing, the hid face, and the notes that show
// what reached the chip.
#include "SimTestSupport.h"

#include "Sim/SimHidBus.h"
#include "Sim/SimHost.h"
#include "Sim/SimValueText.h"

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>

using testsupport::ReadAll;

namespace {

constexpr const char* kBox = R"([ICP]
Kind=icpbox
Faces=disk,hid
Vendor=veltRane
Product=DIR-AZO V1.1 /B5
HidProduct=0x5025
KvdPdid=0x11223344
KvdI2CAddress=0x52
KvdBusyPolls=2
KvdResource258=0x4100,0x2000,0x100,16,0x100
KvdTouchSize=64
)";

using Bytes = std::vector<uint8_t>;

uint8_t Check(const Bytes& bytes) {
    return static_cast<uint8_t>(~std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// A sequence with its check byte.
Bytes Checked(Bytes bytes) {
    bytes.push_back(Check(bytes));
    return bytes;
}

class KvdVoiceChipTest : public ::testing::Test {
protected:
    KvdVoiceChipTest() : folder(kBox) {
        host = std::make_shared<sim::SimHost>(folder.Path());
        disks = std::make_unique<sim::SimScsiBus>(host);
        hids = std::make_unique<sim::SimHidBus>(host);
        disk = simtest::OpenOnly(*disks);
    }

    // A block of sub-command `code` with `bytes` from byte 2 on.
    static std::array<uint8_t, 16> Block(uint8_t code, const Bytes& bytes) {
        std::array<uint8_t, 16> block{};
        block[0] = 0x06;
        block[1] = code;
        std::copy(bytes.begin(), bytes.end(), block.begin() + 2);
        return block;
    }
    platform::ScsiResult In(uint8_t code, const Bytes& bytes, Bytes& reply) {
        return disk->Execute(Block(code, bytes), platform::ScsiDirection::In, reply, 10);
    }
    // The data phase of an ISP command's reply, exactly its length: three checksum bytes, two
    // status bytes, else the one return byte.
    static size_t ReplyOf(const Bytes& command) {
        return command[0] == 0xD4 ? 3 : command[0] == 0x11 ? 2 : 1;
    }
    Bytes Raw(const Bytes& command) {
        Bytes reply(ReplyOf(command));
        const auto result = In(0xEF, command, reply);
        EXPECT_TRUE(result.requestOk && result.scsiStatus == 0) << result.errorText;
        return reply;
    }
    platform::ScsiResult Out(uint8_t code, const Bytes& bytes, Bytes data) {
        return disk->Execute(Block(code, bytes), platform::ScsiDirection::Out, data, 10);
    }
    uint8_t Echo() {
        Bytes reply(16);
        EXPECT_TRUE(In(0xCB, {}, reply).requestOk);
        return reply[0];
    }
    // The chip's note lines, without the box's name.
    std::vector<std::string> Notes() const {
        std::istringstream log(ReadAll(folder / "commands.log"));
        std::vector<std::string> notes;
        for (std::string line; std::getline(log, line);) {
            const auto at = line.find(" note kvd ");
            if (at != std::string::npos) {
                notes.push_back(line.substr(at + 6));
            }
        }
        return notes;
    }
    std::unique_ptr<platform::IHidDevice> Hid() {
        const auto devices = hids->Enumerate();
        EXPECT_EQ(devices.size(), 1u);
        std::string error;
        auto device = devices.empty() ? nullptr : hids->Open(devices[0], &error);
        EXPECT_TRUE(device) << error;
        return device;
    }
    static Bytes Header(uint8_t op, uint8_t byte3, const Bytes& from4) {
        Bytes report(513, 0);
        report[1] = 0x5C;
        report[2] = op;
        report[3] = byte3;
        std::copy(from4.begin(), from4.end(), report.begin() + 4);
        return report;
    }
    static Bytes Ack(platform::IHidDevice& device) {
        Bytes report(513, 0);
        const auto result = device.GetFeature(report);
        EXPECT_TRUE(result.ok) << result.errorText;
        return report;
    }

    simtest::SimFolder folder;
    std::shared_ptr<sim::SimHost> host;
    std::unique_ptr<sim::SimScsiBus> disks;
    std::unique_ptr<sim::SimHidBus> hids;
    std::unique_ptr<platform::IScsiDevice> disk;
};

TEST_F(KvdVoiceChipTest, IspCommandsAnswerTheirReturnByteAndRefuseWhatTheChipDoesNotTake) {
    ASSERT_TRUE(disk);
    // Outside ISP mode only enter ISP and the status are taken.
    EXPECT_EQ(Raw({0xD1, 0x2E})[0], 0x5A);
    EXPECT_EQ(Raw({0x11, 0xEE}), (Bytes{0x40, 0xBF}));
    EXPECT_EQ(Raw({0x84, 0x7B})[0], 0xA5);
    struct Case {
        Bytes command;
        uint8_t rtn;
    };
    const Case cases[] = {
        {Checked({0xD0, 0xAB, 0xCD, 0x11, 0x22, 0x33, 0x45}), 0x5A}, // another PDID
        {Checked({0xD0, 0xAB, 0xCD, 0x11, 0x22, 0x33, 0x44}), 0xA5},
        {{0xD1, 0x2E}, 0xA5},
        {{0xD5, 0x01, 0x02, 0x27}, 0xA5},
        {Checked({0xD5, 0x01, 0x03}), 0x5A}, // no such resource
        {{0xD7, 0x28}, 0xA5},
        {{0xD8, 0x01, 0x23, 0x45, 0xBE}, 0xA5},
        {{0xD8, 0x01, 0x23, 0x45, 0xBF}, 0x5A}, // check byte
        {{0xD7, 0x29}, 0x5A},
        {{0x83, 0x7C}, 0xA5},
        {{0xD7, 0x28}, 0x5A}, // out of ISP mode again
    };
    for (const Case& one : cases) {
        EXPECT_EQ(Raw(one.command)[0], one.rtn) << sim::HexBytes(one.command);
    }
    // An ISP command of the wrong length never reaches the chip as that command.
    Bytes reply(1);
    EXPECT_EQ(In(0xEF, {0xD1, 0x2E, 0x01}, reply).scsiStatus, 0x02);
    const auto notes = Notes();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "kvd two-wire D5 01 02 27"), notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(), "kvd two-wire D8 01 23 45 BE"), notes.end());
}

TEST_F(KvdVoiceChipTest, ChecksumOfATwoPageSegmentIsTheSumOfItsDataWithoutTheFill) {
    ASSERT_TRUE(disk);
    Bytes segment(1000);
    for (size_t i = 0; i < segment.size(); ++i) {
        segment[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    Raw({0x84, 0x7B});
    ASSERT_EQ(Raw(Checked({0xD0, 0, 0, 0x11, 0x22, 0x33, 0x44}))[0], 0xA5);
    for (uint32_t page = 0; page < 2; ++page) {
        const uint32_t address = 0x1000 + page * 512;
        const Bytes head = {0xD2, 0, static_cast<uint8_t>(address >> 8), 0};
        Bytes data(513, 0xFF);
        std::copy_n(segment.begin() + page * 512, page == 0 ? 512 : 488, data.begin());
        Bytes sequence = head;
        sequence.insert(sequence.end(), data.begin(), data.end() - 1);
        data[512] = Check(sequence);
        ASSERT_EQ(Out(0xB0, head, data).scsiStatus, 0);
        EXPECT_EQ(Echo(), 0xA5);
    }
    // A page whose check byte is wrong is refused and leaves the memory alone.
    EXPECT_EQ(Out(0xB0, {0xD2, 0, 0x20, 0}, Bytes(513, 0)).scsiStatus, 0);
    EXPECT_EQ(Echo(), 0x5A);
    ASSERT_EQ(Raw({0xD1, 0x2E})[0], 0xA5);
    // Busy for the set number of polls after the write end, then ready.
    EXPECT_EQ(Raw({0x11, 0xEE}), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(Raw({0x11, 0xEE}), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(Raw({0x11, 0xEE}), (Bytes{0x40, 0xBF}));
    const unsigned sum = std::accumulate(segment.begin(), segment.end(), 0u) & 0xFFFF;
    const auto checksum = Raw({0xD4, 0x2B});
    EXPECT_EQ(checksum[0], sum >> 8);
    EXPECT_EQ(checksum[1], sum & 0xFF);
    EXPECT_EQ(checksum[2], static_cast<uint8_t>(~(checksum[0] + checksum[1])));
    // The second page reads back with its fill and the data's check byte.
    Bytes back(513);
    ASSERT_EQ(In(0xB1, Checked({0xD3, 0, 0x12, 0}), back).scsiStatus, 0);
    EXPECT_TRUE(std::equal(segment.begin() + 512, segment.end(), back.begin()));
    EXPECT_EQ(back[500], 0xFF);
    EXPECT_EQ(back[512], Check(Bytes(back.begin(), back.end() - 1)));
    // A read command with a wrong command check is refused.
    EXPECT_EQ(In(0xB1, {0xD3, 0, 0x12, 0, 0}, back).scsiStatus, 0x02);
}

TEST_F(KvdVoiceChipTest, BusesCheckTheirAddressingAndTheResetLineIsNoted) {
    ASSERT_TRUE(disk);
    Bytes rtn(1);
    Bytes reply(2);
    // I2C: the chip's address in byte 2; another address finds no chip; a general call goes with 0.
    EXPECT_EQ(In(0xF0, {0x52, 0x84, 0x7B}, rtn).scsiStatus, 0);
    EXPECT_EQ(rtn[0], 0xA5);
    EXPECT_EQ(In(0xF0, {0x50, 0x84, 0x7B}, rtn).scsiStatus, 0x02);
    EXPECT_EQ(In(0xF0, {0x00, 0x20, 0x01}, reply).scsiStatus, 0);
    EXPECT_EQ(In(0xF0, {0x00, 0x84, 0x7B}, rtn).scsiStatus, 0x02);
    // One-wire: the pull level in byte 2; the box answers C3 06.
    EXPECT_EQ(In(0xB3, {0x01, 0xF1, 0x05}, reply).scsiStatus, 0);
    EXPECT_EQ(reply, (Bytes{0xC3, 0x06}));
    EXPECT_EQ(In(0xB3, {0x02, 0xF1, 0x05}, reply).scsiStatus, 0x02);
    // Reset levels, as the box drives them.
    for (uint8_t level : {1, 0}) {
        Bytes ack(2);
        ASSERT_EQ(In(0xAE, {level}, ack).scsiStatus, 0);
        EXPECT_EQ(ack, (Bytes{0xBE, 0x06}));
    }
    const auto notes = Notes();
    const std::vector<std::string> expected = {
        "kvd i2c 84 7B", "kvd i2c 20 01", "kvd one-wire F1 05", "kvd reset 1", "kvd reset 0",
    };
    std::vector<std::string> seen;
    for (const auto& note : notes) {
        if (note.rfind("kvd refused", 0) != 0) {
            seen.push_back(note);
        }
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(KvdVoiceChipTest, HidFaceTakesTheOneWireReportRawCommandsAndPagesWithTheirCheckBytes) {
    auto hid = Hid();
    ASSERT_TRUE(hid);
    // The page's one-wire report: op 0xB3, the pull level in byte 8, the command from byte 9.
    Bytes oneWire = Header(0xB3, 0, {});
    oneWire[8] = 1;
    oneWire[9] = 0xF1;
    oneWire[10] = 0x07;
    ASSERT_TRUE(hid->SetFeature(oneWire).ok);
    const auto ack = Ack(*hid);
    EXPECT_EQ(ack[1], 0x5A);
    EXPECT_EQ(ack[2], 0xC3);
    // Raw two-wire: the reply length in byte 4, the command from byte 8, the reply in the ack.
    const auto raw = [&](const Bytes& command, uint8_t length) {
        Bytes header = Header(0xEF, 0, {length});
        std::copy(command.begin(), command.end(), header.begin() + 8);
        EXPECT_TRUE(hid->SetFeature(header).ok);
        const auto reply = Ack(*hid);
        EXPECT_EQ(reply[2], 0xFF);
        return Bytes(reply.begin() + 3, reply.begin() + 3 + length);
    };
    EXPECT_EQ(raw({0x84, 0x7B}, 1), Bytes{0xA5});
    EXPECT_EQ(raw({0xD7, 0x28}, 1), Bytes{0xA5});
    // A page out: length 512, byte 8 the check byte, 9 on D2 and the address.
    Bytes data(512);
    std::iota(data.begin(), data.end(), 0);
    Bytes sequence = {0xD2, 0x00, 0x04, 0x00};
    sequence.insert(sequence.end(), data.begin(), data.end());
    Bytes header = Header(0xB0, 0, {0x00, 0x02, 0, 0, Check(sequence), 0xD2, 0x00, 0x04, 0x00});
    ASSERT_TRUE(hid->SetFeature(header).ok);
    EXPECT_EQ(Ack(*hid)[2], 0xC0);
    Bytes report(513, 0);
    std::copy(data.begin(), data.end(), report.begin() + 1);
    ASSERT_TRUE(hid->Write(report).ok);
    EXPECT_EQ(Ack(*hid)[1], 0x6A);
    ASSERT_TRUE(hid->SetFeature(Header(0xCB, 0, {})).ok);
    EXPECT_EQ(Ack(*hid)[3], 0xA5);
    // The page back in one input report, its check byte in the data acknowledge.
    ASSERT_TRUE(hid->SetFeature(Header(0xB1, 0x50, {0x00, 0x02, 0, 0, 0, 0xD3, 0x00, 0x04, 0x00, 0x28})).ok);
    EXPECT_EQ(Ack(*hid)[2], 0xC1);
    Bytes in(513, 0);
    ASSERT_TRUE(hid->Read(in, 1000).ok);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), in.begin() + 1));
    const auto dataAck = Ack(*hid);
    EXPECT_EQ(dataAck[1], 0x6A);
    EXPECT_EQ(dataAck[3], Check(data));
    // A raw reply longer than 16 bytes is refused at the header.
    EXPECT_FALSE(hid->SetFeature(Header(0xEF, 0, {17, 0, 0, 0, 0x11, 0xEE})).ok);
}

// A data-in reply has the one length its command gives; the chip's answer is never padded or cut
// to whatever the host asked for.
TEST_F(KvdVoiceChipTest, RepliesHaveTheirCommandsLengthAndNoOther) {
    ASSERT_TRUE(disk);
    ASSERT_EQ(Raw({0x84, 0x7B})[0], 0xA5);
    struct Case {
        const char* what;
        uint8_t code;
        Bytes bytes;
        size_t length;
        size_t wrong;
    };
    const Case cases[] = {
        {"enter ISP's return byte", 0xEF, {0x84, 0x7B}, 1, 2},
        {"the status", 0xEF, {0x11, 0xEE}, 2, 3},
        {"the ISP checksum", 0xEF, {0xD4, 0x2B}, 3, 4},
        {"an I2C return byte", 0xF0, {0x52, 0xD7, 0x28}, 1, 16},
        {"the one-wire answer", 0xB3, {0x01, 0xF1, 0x05}, 2, 3},
        {"the status echo", 0xCB, {}, 16, 1},
        {"user space information", 0xB4, {0xDB, 0x24}, 13, 16},
        {"a page read", 0xB1, Checked({0xD3, 0, 0x12, 0}), 513, 512},
        {"a page read off a page boundary", 0xB1, Checked({0xD3, 0, 0x12, 0x34}), 513, 514},
    };
    for (const Case& one : cases) {
        Bytes reply(one.length);
        const auto taken = In(one.code, one.bytes, reply);
        EXPECT_TRUE(taken.requestOk && taken.scsiStatus == 0) << one.what << ": " << taken.errorText;
        Bytes other(one.wrong);
        EXPECT_EQ(In(one.code, one.bytes, other).scsiStatus, 0x02) << one.what;
    }
}

} // namespace

TEST_F(KvdVoiceChipTest, GetChannelVolumeAnswersTheVolumeTheChipTookLast) {
    // Before any volume: zeros.
    Bytes reply(2);
    ASSERT_TRUE(In(0xB4, {0xF3, 0x01, 0x02}, reply).requestOk);
    EXPECT_EQ(reply, (Bytes{0, 0}));
    // Volume F2 01 with data 10 20 (head on 0xB2, the rest as data), then the get on both buses.
    ASSERT_EQ(Out(0xB2, {0xF2, 0x01}, {0x10, 0x20}).scsiStatus, 0);
    ASSERT_TRUE(In(0xB4, {0xF3, 0x01, 0x02}, reply).requestOk);
    EXPECT_EQ(reply, (Bytes{0x10, 0x20}));
    Bytes longer(4);
    ASSERT_TRUE(In(0xF4, {0x52, 0xF3, 0x01, 0x02}, longer).requestOk);
    EXPECT_EQ(longer, (Bytes{0x10, 0x20, 0, 0}));
    const auto notes = Notes();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "kvd two-wire F3 01 02"), notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(), "kvd i2c F3 01 02"), notes.end());
    // Anything after its three bytes is refused.
    const auto refused = In(0xB4, {0xF3, 0x01, 0x02, 0x03}, reply);
    EXPECT_NE(refused.scsiStatus, 0);
}
