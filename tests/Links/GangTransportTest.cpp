/*
 * Drives the SCSI transport of a gang box against scripted drives on a fake bus, checking results,
 * request bytes and error texts without hardware. A test puts drives on the bus, opens the box,
 * lets a drive's `answer` decide how a request ends, and reads back the requests the drive
 * recorded. The results are 1 for success, 0 for no box, 4 for a failed allocation, 5 for refused
 * arguments, 7 for a failed or short request and 8 for an overlong count that is not accepted.
 * `answer` must be set before the call it is meant for.
 */
#include "Links/CQuadrixGangCmd.h"

#include "GangFakeScsi.h"
#include "Support/SealedChangeGate.h"

#include <gtest/gtest.h>

#include <vector>

using gangtest::FakeScsiBus;
using gangtest::MakeDrive;
using gangtest::Moved;
using gangtest::Request;

namespace {

// The transport of a box class with the product string of the M0 box; the allocation seam can fail.
class TransportUnderTest : public CQuadrixGangCmd {
public:
    // The second string is compared with the product strings of the drives on the bus. It must
    // stay in step with the one OpenDrive hands to MakeDrive, or the tests that start from
    // OpenDrive find no box.
    TransportUnderTest() : CQuadrixGangCmd("CTransportUnderTest", "Z0 Izer Avizad") {}
    // Swaps the allocation function for one that gives null whatever the size. It has to be called
    // before OpenDevice, which then ends with 4.
    void FailAllocations() {
        m_pfnAllocate = [](size_t, size_t) -> void* { return nullptr; };
    }
    using CQuadrixGangCmd::NextPiece;
};

// The bus starts without drives, because the scan tests put together their own list; the other
// tests get one matching drive from OpenDrive. The gate is a member so that it stays in force for
// the whole test.
class GangTransport : public ::testing::Test {
protected:
    // The transport steps carry the boxes' SPI-flash writes too, driven here as a sealed run does.
    testsupport::SealedChangeGate gate;
    void SetUp() override { box.SetScsiBus(&bus); }

    // Opens a matching drive whose other answers come from `answer`.
    std::shared_ptr<gangtest::FakeDrive> OpenDrive() {
        // The scan itself sends an identity request, so the record is cleared before the drive is
        // handed out. Tests can then count from `requests[0]`, and an empty record means that
        // nothing was sent after opening.
        auto drive = MakeDrive("Veltrane", "Z0 Izer Avizad");
        gangtest::AnswerIdentity(*drive);
        bus.drives.push_back(drive);
        EXPECT_EQ(box.OpenDevice(), 1);
        drive->requests.clear();
        return drive;
    }

    // The box holds a pointer to the bus, so the bus is declared first and thereby destroyed last.
    FakeScsiBus bus;
    TransportUnderTest box;
};

std::vector<uint32_t> Lengths(const std::vector<Request>& requests) {
    std::vector<uint32_t> lengths;
    for (const auto& request : requests) {
        lengths.push_back(request.length);
    }
    return lengths;
}

// Puts bytes 2 to 5 of the command block together again, most significant first: 00 12 30 00 gives
// 0x00123000.
uint32_t Argument(const Request& request) {
    return uint32_t(request.cdb[2]) << 24 | uint32_t(request.cdb[3]) << 16 | uint32_t(request.cdb[4]) << 8 |
           request.cdb[5];
}

} // namespace

TEST_F(GangTransport, ScanAcceptsTheFirstUsbDriveWithMatchingStringsThatAnswersTheIdentity) {
    auto notUsb = MakeDrive("Veltrane", "Z0 Izer Avizad", false);
    auto otherVendor = MakeDrive("Acme", "Z0 Izer Avizad");
    auto otherProduct = MakeDrive("Veltrane", "M4 Quadrix1.0");
    auto wrongIdentity = MakeDrive("Veltrane", "Z0 Izer Avizad");
    // The reply has its full length and a good result, so the drive can be turned down for its
    // identity bytes alone.
    wrongIdentity->answer = [](const Request& request, std::span<uint8_t> data) {
        data[0] = 0x06;
        data[1] = 0x21;
        return Moved(request.length);
    };
    // The drive that cannot be opened stands before the good box in the list, which shows that a
    // failed open does not end the scan.
    auto locked = MakeDrive("Veltrane", "Z0 Izer Avizad");
    locked->refuseOpen = true;
    // Vendor in other letter case and a product with characters after the class's string.
    auto box2 = MakeDrive("VELTRANE", "z0 izer avizad rev B");
    gangtest::AnswerIdentity(*box2);
    auto later = MakeDrive("Veltrane", "Z0 Izer Avizad");
    gangtest::AnswerIdentity(*later);
    bus.drives = {notUsb, otherVendor, otherProduct, wrongIdentity, locked, box2, later};

    ASSERT_EQ(box.OpenDevice(), 1);
    EXPECT_EQ(box.GetHandle()->Info().path, box2->info.path);
    EXPECT_EQ(box.GetProductString(), "z0 izer avizad rev B");
    EXPECT_EQ(box.GetVendorString(), "VELTRANE");
    EXPECT_EQ(box.GetMaxTransferLength(), 0x1E000u);
    // Only drives whose strings match are asked for their identity; the scan stops at the box.
    EXPECT_EQ(notUsb->opens, 0);
    EXPECT_TRUE(otherVendor->requests.empty());
    EXPECT_TRUE(otherProduct->requests.empty());
    ASSERT_EQ(wrongIdentity->requests.size(), 1u);
    EXPECT_EQ(later->opens, 0);
    const Request& identity = box2->requests.at(0);
    // The initializer names two bytes and the language sets the other fourteen to zero, so the
    // comparison covers the whole command block.
    EXPECT_EQ(identity.cdb, (std::array<uint8_t, 16>{0x06, 0x22}));
    EXPECT_EQ(identity.direction, platform::ScsiDirection::In);
    EXPECT_EQ(identity.length, 16u);
    EXPECT_EQ(identity.timeout, 100u);

    box.CloseDevice();
    EXPECT_EQ(box.GetHandle(), nullptr);
    EXPECT_EQ(box.GetProductString(), "");
    EXPECT_EQ(box.GetMaxTransferLength(), 0u);
}

TEST_F(GangTransport, ScanWithoutABoxGivesNoBoxAndAFailedAllocationGivesFour) {
    auto wrongIdentity = MakeDrive("Veltrane", "Z0 Izer Avizad");
    bus.drives = {wrongIdentity}; // answers with zeros: the identity bytes are wrong
    EXPECT_EQ(box.OpenDevice(), 0);
    EXPECT_EQ(box.GetHandle(), nullptr);
    EXPECT_EQ(box.GetProductString(), "");

    // The drive answers properly from here on, so the 4 can come only from the failed allocation
    // and not from a rejected identity.
    gangtest::AnswerIdentity(*wrongIdentity);
    box.FailAllocations();
    EXPECT_EQ(box.OpenDevice(), 4);
    EXPECT_EQ(box.GetHandle(), nullptr);
    EXPECT_NE(box.GetLastErrorText().find("551"), std::string::npos);
}

TEST_F(GangTransport, ShortCommandRefusesBadArgumentsBeforeSendingAnything) {
    auto drive = OpenDrive();
    BYTE reply[512] = {};
    // A length of 1, a null handle, a null buffer and a length of 513 are refused in turn. `reply`
    // holds 512 bytes, so the last call would overrun it if it were carried out.
    EXPECT_EQ(box.SendScsiCommand(box.GetHandle(), 0x23, 1, reply, 1, 0), 5);
    EXPECT_EQ(box.SendScsiCommand(nullptr, 0x23, 1, reply, 16, 0), 5);
    EXPECT_EQ(box.SendScsiCommand(box.GetHandle(), 0x23, 1, nullptr, 16, 0), 5);
    EXPECT_EQ(box.SendScsiCommand(box.GetHandle(), 0x23, 1, reply, 513, 0), 5);
    EXPECT_NE(box.GetLastErrorText().find("513"), std::string::npos);
    EXPECT_EQ(box.SendScsiCommand16(nullptr, 0x23, reply), 5);
    EXPECT_EQ(box.SendScsiCommand16(box.GetHandle(), 0x23, nullptr), 5);
    EXPECT_TRUE(drive->requests.empty());
}

TEST_F(GangTransport, ShortCommandCarriesTheArgumentMostSignificantFirstAndTakesNoReplyCutShort) {
    auto drive = OpenDrive();
    drive->answer = [](const Request& request, std::span<uint8_t> data) {
        // The drive fills the whole transfer buffer even when it reports only 10 bytes. Untouched
        // 0xEE bytes in `reply` therefore prove that nothing was copied, not that nothing arrived.
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<uint8_t>(0xA0 + i);
        }
        return Moved(request.length == 16 ? 10 : request.length);
    };
    BYTE reply[16];
    std::fill(std::begin(reply), std::end(reply), 0xEE);
    ASSERT_EQ(box.SendScsiCommand(box.GetHandle(), 0x28, 0, reply, 16, 0x00123000), 7);
    EXPECT_EQ(drive->requests.at(0).cdb, (std::array<uint8_t, 16>{0x06, 0x28, 0x00, 0x12, 0x30, 0x00}));
    EXPECT_EQ(drive->requests.at(0).direction, platform::ScsiDirection::In); // the direction is not used
    // The driver reported 10 of 16 bytes: a reply cut short is no reply, and the caller's buffer stays.
    EXPECT_EQ(reply[0], 0xEE);
    EXPECT_EQ(box.GetBufferedBlock().DataTransferLength, 10u);
    EXPECT_NE(box.GetLastErrorText().find("sub-command 0x28: the reply came back short, 10 of 16 bytes"),
              std::string::npos)
        << box.GetLastErrorText();
    // Four bytes asked and four reported make a full reply: `reply[3]` becomes 0xA0 + 3 = 0xA3,
    // while `reply[4]`, past the asked length, keeps its 0xEE.
    ASSERT_EQ(box.SendScsiCommand(box.GetHandle(), 0x28, 0, reply, 4, 0x00123000), 1);
    EXPECT_EQ(reply[3], 0xA3);
    EXPECT_EQ(reply[4], 0xEE);

    ASSERT_EQ(box.SendScsiCommand16(box.GetHandle(), 0x23, reply), 7);
    EXPECT_EQ(drive->requests.at(2).cdb, (std::array<uint8_t, 16>{0x06, 0x23}));
}

TEST_F(GangTransport, ShortCommandResultsFromTheRequest) {
    auto drive = OpenDrive();
    struct Case {
        platform::ScsiResult answer;
        int expected;
    };
    // SendScsiCommand16 asks for 16 bytes, so 20 is too many and 4 too few. A nonzero status
    // matters only together with an overlong count: 20 with 0x02 gives 8, but 16 with 0x02 gives
    // 1.
    const Case cases[] = {
        {gangtest::RequestFailed("SG_IO on /dev/sg9: Input/output error"), 7},
        {Moved(20, 0x02), 8}, // more than asked with a SCSI status
        {Moved(20, 0x00), 1}, // more than asked, status good: what was asked is copied
        {Moved(16, 0x02), 1}, // the status alone is not judged
        {Moved(4, 0x00), 7},  // a reply cut short
        {Moved(0, 0x00), 7},
    };
    for (const Case& c : cases) {
        drive->answer = [&](const Request&, std::span<uint8_t>) { return c.answer; };
        BYTE reply[16] = {};
        EXPECT_EQ(box.SendScsiCommand16(box.GetHandle(), 0x23, reply), c.expected) << c.answer.bytesMoved;
    }
    drive->answer = [](const Request&, std::span<uint8_t>) {
        return gangtest::RequestFailed("SG_IO on /dev/sg9: Input/output error");
    };
    BYTE reply[16] = {};
    box.SendScsiCommand16(box.GetHandle(), 0x23, reply);
    EXPECT_NE(box.GetLastErrorText().find("Input/output error"), std::string::npos);
}

TEST_F(GangTransport, DataTransferGoesInPiecesThatNeverLeaveASingleByte) {
    auto drive = OpenDrive();
    struct Case {
        DWORD length;
        std::vector<uint32_t> pieces;
    };
    // A piece is at most 0x4000 bytes. For 0x4001 a full piece would leave one byte, and a length
    // of 1 is refused, so the piece shrinks by 0x200 to 0x3E00 and leaves 0x201. For 0x8001 the
    // first piece can be full, as it leaves 0x4001.
    const Case cases[] = {
        {0x4000, {0x4000}},
        {0x4001, {0x3E00, 0x201}},
        {0x8001, {0x4000, 0x3E00, 0x201}},
        {0x4002, {0x4000, 2}},
        {2, {2}},
    };
    for (const Case& c : cases) {
        drive->requests.clear();
        std::vector<BYTE> data(c.length);
        ASSERT_EQ(box.SendScsiDataDirect(box.GetHandle(), 0x32, 0, data.data(), c.length, 0x1000), 1);
        EXPECT_EQ(Lengths(drive->requests), c.pieces) << c.length;
        // Each piece must start where the last one ended: 0x8001 bytes from 0x1000 go to 0x1000,
        // 0x5000 and 0x8E00.
        DWORD address = 0x1000;
        for (const Request& request : drive->requests) {
            EXPECT_EQ(request.cdb[1], 0x32);
            EXPECT_EQ(Argument(request), address);
            EXPECT_EQ(request.direction, platform::ScsiDirection::Out);
            address += request.length;
        }
    }
    // A length of 0 sends the command once without data.
    drive->requests.clear();
    BYTE none = 0;
    EXPECT_EQ(box.SendScsiDataDirect(box.GetHandle(), 0x27, 1, &none, 0, 0), 1);
    ASSERT_EQ(drive->requests.size(), 1u);
    EXPECT_EQ(drive->requests[0].direction, platform::ScsiDirection::None);
}

TEST_F(GangTransport, DataTransferRefusalsAndPieceFailures) {
    auto drive = OpenDrive();
    std::vector<BYTE> data(0x8000);
    EXPECT_EQ(box.SendScsiDataDirect(box.GetHandle(), 0x30, 1, data.data(), 1, 0), 5);
    EXPECT_EQ(box.SendScsiDataDirect(box.GetHandle(), 0x30, 2, data.data(), 16, 0), 5);
    EXPECT_EQ(box.SendScsiDataDirect(box.GetHandle(), 0x30, 1, nullptr, 16, 0), 5);
    EXPECT_EQ(box.SendScsiDataDirect(nullptr, 0x30, 1, data.data(), 16, 0), 5);
    EXPECT_TRUE(drive->requests.empty());

    // A command without data whose request fails is no success either.
    drive->answer = [](const Request&, std::span<uint8_t>) { return gangtest::RequestFailed("gone"); };
    EXPECT_EQ(box.SendScsiDataDirect(box.GetHandle(), 0x27, 1, data.data(), 0, 0), 7);
    drive->requests.clear();

    // A short piece: the loop goes on from where the box stopped.
    drive->answer = [](const Request& request, std::span<uint8_t>) {
        // Of 0x5000 bytes the first request moves 0x1000 and leaves 0x4000, the second moves
        // 0x1000 and leaves 0x3000, and the third moves the rest. The second one therefore starts
        // at 0x100 + 0x1000 = 0x1100.
        return Moved(request.length == 0x4000 ? 0x1000 : request.length);
    };
    ASSERT_EQ(box.SendScsiDataDirect(box.GetHandle(), 0x30, 1, data.data(), 0x5000, 0x100), 1);
    EXPECT_EQ(Lengths(drive->requests), (std::vector<uint32_t>{0x4000, 0x4000, 0x3000}));
    EXPECT_EQ(Argument(drive->requests[1]), 0x1100u);

    struct Case {
        platform::ScsiResult answer;
        int expected;
        const char* text;
    };
    // The first piece of 0x8000 bytes asks for 0x4000, so 0x4001 is one byte too many. A single
    // recorded request shows that the transfer stops at the failure instead of trying again or
    // going on.
    const Case cases[] = {
        {gangtest::RequestFailed("time-out"), 7, "time-out"},
        {Moved(0), 7, "moved none"},          // would spin for ever
        {Moved(0x4001), 8, "reported 16385"}, // would run past the buffer
    };
    for (const Case& c : cases) {
        drive->requests.clear();
        drive->answer = [&](const Request&, std::span<uint8_t>) { return c.answer; };
        EXPECT_EQ(box.SendScsiDataDirect(box.GetHandle(), 0x30, 1, data.data(), 0x8000, 0), c.expected);
        EXPECT_EQ(drive->requests.size(), 1u);
        EXPECT_NE(box.GetLastErrorText().find(c.text), std::string::npos) << box.GetLastErrorText();
    }
}

TEST(GangTransportPieces, StepPiecesNeverLeaveASingleByte) {
    for (DWORD size : {DWORD(0x4000), DWORD(2048)}) {
        // The totals cover a remainder of one byte after several pieces and after one, an exact
        // fit, a remainder of two and a total below the piece size. A piece of 0 would keep the
        // loop from ending, which the first assertion catches.
        for (DWORD total : {size * 3 + 1, size + 1, size, size * 2 + 2, DWORD(5)}) {
            DWORD remaining = total;
            while (remaining != 0) {
                const DWORD piece = TransportUnderTest::NextPiece(remaining, size);
                ASSERT_GT(piece, 1u);
                ASSERT_LE(piece, size);
                remaining -= piece;
            }
        }
    }
}
