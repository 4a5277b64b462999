// The simulated bulk-transfer box, driven with the raw frames of the box protocol on both faces:
// write frames reassembled from pieces into flash, read replies of count + 5 bytes, the trailer
// exchange, the command frames and their replies, the box's refusals, the log lines and the faults.
#include "SimTestSupport.h"

#include "Sim/CommandLog.h"
#include "Sim/SimHidBus.h"
#include "Sim/SimUsbBus.h"
#include "Sim/SimValueText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <tuple>

namespace {

// Endpoint addresses in USB form, where bit 7 marks the device-to-host direction: 0x04 is endpoint
// 4 out and 0x83 is endpoint 3 in.
constexpr int kOut = 0x04;
constexpr int kIn = 0x83;

// The extra lines go at the end, so they fall into the same [KVD5] section. The flash size of 128K
// is 0x20000 bytes, the edge that the tests write up to and past.
std::string Box(const std::string& extra = "") {
    return "[KVD5]\nKind=kvd5\nFaces=hid,bulk\nHidProduct=0x8223\nHidInputLength=65\nHidOutputLength="
           "65\nHidFeatureLength=65\nFlash1Id=EF 40 01\nFlash1Size=128K\n" +
           extra;
}

// The two length bytes, high byte first, count the A0 and the three address bytes along with the
// data: 0xFFF7 data bytes give 0xFFFB, sent as FF FB. The field has 16 bits, so it wraps once the
// data is longer than 0xFFFB bytes.
std::vector<uint8_t> WriteFrame(uint32_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> frame{0xEE,
                               static_cast<uint8_t>((data.size() + 4) >> 8),
                               static_cast<uint8_t>(data.size() + 4),
                               0xA0,
                               static_cast<uint8_t>(address >> 16),
                               static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address)};
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

// The first length, 00 06, counts the six bytes that follow it. The second is the asked count plus
// 4, so 4096 goes out as 10 04; the reply is one byte longer than that, count + 5.
std::vector<uint8_t> ReadRequest(uint32_t address, uint32_t count) {
    return {0xF7,
            0x00,
            0x06,
            static_cast<uint8_t>((count + 4) >> 8),
            static_cast<uint8_t>(count + 4),
            0xA2,
            static_cast<uint8_t>(address >> 16),
            static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(address)};
}

class KVD5BulkFace : public ::testing::Test {
protected:
    // Each call builds a new folder, so the box starts with an erased flash and no frame or reply
    // pending; a test may call it several times to drop what it did before. Interface 4 has to be
    // claimed here, because a transfer without the claim returns -EPERM.
    void Open(const std::string& description = Box()) {
        m_folder = std::make_unique<simtest::SimFolder>(description);
        m_bus = std::make_unique<sim::SimUsbBus>(std::make_shared<sim::SimHost>(m_folder->Path()));
        std::string failed;
        const auto devices = m_bus->Enumerate(&failed);
        ASSERT_EQ(devices.size(), 1u) << failed;
        m_info = devices[0];
        std::string error;
        m_device = m_bus->Open(m_info, &error);
        ASSERT_NE(m_device, nullptr) << error;
        ASSERT_EQ(m_device->SetConfiguration(1), 0);
        ASSERT_EQ(m_device->ClaimInterface(4), 0);
    }
    // Returns the number of bytes the box took, or a negative errno value.
    int Out(const std::vector<uint8_t>& bytes) { return m_device->BulkWrite(kOut, bytes, 5000); }
    // Writes the frame in pieces of at most 4096 bytes, as the host does.
    void WriteInPieces(const std::vector<uint8_t>& frame) {
        // A full 0xFFF7-byte block makes a frame of 65534 bytes: fifteen pieces of 4096 and a last
        // one of 4094. Only the first piece carries the header, so the box has to join the rest by
        // the length it read there.
        for (size_t at = 0; at < frame.size(); at += 4096) {
            const size_t piece = std::min<size_t>(4096, frame.size() - at);
            ASSERT_EQ(Out({frame.begin() + static_cast<std::ptrdiff_t>(at),
                           frame.begin() + static_cast<std::ptrdiff_t>(at + piece)}),
                      static_cast<int>(piece));
        }
    }
    // Reads the flash from the state file and not through the box, so a write is checked without
    // trusting the read path. A missing file gives an empty vector.
    std::vector<uint8_t> Flash() const {
        std::ifstream in(*m_folder / "state/KVD5/flash1.bin", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // Members are destroyed from the last to the first: the device goes before its bus, and the
    // bus before the folder its host works in.
    std::unique_ptr<simtest::SimFolder> m_folder;
    std::unique_ptr<sim::SimUsbBus> m_bus;
    platform::UsbDeviceInfo m_info;
    std::unique_ptr<platform::IUsbDevice> m_device;
};

} // namespace

TEST_F(KVD5BulkFace, ListsTheBoxWithItsIdsAndOneBusAndDeviceNumber) {
    Open();
    EXPECT_EQ(std::make_tuple(m_info.vendorId, m_info.productId, m_info.busNumber, m_info.deviceAddress),
              std::make_tuple(uint16_t{0x0416}, uint16_t{0x8223}, 1, 2));
    EXPECT_EQ(m_info.path, "simusb:KVD5@0");
}

// Covers one whole exchange: two write frames, a read of what they wrote, then the trailer that
// this reply length calls for. The log check at the end counts back from the last entry, so
// further transfers added to the test would shift it.
TEST_F(KVD5BulkFace, WriteFramesInPiecesProgramTheFlashAndReadRepliesCarryCountPlusFive) {
    Open();
    std::vector<uint8_t> block(0xFFF7);
    for (size_t i = 0; i < block.size(); ++i) {
        // Without the i >> 8 term the pattern would repeat every 256 bytes, and two swapped
        // 4096-byte pieces would look alike. With it, the same place in the next piece differs by
        // 16.
        block[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    }
    WriteInPieces(WriteFrame(0x10, block));
    // Starts at 0x10007, right behind the first block, and so shows that the box took the end of
    // the first frame where its length said and read a new header from the next transfer.
    WriteInPieces(WriteFrame(0x10 + 0xFFF7, {0xAA, 0x55, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    const auto flash = Flash();
    ASSERT_EQ(flash.size(), 0x20000u);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), flash.begin() + 0x10));
    EXPECT_EQ(flash[0x10 + 0xFFF7], 0xAA);

    ASSERT_EQ(Out(ReadRequest(0x10, 4096)), 9);
    // 4101 is four leading bytes, the 4096 data bytes and one status byte at the end. The status
    // is nonzero when the read went well; the status0 fault in a later test turns it to 0.
    std::vector<uint8_t> reply(4101);
    ASSERT_EQ(m_device->BulkRead(kIn, reply, 5000), 4101);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 4096, reply.begin() + 4));
    EXPECT_NE(reply.back(), 0);
    // 4101 has bit 6 clear: the host sends the trailer and reads 64 bytes back.
    std::vector<uint8_t> trailer(63, 0);
    trailer[2] = 0x3C;
    ASSERT_EQ(Out(trailer), 63);
    std::vector<uint8_t> back(64);
    ASSERT_EQ(m_device->BulkRead(kIn, back, 5000), 64);

    // The last four entries are the read request, its reply, the trailer and the 64 bytes read
    // back, so the request is found at size - 4 and the reply at size - 3.
    const auto log = sim::CommandLog::Read(m_folder->Path());
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::make_tuple(log[0].face, log[0].direction, log[0].length),
              std::make_tuple("bulk", "out", 4096u));
    EXPECT_EQ(std::vector<uint8_t>(log[0].block.begin(), log[0].block.begin() + 4),
              (std::vector<uint8_t>{0xEE, 0xFF, 0xFB, 0xA0}));
    const auto& request = log[log.size() - 4];
    EXPECT_EQ(request.block, ReadRequest(0x10, 4096));
    EXPECT_EQ(std::make_tuple(log[log.size() - 3].direction, log[log.size() - 3].length),
              std::make_tuple("in", 4101u));
}

// Each case sends one malformed or untimely transfer to a box of its own, so a refusal can't be
// the after-effect of the case before it.
TEST_F(KVD5BulkFace, TheBoxRefusesWhatItsFirmwareWouldNot) {
    struct Case {
        const char* what;
        std::function<int(platform::IUsbDevice&)> send;
    };
    std::vector<uint8_t> badTrailer(63, 0);
    badTrailer[2] = 0x3C;
    badTrailer[10] = 1;
    const Case cases[] = {
        {"a piece over 4096 bytes",
         [](auto& d) { return d.BulkWrite(kOut, std::vector<uint8_t>(4097, 0xEE), 0); }},
        {"a write frame without A0",
         [](auto& d) {
             auto frame = WriteFrame(0, {1, 2, 3});
             frame[3] = 0xA1;
             return d.BulkWrite(kOut, frame, 0);
         }},
        {"a write frame past the flash",
         [](auto& d) {
             // Two bytes from 0x1FFFF would end at 0x20001, one past the 0x20000 bytes of flash.
             return d.BulkWrite(kOut, WriteFrame(0x1FFFF, {1, 2}), 0);
         }},
        {"a read request with a wrong byte",
         [](auto& d) {
             auto request = ReadRequest(0, 16);
             request[2] = 0x07;
             return d.BulkWrite(kOut, request, 0);
         }},
        {"a read reply of another length",
         [](auto& d) {
             // A request for 16 bytes makes a reply of 21, so a 20-byte read asks for the wrong
             // length and is refused, not cut short.
             d.BulkWrite(kOut, ReadRequest(0, 16), 0);
             std::vector<uint8_t> reply(20);
             return d.BulkRead(kIn, reply, 0);
         }},
        {"a read with nothing asked",
         [](auto& d) {
             std::vector<uint8_t> reply(64);
             return d.BulkRead(kIn, reply, 0);
         }},
        {"a trailer with a stray byte", [&](auto& d) { return d.BulkWrite(kOut, badTrailer, 0); }},
        {"another endpoint", [](auto& d) { return d.BulkWrite(0x02, ReadRequest(0, 16), 0); }},
    };
    for (const Case& c : cases) {
        Open();
        EXPECT_EQ(c.send(*m_device), -EIO) << c.what;
        EXPECT_NE(m_device->LastError().find("simulated box KVD5"), std::string::npos) << c.what;
    }
    Open();
    // The two refused calls leave the claim on interface 4 as it was, since releasing it still
    // succeeds. The write after the release then fails with -EPERM, not the -EIO of a refused
    // frame.
    EXPECT_EQ(m_device->ClaimInterface(0), -EINVAL);
    EXPECT_EQ(m_device->SetConfiguration(2), -EINVAL);
    EXPECT_EQ(m_device->ReleaseInterface(4), 0);
    EXPECT_EQ(Out(ReadRequest(0, 16)), -EPERM);
}

TEST_F(KVD5BulkFace, FaultsNameTheFramesFirstByte) {
    // A write frame's pieces count as 0xEE; a read request and its reply both as 0xF7.
    Open(Box("FaultWrite=EE#2 short 100\n"));
    const auto frame = WriteFrame(0, std::vector<uint8_t>(8000, 0x11));
    // The frame is 8007 bytes long, so its second piece starts with a 0x11 data byte. The rule for
    // the second EE transfer hits it all the same, and 100 of its 3911 bytes are taken.
    EXPECT_EQ(Out({frame.begin(), frame.begin() + 4096}), 4096);
    EXPECT_EQ(Out({frame.begin() + 4096, frame.end()}), 100);

    Open(Box("FaultStatus=F7#2 model status0\n"));
    std::vector<uint8_t> reply(21);
    ASSERT_EQ(Out(ReadRequest(0, 16)), 9);
    ASSERT_EQ(m_device->BulkRead(kIn, reply, 0), 21);
    // The status is the last of the 21 bytes. Byte 4 is the first data byte and still reads 0xFF
    // from the erased flash, so the fault changed the status and left the data alone.
    EXPECT_EQ(reply[20], 0x00);
    EXPECT_EQ(reply[4], 0xFF);

    Open(Box("FaultGone=F7 unplug\n"));
    EXPECT_EQ(Out(ReadRequest(0, 16)), -ENODEV);
    std::string failed;
    EXPECT_TRUE(m_bus->Enumerate(&failed).empty());

    Open(Box("FaultCut=F7#2 short 10\n"));
    ASSERT_EQ(Out(ReadRequest(0, 16)), 9);
    EXPECT_EQ(m_device->BulkRead(kIn, reply, 0), 10);
    const auto log = sim::CommandLog::Read(m_folder->Path());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(std::make_tuple(log[0].fault, log[1].fault, log[1].direction),
              std::make_tuple("", "short", "in"));
}

namespace {

// A 65-byte feature report: the frame's bytes from byte 1, and its check byte when asked.
std::vector<uint8_t> Report(std::vector<uint8_t> frame, bool check = true) {
    if (check) {
        uint8_t sum = 0;
        for (size_t i = 2; i < frame.size(); ++i) {
            sum = static_cast<uint8_t>(sum + frame[i]);
        }
        frame.push_back(static_cast<uint8_t>(0x100 - sum));
    }
    frame.resize(65, 0);
    return frame;
}

} // namespace

TEST(KVD5HidFace, AnswersTheProtocolsFramesAndRefusesMalformedOnes) {
    simtest::SimFolder folder(Box("Status=0x40\nBoxRegister30=2\nBoxRegister130=5\n"));
    // Both buses share one host, so the box has to show up once on each with the same bus and
    // device number, which is how its two faces can be matched.
    auto host = std::make_shared<sim::SimHost>(folder.Path());
    sim::SimHidBus hidBus(host);
    sim::SimUsbBus usbBus(host);
    const auto hid = hidBus.Enumerate();
    std::string failed;
    const auto usb = usbBus.Enumerate(&failed);
    ASSERT_EQ(hid.size(), 1u);
    ASSERT_EQ(usb.size(), 1u);
    EXPECT_EQ(std::make_pair(hid[0].busNumber, hid[0].deviceAddress),
              std::make_pair(usb[0].busNumber, usb[0].deviceAddress));
    std::string error;
    auto device = hidBus.Open(hid[0], &error);
    ASSERT_NE(device, nullptr) << error;
    // The request goes out as a feature report and the answer is fetched as an input report. The
    // checks don't stop the test, so a failed exchange hands back zeros.
    const auto ask = [&](const std::vector<uint8_t>& report) {
        EXPECT_TRUE(device->SetFeature(report).ok);
        std::vector<uint8_t> reply(65, 0);
        EXPECT_TRUE(device->GetInputReport(reply).ok);
        return reply;
    };

    // The register reads exactly as the box protocol gives them.
    auto reply = ask(Report({0x00, 0x05, 0x21, 0x00, 0x02, 0x30, 0x00, 0xAD}, false));
    EXPECT_EQ(reply[3], 2);
    reply = ask(Report({0x00, 0x05, 0x21, 0x00, 0x02, 0x30, 0x01, 0xAC}, false));
    EXPECT_EQ(reply[3], 5);
    reply = ask(Report({0x00, 0x07, 0xF7, 0x00, 0x04, 0x00, 0x02, 0x40, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 4), (std::vector<uint8_t>{0, 2, 0x40, 0}));
    // The hardware checksum of an erased flash's first four bytes lands in registers 0x31-0x34.
    EXPECT_TRUE(device->SetFeature(Report({0x00, 0x06, 0xEE, 0x00, 0x02, 0x26, 0x01})).ok);
    EXPECT_TRUE(device->SetFeature(Report({0x00, 0x06, 0xEE, 0x00, 0x04, 0xF2, 0x00, 0x00, 0x03})).ok);
    uint32_t sum = 0;
    for (int i = 0; i < 4; ++i) {
        // Register 0x31 gives the lowest byte: FC, 03, F6, 09 from 0x31 to 0x34 make 0x09F603FC,
        // with s2 in the upper half and s1 in the lower.
        reply = ask(Report({0x00, 0x07, 0xF7, 0x00, 0x04, 0x00, 0x03, 0xBA, static_cast<uint8_t>(0x31 + i)}));
        sum |= uint32_t{reply[4]} << (8 * i);
    }
    // s1 = 0xFFFF + 4 * 0xFF = 0x103FB folds to 0x3FC; s2 = 0xFFFF + 4 * 0xFFFF + 10 * 0xFF = 0x509F1 folds
    // to 0x9F6.
    EXPECT_EQ(sum, 0x09F603FCu);

    // Most of these differ from an accepted frame in one place, so each pins one check. In the
    // long one, 60 bytes from byte 5 would run to byte 64 and leave no place for a check byte.
    const std::vector<uint8_t> refused[] = {
        Report({0x00, 0x05, 0x21, 0x00, 0x02, 0x30, 0x00, 0xAE}, false), // check byte
        Report({0x01, 0x05, 0x21, 0x00, 0x02, 0x30, 0x00}),              // report id
        Report({0x00, 0x05, 0x21, 0x01, 0x02, 0x30, 0x00}),              // byte 3
        Report({0x00, 0x05, 0x21, 0x00, 0x02, 0x31, 0x00}),              // no such register
        Report({0x00, 0x06, 0xEE, 0x00, 60}, false),                     // too long
        [] {
            auto report = Report({0x00, 0x06, 0xEE, 0x00, 0x01, 0x10});
            report[64] = 1; // past the check byte
            return report;
        }(),
    };
    for (const auto& report : refused) {
        EXPECT_FALSE(device->SetFeature(report).ok) << sim::HexBytes(std::span(report).first(8));
    }
    // A refused report leaves no reply behind, so there is nothing to fetch after the loop.
    std::vector<uint8_t> nothing(65, 0);
    EXPECT_FALSE(device->GetInputReport(nothing).ok);
}

namespace {

std::vector<uint8_t> Trailer() {
    std::vector<uint8_t> trailer(63, 0);
    trailer[2] = 0x3C;
    return trailer;
}

} // namespace

// A frame the host gave up on does not swallow what comes next: the box starts afresh once it
// has left the bus, and once a command frame comes on its hid face.
TEST_F(KVD5BulkFace, AnUnfinishedWriteFrameEndsWhenTheBoxLeavesTheBusOrACommandFrameComes) {
    const auto frame = WriteFrame(0, std::vector<uint8_t>(8000, 0x11));
    // The address 0x10000 lies beyond the 8000 bytes of the first frame, so what landed shows
    // there can only come from this one. Were the first frame still open, these ten bytes would be
    // taken as its data and the place would stay erased.
    const auto fresh = WriteFrame(0x10000, {1, 2, 3});
    const auto landed = [this] {
        const auto flash = Flash();
        return std::vector<uint8_t>(flash.begin() + 0x10000, flash.begin() + 0x10003);
    };

    // With unplug 1 the box is missing from one enumeration and back in the next, hence the two
    // Enumerate calls below.
    Open(Box("FaultGone=EE#2 unplug 1\n"));
    ASSERT_EQ(Out({frame.begin(), frame.begin() + 4096}), 4096);
    EXPECT_EQ(Out({frame.begin() + 4096, frame.end()}), -ENODEV);
    std::string failed;
    EXPECT_TRUE(m_bus->Enumerate(&failed).empty());
    const auto back = m_bus->Enumerate(&failed);
    ASSERT_EQ(back.size(), 1u) << failed;
    std::string error;
    m_device = m_bus->Open(back[0], &error);
    ASSERT_NE(m_device, nullptr) << error;
    ASSERT_EQ(m_device->ClaimInterface(4), 0);
    EXPECT_EQ(Out(fresh), static_cast<int>(fresh.size())) << m_device->LastError();
    EXPECT_EQ(landed(), (std::vector<uint8_t>{1, 2, 3}));

    Open(Box("Status=0x40\n"));
    ASSERT_EQ(Out({frame.begin(), frame.begin() + 4096}), 4096);
    // A second host on the same folder stands for the hid side. The command it sends has to end
    // the frame left open through the first host, so both must act on one box.
    sim::SimHidBus hidBus(std::make_shared<sim::SimHost>(m_folder->Path()));
    const auto hid = hidBus.Enumerate();
    ASSERT_EQ(hid.size(), 1u);
    auto device = hidBus.Open(hid[0], &error);
    ASSERT_NE(device, nullptr) << error;
    ASSERT_TRUE(device->SetFeature(Report({0x00, 0x07, 0xF7, 0x00, 0x04, 0x00, 0x02, 0x40, 0x00})).ok);
    EXPECT_EQ(Out(fresh), static_cast<int>(fresh.size())) << m_device->LastError();
    EXPECT_EQ(landed(), (std::vector<uint8_t>{1, 2, 3}));
}

// The trailer exchange follows a read reply whose length has bit 6 clear, and only such a reply.
TEST_F(KVD5BulkFace, TheTrailerComesWhereTheReadReplysLengthAsksForItAndNowhereElse) {
    struct Case {
        const char* what;
        // The reply is count + 5 bytes: 16 gives 21 (0x15, bit 6 clear, trailer owed) and 59 gives
        // 64 (0x40, bit 6 set, none owed). While a trailer is owed, other frames are refused.
        uint32_t count; // bytes read first (0: no read)
        std::vector<uint8_t> next;
        bool taken;
    };
    const Case cases[] = {
        {"a trailer after a 21-byte reply", 16, Trailer(), true},
        {"a trailer with no read before it", 0, Trailer(), false},
        {"a trailer after a 64-byte reply (bit 6 set)", 59, Trailer(), false},
        {"a read request where the trailer is owed", 16, ReadRequest(0, 16), false},
        {"a write frame where the trailer is owed", 16, WriteFrame(0, {1}), false},
        {"a read request after a 64-byte reply", 59, ReadRequest(0, 16), true},
    };
    for (const Case& c : cases) {
        Open();
        if (c.count != 0) {
            ASSERT_EQ(Out(ReadRequest(0, c.count)), 9) << c.what;
            std::vector<uint8_t> reply(c.count + 5);
            ASSERT_EQ(m_device->BulkRead(kIn, reply, 0), static_cast<int>(reply.size())) << c.what;
        }
        EXPECT_EQ(Out(c.next), c.taken ? static_cast<int>(c.next.size()) : -EIO) << c.what;
    }
}
