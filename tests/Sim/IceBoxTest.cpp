// The simulated emulator box spoken to with raw command blocks as FORMAT.md writes them: the
// control rows and their replies, the refusals, RAM, SFR and the board ID, code flash on the target
// chip, Read Echo, the firmware buffer and its program command, and the status script.
#include "SimTestSupport.h"

#include "Sim/SimScsiBus.h"

#include <gtest/gtest.h>

namespace {

// The values reappear in the expected replies below. ChipId 0x2101 comes back high byte first as
// 21 01, while Pdid 0x44332211 comes back low byte first as 11 22 33 44. ApromSize=8K puts the end
// of APROM at 0x2000.
constexpr const char* kBox = R"([ICE]
Kind=icebox
Vendor=veltRane
Product=DIR-AZO V1.1 /B5
Firmware=01.02.03.04
Pdid=0x44332211
ChipId=0x2101
ApromSize=8K
CfgStartAddress=0x200000
CfgSize=512
Flash3Id=EF 40 18 00
Flash3Size=64K
StatusScript=81 8E 13
)";

using platform::ScsiDirection;

struct Reply {
    platform::ScsiResult result;
    std::vector<uint8_t> data;
    // Status 0x02 is SCSI CHECK CONDITION. requestOk must hold too, so a dead handle, whose
    // request never completes, does not count as a refusal.
    bool Refused() const { return result.requestOk && result.scsiStatus == 0x02; }
};

class IceBoxTest : public ::testing::Test {
protected:
    // The bus is built from the folder's path, so folder must stay declared before bus. The device
    // is declared last and is therefore destroyed first.
    explicit IceBoxTest(std::string description = kBox) : folder(description), bus(folder.Path()) {
        device = simtest::OpenOnly(bus);
    }
    // A block with the argument least significant first, and parameter bytes from byte 2 on.
    Reply Send(uint8_t code, ScsiDirection direction, std::vector<uint8_t> data, uint32_t word = 0,
               std::vector<uint8_t> parameters = {}) {
        std::array<uint8_t, 16> block{0x06, code};
        // The word 0x800100 becomes 00 01 80 00 in bytes 2 to 5.
        for (int i = 0; i < 4; ++i) {
            block[2 + i] = static_cast<uint8_t>(word >> (8 * i));
        }
        // Parameters overwrite the word's bytes from byte 2 on, so a test passes one or the other.
        // The block has room for at most 14 of them.
        std::copy(parameters.begin(), parameters.end(), block.begin() + 2);
        Reply reply;
        reply.result = device->Execute(block, direction, data, 5);
        // The move has to follow Execute, which works on this same buffer.
        reply.data = std::move(data);
        return reply;
    }
    // The buffer length is the transfer length the box checks, so asking for a wrong length is
    // itself a test case.
    Reply In(uint8_t code, size_t length, uint32_t word = 0) {
        return Send(code, ScsiDirection::In, std::vector<uint8_t>(length), word);
    }

    simtest::SimFolder folder;
    sim::SimScsiBus bus;
    std::unique_ptr<platform::IScsiDevice> device;
};

TEST_F(IceBoxTest, ControlRowsAnswerTheirReplies) {
    struct Row {
        uint8_t code;
        size_t length;
        uint32_t word;
        std::vector<uint8_t> reply;
    };
    // The rows run in order on one box. A plain acknowledgement is the code plus 0x10 followed by
    // 0x06, as 0xAF gives BF 06. 0xE3 returns its argument least significant byte first, then F3.
    for (const Row& row : std::vector<Row>{
             {0xAF, 2, 0, {0xBF, 0x06}},
             {0xAB, 3, 0, {0x21, 0x01, 0xBB}},
             {0xAA, 6, 0, {0x01, 0x02, 0x03, 0x04, 0x00, 0x06}},
             {0xAD, 2, 52, {0x5A, 0xBD}},
             {0xAE, 2, 1, {0xBE, 0x06}},
             {0xA7, 2, 0, {0xB7, 0x06}},
             {0xA2, 3, 0, {0x00, 0xB2, 0x06}},
             {0xA8, 2, 0, {0xB8, 0x06}},
             {0xA9, 2, 0, {0xB9, 0x06}},
             {0xC6, 2, 0, {0xD6, 0x06}},
             {0xC7, 2, 5, {0xD7, 0x06}},
             {0xC8, 2, 3, {0xD8, 0x06}},
             {0xC9, 2, 0, {0xD9, 0x06}},
             {0xCF, 2, 0, {0xDF, 0x06}},
             {0xCE, 2, 0x200, {0xDE, 0x06}},
             {0xE3, 5, 0x12345678, {0x78, 0x56, 0x34, 0x12, 0xF3}},
             {0xE4, 5, 0, {0x00, 0x00, 0x00, 0x00, 0xF4}},
             {0x23, 6, 0, {0x06, 0x23, 0xEF, 0x40, 0x18, 0x00}},
         }) {
        const Reply reply = In(row.code, row.length, row.word);
        EXPECT_TRUE(reply.result.requestOk) << std::hex << int(row.code);
        EXPECT_EQ(reply.result.scsiStatus, 0) << std::hex << int(row.code);
        EXPECT_EQ(reply.data, row.reply) << std::hex << int(row.code);
    }
    // Nine parameters fill bytes 2 to 10, more than the four-byte word can carry.
    EXPECT_EQ(Send(0xC3, ScsiDirection::In, std::vector<uint8_t>(2), 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}).data,
              (std::vector<uint8_t>{0xD3, 0x06}));
    EXPECT_EQ(Send(0xC4, ScsiDirection::In, std::vector<uint8_t>(2), 0, {1, 0, 0, 0x12, 0x34, 7, 8, 9}).data,
              (std::vector<uint8_t>{0xD4, 0x06}));
}

TEST_F(IceBoxTest, BlocksThatDoNotFitTheirRowAreRefused) {
    EXPECT_TRUE(In(0xAF, 3).Refused());                                             // length
    EXPECT_TRUE(Send(0xAF, ScsiDirection::Out, std::vector<uint8_t>(2)).Refused()); // direction
    EXPECT_TRUE(In(0xAF, 2, 1).Refused());                                          // an argument it has not
    EXPECT_TRUE(Send(0xC2, ScsiDirection::In, std::vector<uint8_t>(2), 0, {1, 2, 3}).Refused()); // reserved
    EXPECT_TRUE(In(0xA0, 2, 0xF00).Refused());
    // The start address lies below the 0xF00 refused above, but the second byte would fall on it.
    EXPECT_TRUE(In(0xA1, 2, 0xEFF).Refused());
    // A zero-length read may fail either as a refusal or as a request that does not complete. The
    // command is sent a second time only if the first was not refused.
    EXPECT_TRUE(In(0xA4, 0, 0).Refused() || !In(0xA4, 0, 0).result.requestOk);
    // 0x1FF8 plus 0x10 is 0x2008, beyond the 8K end at 0x2000.
    EXPECT_TRUE(In(0xCD, 0x10, 0x1FF8).Refused()); // past the target's APROM
    EXPECT_TRUE(Send(0xE0, ScsiDirection::Out, std::vector<uint8_t>(2), 0xEFFF).Refused());
    EXPECT_TRUE(In(0x77, 2).Refused());
}

// An emulator knows none of the in-circuit programming box's own commands: each is refused as an
// unknown command, and the chip keeps what it held (the whole-chip erase 0xE9 and the writes of the
// other flashes included).
TEST_F(IceBoxTest, TheProgrammingBoxsOwnCommandsAreUnknown) {
    const std::vector<uint8_t> data{0x12, 0x34, 0x56, 0x78};
    // Known bytes go in first, so the read at the end can show that the refused commands left them
    // alone.
    Send(0xCC, ScsiDirection::Out, data, 0x100);
    for (const uint8_t code : {0x74, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA}) {
        EXPECT_TRUE(In(code, 2).Refused()) << std::hex << int(code);
    }
    for (const uint8_t code : {0x42, 0x45}) {
        EXPECT_TRUE(Send(code, ScsiDirection::Out, std::vector<uint8_t>(4, 0), 0).Refused()) << std::hex << int(code);
    }
    for (const uint8_t code : {0x41, 0x44}) {
        EXPECT_TRUE(In(code, 4).Refused()) << std::hex << int(code);
    }
    EXPECT_EQ(In(0xCD, 4, 0x100).data, data);
}

TEST_F(IceBoxTest, RamSfrAndTheBoardId) {
    // The address sits in the low 16 bits and the value in the third byte, giving 10 00 5A 00 in
    // the block.
    EXPECT_EQ(In(0xA0, 2, 0x10 | 0x5A << 16).data, (std::vector<uint8_t>{0xB0, 0x06}));
    EXPECT_EQ(In(0xA3, 2, 0xCF | 0xA5 << 16).data, (std::vector<uint8_t>{0xB3, 0x06}));
    // Address 0x11 was not written and reads 0xFF.
    EXPECT_EQ(In(0xA1, 2, 0x10).data, (std::vector<uint8_t>{0x5A, 0xFF}));
    // The echo names the previous command by its code plus 0x10, here 0xA1 as B1, followed by the
    // echo's own DB.
    EXPECT_EQ(In(0xCB, 2).data, (std::vector<uint8_t>{0xB1, 0xDB}));
    // The read starts one below the SFR written above, so FF precedes A5. The last four bytes are
    // the Pdid.
    EXPECT_EQ(In(0xA4, 6, 0xCE).data, (std::vector<uint8_t>{0xFF, 0xA5, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(In(0xCB, 2).data, (std::vector<uint8_t>{0xB4, 0xDB}));
    // The echo answers for whatever came before it.
    In(0xA2, 3);
    EXPECT_EQ(In(0xCB, 2).data, (std::vector<uint8_t>{0xB2, 0xDB}));
}

TEST_F(IceBoxTest, CodeFlashActsLikeFlash) {
    const std::vector<uint8_t> data{0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(Send(0xCC, ScsiDirection::Out, data, 0x800100).result.bytesMoved, 4u); // fast bit stripped
    EXPECT_EQ(In(0xCD, 4, 0x100).data, data);
    // Programming can only clear bits: 0x56 and 0x0F leave 0x06, and the 0xFF bytes change
    // nothing.
    Send(0xCC, ScsiDirection::Out, {0xFF, 0xFF, 0x0F, 0xFF}, 0x100);
    EXPECT_EQ(In(0xCA, 4, 0x100).data, (std::vector<uint8_t>{0x12, 0x34, 0x06, 0x78}));
    EXPECT_EQ(In(0xCB, 2).data, (std::vector<uint8_t>{0xDA, 0xDB}));
    // These zeros in the configuration area show which erase reaches it: the page erase must leave
    // them, 0xCF must clear them.
    Send(0xCC, ScsiDirection::Out, {0x00, 0x00}, 0x200000);
    // Any address within a page selects it, so 0x1FF also erases 0x100.
    In(0xCE, 2, 0x1FF); // the page 0x000-0x1FF
    EXPECT_EQ(In(0xCD, 4, 0x100).data, (std::vector<uint8_t>(4, 0xFF)));
    EXPECT_EQ(In(0xCD, 2, 0x200000).data, (std::vector<uint8_t>{0, 0}));
    In(0xCF, 2);
    EXPECT_EQ(In(0xCD, 2, 0x200000).data, (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST_F(IceBoxTest, TheFirmwareBufferIsProgrammedAndTheBoxRestarts) {
    std::vector<uint8_t> image(0x100, 0x11);
    // The version is taken from bytes 0xF4 to 0xF7, counted back from the image's end. Its last
    // byte is 09 rather than the description's 04, so the later 0xAA reply proves that the new
    // image is in use.
    image[0x100 - 12] = 0x01;
    image[0x100 - 11] = 0x02;
    image[0x100 - 10] = 0x03;
    image[0x100 - 9] = 0x09;
    Send(0xE0, ScsiDirection::Out, image, 0);
    EXPECT_EQ(In(0xE1, 0x100, 0).data, image);
    EXPECT_TRUE(Send(0xE2, ScsiDirection::None, {}).result.requestOk);
    // Dropped: the handle is dead until the box is listed again.
    EXPECT_FALSE(In(0xAA, 6).result.requestOk);
    device = simtest::OpenOnly(bus);
    EXPECT_EQ(In(0xAA, 6).data, (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x09, 0x00, 0x06}));
    // The stored file holds exactly the 0x100 bytes sent, without padding.
    EXPECT_EQ(testsupport::ReadAll(folder / "state/ICE/firmware.bin"),
              std::string(image.begin(), image.end()));
}

// An idle box reports 0x00. After the run command 0xA5 each 0xA2 takes the next script entry and
// the last one repeats, hence 13 twice. 0xA8 returns the status to 0x00.
TEST_F(IceBoxTest, StatusFollowsTheScriptAfterARun) {
    EXPECT_EQ(In(0xA2, 3).data[0], 0x00);
    In(0xA5, 2);
    std::vector<uint8_t> statuses;
    for (int i = 0; i < 4; ++i) {
        statuses.push_back(In(0xA2, 3).data[0]);
    }
    EXPECT_EQ(statuses, (std::vector<uint8_t>{0x81, 0x8E, 0x13, 0x13}));
    In(0xA8, 2);
    EXPECT_EQ(In(0xA2, 3).data, (std::vector<uint8_t>{0x00, 0xB2, 0x06}));
}

std::string RawDescription() {
    std::string text = kBox;
    // 21 is the exact length of the text searched for, so edit both together. If kBox no longer
    // contains it, find gives npos and replace throws.
    text.replace(text.find("StatusScript=81 8E 13"), 21, "StatusScript=81 B2 00 00\nRawStatus=1");
    return text;
}

class IceBoxRawStatusTest : public IceBoxTest {
protected:
    // The base constructor already opens the box, so the changed description has to be passed to
    // it.
    IceBoxRawStatusTest() : IceBoxTest(RawDescription()) {}
};

// Each status read takes two script bytes and appends 06, with no B2 added by the box: the B2 in
// the first reply comes from the script. The last pair repeats once the script runs out.
TEST_F(IceBoxRawStatusTest, TheRawFormAnswersBytePairs) {
    In(0xA6, 2);
    EXPECT_EQ(In(0xA2, 3).data, (std::vector<uint8_t>{0x81, 0xB2, 0x06}));
    EXPECT_EQ(In(0xA2, 3).data, (std::vector<uint8_t>{0x00, 0x00, 0x06}));
    EXPECT_EQ(In(0xA2, 3).data, (std::vector<uint8_t>{0x00, 0x00, 0x06}));
}

} // namespace
