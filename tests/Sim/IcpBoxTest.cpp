// The simulated in-circuit programming box spoken to with raw command blocks and raw HID reports,
// as FORMAT.md writes them: byte orders, the target chip and SPI-flash rules, the frame protocol and
// its refusals, firmware data with the version marker, and the hid face's faults.
#include "SimTestSupport.h"

#include "Sim/CommandLog.h"
#include "Sim/SimHidBus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using testsupport::ReadAll;

namespace {

constexpr const char* kBox = R"([ICP]
Kind=icpbox
Faces=disk,hid
Vendor=veltRane
Product=DIR-AZO V1.1 /B5
HidProduct=0x5025
Firmware=01.02.03.04
Cid=0x123456
Pdid=0x89ABCDEF
Flash1Size=64K
Flash2Size=64K
Flash3Id=EF 40 16 00
Flash3Size=64K
ApromSize=8K
LdromStart=0x100000
LdromSize=2K
CfgStartAddress=0x300000
CfgSize=16
)";

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> bytes;
    for (int value : values) {
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

std::vector<uint8_t> File(const std::string& path) {
    const std::string text = ReadAll(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A command block with the argument least significant first (the online box's order).
std::array<uint8_t, 16> BlockLE(uint8_t code, uint32_t argument) {
    auto block = simtest::Block(code);
    for (int i = 0; i < 4; ++i) {
        block[2 + i] = static_cast<uint8_t>(argument >> (8 * i));
    }
    return block;
}

class IcpBoxTest : public ::testing::Test {
protected:
    explicit IcpBoxTest(std::string extra = "") : folder(std::string(kBox) + extra) {
        host = std::make_shared<sim::SimHost>(folder.Path());
        disks = std::make_unique<sim::SimScsiBus>(host);
        hids = std::make_unique<sim::SimHidBus>(host);
    }

    std::unique_ptr<platform::IScsiDevice> Disk() { return simtest::OpenOnly(*disks); }
    std::unique_ptr<platform::IHidDevice> Hid() {
        const auto devices = hids->Enumerate();
        EXPECT_EQ(devices.size(), 1u);
        if (devices.empty()) {
            return nullptr;
        }
        std::string error;
        auto device = hids->Open(devices[0], &error);
        EXPECT_TRUE(device) << error;
        return device;
    }
    // A feature-report header of `length` bytes.
    static std::vector<uint8_t> Header(uint8_t op, uint8_t byte3 = 0, uint32_t dataLength = 0,
                                       uint32_t address = 0, size_t length = 513) {
        std::vector<uint8_t> report(length, 0);
        report[1] = 0x5C;
        report[2] = op;
        report[3] = byte3;
        for (int i = 0; i < 4; ++i) {
            report[4 + i] = static_cast<uint8_t>(dataLength >> (8 * i));
            report[8 + i] = static_cast<uint8_t>(address >> (8 * i));
        }
        return report;
    }
    static std::vector<uint8_t> Ack(platform::IHidDevice& device, size_t length = 513) {
        std::vector<uint8_t> report(length, 0);
        const auto result = device.GetFeature(report);
        EXPECT_TRUE(result.ok) << result.errorText;
        return report;
    }
    std::string Path(const char* name) const { return folder / ("state/ICP/" + std::string(name)); }

    simtest::SimFolder folder;
    std::shared_ptr<sim::SimHost> host;
    std::unique_ptr<sim::SimScsiBus> disks;
    std::unique_ptr<sim::SimHidBus> hids;
};

TEST_F(IcpBoxTest, DiskRepliesCarryTheirFieldsWhereBothReadersLookForThem) {
    auto disk = Disk();
    ASSERT_TRUE(disk);
    struct Case {
        uint8_t code;
        size_t length;
        std::vector<uint8_t> reply;
    };
    const Case cases[] = {
        {0xAA, 16, Bytes({1, 2, 3, 4, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {0xE4, 16, Bytes({0x56, 0x34, 0x12, 0, 0xF4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {0xEA, 16, Bytes({0x56, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {0xE5, 16, Bytes({0xEF, 0xCD, 0xAB, 0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {0x23, 16, Bytes({6, 0x23, 0xEF, 0x40, 0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {0xCB, 16, Bytes({0xA5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {0xE8, 2, Bytes({0xF8, 6})},
    };
    for (const auto& one : cases) {
        const auto sent = simtest::Read(*disk, one.code, one.length);
        ASSERT_TRUE(sent.result.requestOk) << std::hex << int(one.code);
        EXPECT_EQ(sent.result.scsiStatus, 0) << std::hex << int(one.code);
        EXPECT_EQ(sent.data, one.reply) << std::hex << int(one.code);
    }
    // Reset level and I/O mode in block byte 2; the reply is the code + 0x10 and 6.
    for (const auto& [code, ack] : {std::pair<uint8_t, uint8_t>{0xAE, 0xBE}, {0x74, 0x84}}) {
        auto block = simtest::Block(code);
        block[2] = 3;
        std::vector<uint8_t> reply(16);
        ASSERT_TRUE(disk->Execute(block, platform::ScsiDirection::In, reply, 10).requestOk);
        EXPECT_EQ(reply[0], ack);
        EXPECT_EQ(reply[1], 6);
    }
    // Strict as a box: a wrong direction, a reserved byte, an unknown sub-command.
    EXPECT_EQ(simtest::Write(*disk, 0xAA, std::vector<uint8_t>(16)).result.scsiStatus, 0x02);
    auto reserved = simtest::Block(0xAA);
    reserved[9] = 1;
    std::vector<uint8_t> reply(16);
    EXPECT_EQ(disk->Execute(reserved, platform::ScsiDirection::In, reply, 10).scsiStatus, 0x02);
    EXPECT_EQ(simtest::Read(*disk, 0x22, 16).result.scsiStatus, 0x02);
}

TEST_F(IcpBoxTest, TargetChipErasesWholeAndOnlyClearsBitsLittleEndianAddresses) {
    auto disk = Disk();
    ASSERT_TRUE(disk);
    std::vector<uint8_t> data = {0xF0, 0x0F, 0x55, 0xAA};
    // 0xE6 at LDROM + 0x10, the address least significant first.
    auto block = BlockLE(0xE6, 0x100010);
    ASSERT_TRUE(disk->Execute(block, platform::ScsiDirection::Out, data, 10).requestOk);
    std::vector<uint8_t> again = {0x0F, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(disk->Execute(block, platform::ScsiDirection::Out, again, 10).requestOk);
    std::vector<uint8_t> back(4);
    ASSERT_TRUE(disk->Execute(BlockLE(0xE7, 0x100010), platform::ScsiDirection::In, back, 10).requestOk);
    EXPECT_EQ(back, Bytes({0x00, 0x0F, 0x55, 0xAA}));
    EXPECT_EQ(File(Path("ldrom.bin"))[0x10], 0x00);
    // A range across two regions or outside all is refused.
    std::vector<uint8_t> four(4);
    EXPECT_EQ(disk->Execute(BlockLE(0xE7, 0x1FFE), platform::ScsiDirection::In, four, 10).scsiStatus, 0x02);
    EXPECT_EQ(disk->Execute(BlockLE(0xE7, 0x400000), platform::ScsiDirection::In, four, 10).scsiStatus, 0x02);
    // 0xE9 erases every region.
    ASSERT_TRUE(simtest::Read(*disk, 0xE9, 16).result.requestOk);
    ASSERT_TRUE(disk->Execute(BlockLE(0xE7, 0x100010), platform::ScsiDirection::In, back, 10).requestOk);
    EXPECT_EQ(back, Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(IcpBoxTest, SpiWritesEraseEachSectorThatBeginsInsideThemBigEndianAddresses) {
    auto disk = Disk();
    ASSERT_TRUE(disk);
    struct Case {
        uint8_t write;
        uint8_t read;
        const char* file;
    };
    for (const auto& one :
         {Case{0x32, 0x30, "flash3.bin"}, Case{0x42, 0x41, "flash1.bin"}, Case{0x45, 0x44, "flash2.bin"}}) {
        // Zeros over 0x0FF0..0x100F: the sector at 0x1000 begins inside and is erased first.
        ASSERT_TRUE(simtest::Write(*disk, one.write, std::vector<uint8_t>(0x3000, 0x00), 0).result.requestOk);
        ASSERT_TRUE(
            simtest::Write(*disk, one.write, std::vector<uint8_t>(0x20, 0xA5), 0x0FF0).result.requestOk);
        const auto image = File(Path(one.file));
        EXPECT_EQ(image[0x0FEF], 0x00) << one.file; // the sector at 0 began before the write: kept
        EXPECT_EQ(image[0x0FF0], 0x00) << one.file; // 0xA5 programmed over 0: only bits cleared
        EXPECT_EQ(image[0x1000], 0xA5) << one.file;
        EXPECT_EQ(image[0x1010], 0xFF) << one.file; // rest of the erased sector
        EXPECT_EQ(image[0x2000], 0x00) << one.file; // the next sector untouched
        const auto back = simtest::Read(*disk, one.read, 4, 0x1000);
        ASSERT_TRUE(back.result.requestOk);
        EXPECT_EQ(back.data, Bytes({0xA5, 0xA5, 0xA5, 0xA5})) << one.file;
        EXPECT_EQ(simtest::Read(*disk, one.read, 16, 0x10000).result.scsiStatus, 0x02) << one.file;
    }
}

TEST_F(IcpBoxTest, HidFramesAnswerHeadersDataAndAcknowledges) {
    auto hid = Hid();
    ASSERT_TRUE(hid);
    EXPECT_EQ(hid->Info().productId, 0x5025);
    EXPECT_EQ(hid->Info().featureReportLength, 513);
    // A command: its 'Z' acknowledge with the reply bytes; then nothing is pending.
    ASSERT_TRUE(hid->SetFeature(Header(0xAA)).ok);
    auto ack = Ack(*hid);
    EXPECT_EQ(std::vector<uint8_t>(ack.begin(), ack.begin() + 7), Bytes({0, 0x5A, 0xBA, 1, 2, 3, 4}));
    std::vector<uint8_t> report(513);
    EXPECT_FALSE(hid->GetFeature(report).ok);
    ASSERT_TRUE(hid->SetFeature(Header(0xE4)).ok);
    ack = Ack(*hid);
    EXPECT_EQ(std::vector<uint8_t>(ack.begin(), ack.begin() + 6), Bytes({0, 0x5A, 0xF4, 0x56, 0x34, 0x12}));
    // E8: three value bytes in header bytes 8-10.
    ASSERT_TRUE(hid->SetFeature(Header(0xE8, 0, 0, 0x00C0FFEE)).ok);
    EXPECT_EQ(Ack(*hid)[2], 0xF8);

    // Data out to SPI flash 1 at 0x20: two output reports of up to 512 data bytes, each acknowledged 'j'.
    std::vector<uint8_t> data(700);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7);
    }
    ASSERT_TRUE(hid->SetFeature(Header(0x42, 0, 700, 0x20)).ok);
    EXPECT_EQ(Ack(*hid)[1], 0x5A);
    for (size_t done = 0; done < data.size(); done += 512) {
        std::vector<uint8_t> out(513, 0);
        std::copy_n(data.begin() + done, std::min<size_t>(512, data.size() - done), out.begin() + 1);
        ASSERT_TRUE(hid->Write(out).ok);
        ack = Ack(*hid);
        EXPECT_EQ(ack[1], 0x6A);
        EXPECT_EQ(ack[2], 0x52);
    }
    // An output report past the frame's data is refused.
    EXPECT_FALSE(hid->Write(std::vector<uint8_t>(513, 0)).ok);
    // Data in: byte 3 'P', input reports after each acknowledge.
    ASSERT_TRUE(hid->SetFeature(Header(0x41, 0x50, 700, 0x20)).ok);
    EXPECT_EQ(Ack(*hid)[2], 0x51);
    std::vector<uint8_t> back;
    while (back.size() < data.size()) {
        ASSERT_TRUE(hid->Read(report, 1000).ok);
        back.insert(back.end(), report.begin() + 1,
                    report.begin() + 1 + std::min<size_t>(512, data.size() - back.size()));
        EXPECT_EQ(Ack(*hid)[1], 0x6A);
    }
    EXPECT_EQ(back, data);
    EXPECT_TRUE(hid->Read(report, 0).timedOut);
    // Refusals: not a header, a read op without 'P', an unknown op.
    auto notHeader = Header(0xAA);
    notHeader[1] = 0x5D;
    EXPECT_FALSE(hid->SetFeature(notHeader).ok);
    EXPECT_FALSE(hid->SetFeature(Header(0x41, 0, 16)).ok);
    EXPECT_FALSE(hid->SetFeature(Header(0x99)).ok);

    // The log keys every report of a frame by its op.
    const auto logged = sim::CommandLog::Read(folder.Path());
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0].face, "hid");
    EXPECT_EQ(logged[0].direction, "feature-out");
    EXPECT_EQ(logged[0].block[2], 0xAA);
}

TEST_F(IcpBoxTest, EachRawFormIsTakenAndItsMalformedTwinRefused) {
    auto disk = Disk();
    auto hid = Hid();
    ASSERT_TRUE(disk && hid);
    // Disk: a sub-command without argument keeps bytes 2-5 zero; one with an argument may use them.
    struct DiskCase {
        uint8_t code;
        size_t length;
        size_t argumentByte; // set to 1: taken when the command has an argument there
        bool takesIt;
    };
    const DiskCase disks[] = {
        {0xAA, 16, 2, false}, {0xE4, 16, 3, false}, {0xE5, 16, 4, false}, {0xEA, 16, 5, false},
        {0xE9, 2, 2, false},  {0x23, 16, 5, false}, {0xCB, 16, 2, false}, {0xAE, 2, 2, true},
        {0xAE, 2, 3, false},  {0xE8, 2, 5, true},   {0xE8, 2, 6, false},
    };
    for (const DiskCase& one : disks) {
        auto block = simtest::Block(one.code);
        std::vector<uint8_t> reply(one.length);
        const auto clean = disk->Execute(block, platform::ScsiDirection::In, reply, 10);
        EXPECT_TRUE(clean.requestOk && clean.scsiStatus == 0) << std::hex << int(one.code);
        block[one.argumentByte] = 1;
        const auto set = disk->Execute(block, platform::ScsiDirection::In, reply, 10);
        EXPECT_EQ(set.scsiStatus, one.takesIt ? 0 : 0x02)
            << std::hex << int(one.code) << " byte " << one.argumentByte;
    }
    // Hid: a header byte the op does not use stays 0 (ops without data use 4-11 only for their
    // argument; no op uses a byte from 12 on).
    struct HidCase {
        uint8_t op;
        uint8_t byte3;
        uint32_t dataLength;
        size_t byte;
        bool takesIt;
    };
    const HidCase hids[] = {
        {0xAA, 0, 0, 4, false},   {0xAA, 0, 0, 11, false},     {0xE4, 0, 0, 8, false},
        {0xAE, 0, 0, 4, true},    {0xAE, 0, 0, 5, false},      {0x74, 0, 0, 7, false},
        {0xE8, 0, 0, 10, true},   {0xE8, 0, 0, 4, false},      {0xCB, 0, 0, 20, false},
        {0x42, 0, 16, 12, false}, {0x41, 0x50, 16, 15, false}, {0xE9, 0, 0, 512, false},
    };
    for (const HidCase& one : hids) {
        auto header = Header(one.op, one.byte3, one.dataLength);
        ASSERT_TRUE(hid->SetFeature(header).ok) << std::hex << int(one.op);
        Ack(*hid);
        header[one.byte] = 1;
        EXPECT_EQ(hid->SetFeature(header).ok, one.takesIt)
            << std::hex << int(one.op) << " byte " << std::dec << one.byte;
    }
    // Every report has the length the box declares (513 here), whichever way it goes.
    std::vector<uint8_t> shortReport(512);
    EXPECT_FALSE(hid->SetFeature(Header(0xAA, 0, 0, 0, 512)).ok);
    ASSERT_TRUE(hid->SetFeature(Header(0xAA)).ok);
    EXPECT_FALSE(hid->GetFeature(shortReport).ok);
    EXPECT_EQ(Ack(*hid)[2], 0xBA);
    ASSERT_TRUE(hid->SetFeature(Header(0x42, 0, 16)).ok);
    Ack(*hid);
    EXPECT_FALSE(hid->Write(shortReport).ok);
    EXPECT_TRUE(hid->Write(std::vector<uint8_t>(513)).ok);
    ASSERT_TRUE(hid->SetFeature(Header(0x41, 0x50, 16)).ok);
    Ack(*hid);
    EXPECT_FALSE(hid->Read(shortReport, 1000).ok);
}

TEST_F(IcpBoxTest, HidErasesTheTargetAndTakesFirmwareDataWithTheVersionMarker) {
    {
        auto disk = Disk();
        ASSERT_TRUE(disk);
        std::vector<uint8_t> zero(4, 0);
        ASSERT_TRUE(disk->Execute(BlockLE(0xE6, 0), platform::ScsiDirection::Out, zero, 10).requestOk);
    }
    auto hid = Hid();
    ASSERT_TRUE(hid);
    ASSERT_TRUE(hid->SetFeature(Header(0xE9)).ok);
    EXPECT_EQ(Ack(*hid)[2], 0xF9);
    EXPECT_EQ(File(Path("aprom.bin"))[0], 0xFF);

    // An image whose marker follows the version at i-6..i-3.
    std::vector<uint8_t> image(600, 0x11);
    const size_t marker = 500;
    const uint8_t version[4] = {0x09, 0x08, 0x07, 0x06};
    std::copy_n(version, 4, image.begin() + marker - 6);
    const uint8_t signature[6] = {0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};
    std::copy_n(signature, 6, image.begin() + marker);
    ASSERT_TRUE(hid->SetFeature(Header(0xE0, 0, 600)).ok);
    Ack(*hid);
    for (size_t done = 0; done < image.size(); done += 512) {
        std::vector<uint8_t> out(513, 0);
        std::copy_n(image.begin() + done, std::min<size_t>(512, image.size() - done), out.begin() + 1);
        ASSERT_TRUE(hid->Write(out).ok);
        Ack(*hid);
    }
    ASSERT_TRUE(hid->SetFeature(Header(0xE2)).ok);
    EXPECT_EQ(Ack(*hid)[2], 0xF2);
    // The box restarts after the acknowledge: the handle is dead, a new one reports the version.
    EXPECT_FALSE(hid->SetFeature(Header(0xAA)).ok);
    auto fresh = Hid();
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->SetFeature(Header(0xAA)).ok);
    const auto ack = Ack(*fresh);
    EXPECT_EQ(std::vector<uint8_t>(ack.begin() + 3, ack.begin() + 7), Bytes({9, 8, 7, 6}));
}

class IcpBox65Test : public IcpBoxTest {
protected:
    IcpBox65Test()
        : IcpBoxTest("HidInputLength=65\nHidOutputLength=65\nHidFeatureLength=65\n"
                     "Fault1=AA#2-3 busy\nFault2=E7#3 late\nFault3=E4#2 byte 2 0x5A\nFault4=E6#3 zero\n") {}
};

TEST_F(IcpBox65Test, HundredBytesComeAs64And36WithThreeAcknowledgesAndFaultsHitTheirReports) {
    auto hid = Hid();
    ASSERT_TRUE(hid);
    ASSERT_TRUE(hid->SetFeature(Header(0x44, 0x50, 100, 0, 65)).ok);
    Ack(*hid, 65);
    std::vector<uint8_t> report(65);
    int reports = 0;
    for (; hid->Read(report, 1000).ok; ++reports) {
        EXPECT_EQ(Ack(*hid, 65)[1], 0x6A);
    }
    EXPECT_EQ(reports, 2);
    const auto logged = sim::CommandLog::Read(folder.Path());
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const auto& line) { return line.direction == "feature-in"; }),
              3);

    // Busy twice: the acknowledge stays pending and comes on the third read.
    ASSERT_TRUE(hid->SetFeature(Header(0xAA, 0, 0, 0, 65)).ok);
    EXPECT_EQ(Ack(*hid, 65)[2], 0x01);
    EXPECT_EQ(Ack(*hid, 65)[2], 0x01);
    EXPECT_EQ(Ack(*hid, 65)[2], 0xBA);
    // A wrong acknowledge byte.
    ASSERT_TRUE(hid->SetFeature(Header(0xE4, 0, 0, 0, 65)).ok);
    EXPECT_EQ(Ack(*hid, 65)[2], 0x5A);
    // A late report: the read times out, the next read gets it.
    ASSERT_TRUE(hid->SetFeature(Header(0xE7, 0x50, 4, 0, 65)).ok);
    Ack(*hid, 65);
    EXPECT_TRUE(hid->Read(report, 1000).timedOut);
    EXPECT_TRUE(hid->Read(report, 0).ok);
    // An output report that moves nothing.
    ASSERT_TRUE(hid->SetFeature(Header(0xE6, 0, 4, 0, 65)).ok);
    Ack(*hid, 65);
    const auto zero = hid->Write(std::vector<uint8_t>(65, 0));
    EXPECT_TRUE(zero.ok);
    EXPECT_EQ(zero.bytes, 0u);
}

} // namespace
