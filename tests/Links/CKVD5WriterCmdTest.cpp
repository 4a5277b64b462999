// The bulk-transfer box class against the simulated box: the flows (download with the hardware
// checksum, upload, erase, the information header, raw chip commands, reset in both forms), the
// frames byte for byte, the chip status rules, and each fault the box can show.
#include "Links/CKVD5WriterCmd.h"

#include "Platform/ScopedEnvironment.h"
#include "Platform/Sleep.h"
#include "Sim/CommandLog.h"
#include "Support/SealedChangeGate.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using testsupport::TempDir;

namespace {

// Errors and ordinary messages go to separate lists, so a test can require that a flow raised no
// error, but the order between the two kinds is not kept.
class RecordingCB final : public CKVD5MessageCB {
public:
    void OnMessage(const char* text, int type) override {
        (type == kError ? errors : messages).push_back(text);
    }
    void OnProgress(int percent) override { progress.push_back(percent); }
    void OnState(int state) override { states.push_back(state); }

    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<int> progress;
    std::vector<int> states;
};

// Describes one simulated box with a 64K flash and status 0x40. Because extra stands before the
// defaults, Box("Status=0x80\n") gives a box with status 0x80. Two descriptions can be joined to
// simulate two boxes, provided their ids differ.
std::string Box(const std::string& extra = "", const std::string& id = "KVD5",
                const char* faces = "hid,bulk") {
    // The first key of a name wins: the extra lines come first.
    return "[" + id + "]\n" + extra + "Kind=kvd5\nFaces=" + faces +
           "\nHidProduct=0x8223\nHidInputLength=65\nHidOutputLength=65\nHidFeatureLength=65\nFlash1Id=EF 40 "
           "01\n"
           "Flash1Size=64K\nStatus=0x40\n";
}

// i * 7 alone repeats every 256 bytes; adding i >> 9 shifts it every 512, so bytes 0 and 512 are 0
// and 1. Data written to the wrong place is then likely to show. A shorter pattern is the start of
// a longer one.
std::vector<BYTE> Pattern(size_t length) {
    std::vector<BYTE> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<BYTE>(i * 7 + (i >> 9));
    }
    return bytes;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Room for a space, two digits and the terminator. The space is left out before the first
    // byte, so the text compares directly with the frames written in the tests.
    char part[4];
    for (const uint8_t b : bytes) {
        std::snprintf(part, sizeof part, text.empty() ? "%02X" : " %02X", b);
        text += part;
    }
    return text;
}

// A test calls Simulate first, then PlaceFlash if the chip should hold something, then Connect,
// and runs one flow. Flash(), Frames() and BulkOuts() then read back what the box stored and
// received. Until Simulate has run, m_folder is null and none of these may be used.
class KVD5WriterTest : public ::testing::Test {
protected:
    // The tests drive the chip-changing commands themselves, as a sealed run of a page does.
    testsupport::SealedChangeGate m_gate;
    // A fresh simulation folder with the description; the process's buses follow it.
    void Simulate(const std::string& description) {
        // Each call starts from nothing: the former folder goes away with its flash contents and
        // command log, so counts in a loop do not add up over the cases.
        m_folder = std::make_unique<TempDir>();
        m_folder->Write("boxes.ini", description);
        m_env.Set("FLASHPRESS_SIM", m_folder->Path().string());
        m_env.Set("FLASHPRESS_RUNTIME_DIR", m_folder->Path().string());
        // Assigned in place, so the pointer that Connect gave to a command object stays valid
        // while the recorded texts are emptied.
        m_cb = RecordingCB();
    }
    // Opens the HID link as the page does and hands the class the sink.
    void Connect(CKVD5WriterCmd& cmd) {
        cmd.SetMessageCB(&m_cb);
        // ASSERT leaves this helper, not the calling test, so after a failed open the test still
        // runs on and reports further failures.
        ASSERT_EQ(cmd.HidIO().OpenDevice(CKVD5WriterCmd::kVendorId, CKVD5WriterCmd::kProductId), 1)
            << cmd.HidIO().GetOpenError();
    }
    // A box that has stored nothing has no file, and the result is then empty. The test with two
    // boxes uses this to show that the second was left alone.
    std::vector<uint8_t> Flash(const std::string& box = "KVD5") const {
        std::ifstream in(*m_folder / ("state/" + box + "/flash1.bin"), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Writes into the folder of the current simulation, so it has to come after Simulate, which
    // would otherwise throw the contents away.
    void PlaceFlash(const std::vector<uint8_t>& bytes, const std::string& box = "KVD5") const {
        std::filesystem::create_directories(m_folder->Path() / "state" / box);
        std::ofstream out(*m_folder / ("state/" + box + "/flash1.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<sim::LoggedCommand> Log() const { return sim::CommandLog::Read(m_folder->Path().string()); }
    // The frames set as feature reports, up to their check byte (at most the 16 bytes logged), as hex.
    std::vector<std::string> Frames() const {
        std::vector<std::string> frames;
        for (const auto& line : Log()) {
            // The size test comes first because byte 4, the payload length, is read on the next
            // line.
            if (line.face == "hid" && line.direction == "feature-out" && line.block.size() > 4) {
                // Five bytes stand before the payload and one check byte after it, so a payload of
                // 4 makes a frame of 10 bytes. The check byte is the two's complement of the sum
                // from the third byte on: 22 + 03 + 14 + 52 + 01 is 8C in hex, so it is 74.
                const size_t end = std::min<size_t>(line.block.size(), 6u + line.block[4]);
                frames.push_back(
                    Hex({line.block.begin(), line.block.begin() + static_cast<std::ptrdiff_t>(end)}));
            }
        }
        return frames;
    }
    // The erase command (0x26 0x01) went out.
    bool Erased() const {
        const auto frames = Frames();
        // rfind with position 0 tests the start of the text only, so the check byte that follows
        // need not be spelled out.
        return std::any_of(frames.begin(), frames.end(),
                           [](const std::string& f) { return f.rfind("00 06 EE 00 02 26 01", 0) == 0; });
    }
    size_t BulkOuts() const {
        size_t count = 0;
        for (const auto& line : Log()) {
            // The comparison counts as 0 or 1. What is counted are bulk transfers, not frames: one
            // frame may go out in several pieces.
            count += line.face == "bulk" && line.direction == "out";
        }
        return count;
    }

    testsupport::ScopedEnvironment m_env;
    std::unique_ptr<TempDir> m_folder;
    RecordingCB m_cb;
};

} // namespace

TEST(KVD5Checksum, FletcherSumsFoldAsTheBoxDoes) {
    const BYTE one = 0x01;
    const BYTE abc[] = {'a', 'b', 'c'};
    // No data leaves both 16-bit sums at their starting value 0xFFFF.
    EXPECT_EQ(CKVD5WriterCmd::CalcChecksum(nullptr, 0), 0xFFFFFFFFu);
    // The byte 1 takes the low sum to 0x10000 and the high one to 0x1FFFF. Folding the carry back
    // gives 1 and 0x10000, and the second fold turns the latter into 1 as well.
    EXPECT_EQ(CKVD5WriterCmd::CalcChecksum(&one, 1), 0x00010001u);
    // The low half is 61 + 62 + 63 = 126 in hex. The high half weights the bytes by how long they
    // stay in the sum: 3 * 61 + 2 * 62 + 63 = 24A.
    EXPECT_EQ(CKVD5WriterCmd::CalcChecksum(abc, 3), 0x024A0126u);
    // Blocks of 360 bytes fold between them: 361 bytes of 0xFF differ from one unfolded run.
    const std::vector<BYTE> ff(361, 0xFF);
    // The expected value is worked out separately here, in 64 bits, so that the sums cannot
    // overflow and the one place where they are folded is plain to see.
    uint64_t s1 = 0xFFFF, s2 = 0xFFFF;
    for (size_t i = 0; i < 360; ++i) {
        s1 += 0xFF;
        s2 += s1;
    }
    // Folding adds what lies above 16 bits back to the low 16. It has to happen after byte 360 and
    // before the last byte.
    s1 = (s1 & 0xFFFF) + (s1 >> 16);
    s2 = (s2 & 0xFFFF) + (s2 >> 16);
    s1 += 0xFF;
    s2 += s1;
    s1 = (s1 & 0xFFFF) + (s1 >> 16);
    s2 = (s2 & 0xFFFF) + (s2 >> 16);
    // A single fold can still leave a carry, so each half is folded once more while the halves are
    // joined. The cast drops what the shift moved above 32 bits.
    const uint32_t expected =
        static_cast<uint32_t>(((s2 & 0xFFFF0000u) + (s2 << 16)) | ((s1 & 0xFFFF) + (s1 >> 16)));
    EXPECT_EQ(CKVD5WriterCmd::CalcChecksum(ff.data(), 361), expected);
}

TEST_F(KVD5WriterTest, DownloadWritesVerifiesWithTheHardwareChecksumAndResets) {
    Simulate(Box());
    CKVD5WriterCmd cmd;
    Connect(cmd);
    const auto data = Pattern(4096);
    std::string message;
    ASSERT_EQ(cmd.Download(data, message), 1) << message;
    EXPECT_EQ(message, "Data successfully written to and verified on flash.");
    const auto flash = Flash();
    // Compares the 4096 bytes written; the rest of the 64K flash is not looked at.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin()));
    // One block of 4096 bytes: one frame of 4103 bytes in two pieces, one progress report.
    EXPECT_EQ(BulkOuts(), 2u);
    EXPECT_EQ(m_cb.progress, std::vector<int>{100});
    // State 1 is reported when the flow begins and 0 when it ends, and the bulk device is closed
    // again by the flow itself.
    EXPECT_EQ(m_cb.states, (std::vector<int>{1, 0}));
    EXPECT_TRUE(m_cb.errors.empty());
    EXPECT_EQ(m_cb.messages,
              (std::vector<std::string>{"Config chip is ready.", "Erasing flash content. Please wait.",
                                        "Writing flash content.", "Flash content written successfully.",
                                        "Verifying content with file checksum and hardware checksum.",
                                        "Setting TSENSE register.", "Chip is calculating hardware checksum.",
                                        "Data verified successfully.", "Resetting chip.",
                                        "Data successfully written to and verified on flash."}));
    EXPECT_FALSE(cmd.IsDeviceOpen());
}

// A bit the flash took wrong fails the hardware checksum's comparison wherever it lies: in the
// first write piece after the first, in the middle one and in the last (the image's second half).
TEST_F(KVD5WriterTest, AFlippedFlashBitFailsTheVerification) {
    // 10000 bytes need three blocks, the last one partly filled, so the flips fall into different
    // blocks of the image.
    const std::vector<BYTE> image = Pattern(10000);
    size_t pieces = 0;
    {
        Simulate(Box());
        CKVD5WriterCmd cmd;
        Connect(cmd);
        std::string message;
        ASSERT_EQ(cmd.Download(image, message), 1) << message;
        // The run without a fault shows how many bulk pieces this image takes. The middle and last
        // fault positions follow from that count, so they still fit if the split into pieces
        // changes.
        pieces = BulkOuts();
    }
    // With at least three pieces, each number chosen below lies inside the run; a fault beyond the
    // last piece would never strike and the download would succeed.
    ASSERT_GE(pieces, 3u);
    for (const size_t piece : {size_t{2}, pieces / 2 + 1, pieces}) {
        SCOPED_TRACE(piece);
        Simulate(Box("FaultFlip=EE#" + std::to_string(piece) + " model flip\n"));
        CKVD5WriterCmd cmd;
        Connect(cmd);
        std::string message;
        EXPECT_EQ(cmd.Download(image, message), 0);
        EXPECT_EQ(message, "Data verification failed.");
        EXPECT_EQ(m_cb.errors, std::vector<std::string>{"Data verification failed."});
        const std::vector<uint8_t> flash = Flash();
        ASSERT_GE(flash.size(), image.size());
        // Shows that the wrong bit was really stored. Without this, the failure could have come
        // from the transfer and not from comparing checksums.
        EXPECT_FALSE(std::equal(image.begin(), image.end(), flash.begin())) << "the flip reached the flash";
    }
}

TEST_F(KVD5WriterTest, StatusBytesDecideThePowerUp) {
    struct Case {
        const char* status;
        int download;
        bool downloadPowersUp;
        int erase;
        bool erasePowersUp;
        int command;
    };
    // The 1 before the last 0 is the power flag. The commands in the other tests leave it at 0 and
    // go out without this power-up step.
    const sKVD5ChipCommand powered{"PWR_UP", "", 0x10, 0xFF, 1, 0, 1, 0};
    // Counts the exact power-up frame, check byte included, so other commands sent in EE frames
    // are not taken for it.
    const auto powerUps = [this] {
        const auto frames = Frames();
        return std::count(frames.begin(), frames.end(), "00 06 EE 00 01 10 01");
    };
    // A chip that reports itself powered down (0x80) is powered up by the flows and the erase, and a
    // raw command with the power flag powers it up and skips itself; a chip that says neither that
    // nor that it is up (0x3F) is not taken for ready either.
    for (const Case& c : {Case{"0x3F", 0, false, 0, false, 1}, Case{"0x80", 1, true, 1, true, 0},
                          Case{"0x40", 1, false, 1, false, 1}}) {
        // The Status line in the extra text comes before the box's default 0x40 and so replaces
        // it.
        Simulate(Box(std::string("Status=") + c.status + "\n"));
        CKVD5WriterCmd cmd;
        Connect(cmd);
        std::string message;
        EXPECT_EQ(cmd.Download(Pattern(100), message), c.download) << c.status << " " << message;
        EXPECT_EQ(std::count(m_cb.messages.begin(), m_cb.messages.end(), "Powering up device."),
                  c.downloadPowersUp ? 1 : 0)
            << c.status;
        EXPECT_EQ(powerUps(), c.downloadPowersUp ? 1 : 0) << c.status;
        // Status 0x3F is refused with the ready wait's text and without any attempt to power up;
        // status 0x80 leads to a power-up first.
        if (!c.download) {
            EXPECT_EQ(message, "Cannot config GPIO4 as RDY/BSY pin for digital operations");
        }

        // A new box for each of the three operations: the chip powered up by the download would
        // otherwise still be up, and its power-up frame would be counted again.
        Simulate(Box(std::string("Status=") + c.status + "\n"));
        CKVD5WriterCmd erase;
        Connect(erase);
        EXPECT_EQ(erase.EraseFlash(message), c.erase) << c.status << " " << message;
        EXPECT_EQ(powerUps(), c.erasePowersUp ? 1 : 0) << c.status;

        Simulate(Box(std::string("Status=") + c.status + "\n"));
        CKVD5WriterCmd raw;
        Connect(raw);
        const BYTE payload[] = {0x10};
        EXPECT_EQ(raw.RunChipCommand(powered, payload, 1, nullptr, 0, message), c.command) << c.status;
        // The command counts as failed although powering up worked, because the command itself was
        // not carried out. The caller has to send it again.
        if (!c.command) {
            EXPECT_EQ(message, "Chip is powered down. Chip power-up was successful; action will be skipped.");
        }
    }
}

TEST_F(KVD5WriterTest, FlashIdSizeByte) {
    struct Case {
        const char* description;
        DWORD size;
    };
    // The sizes are 16 and 11 blocks of 4096 bytes. The two faults replace a byte in the reply to
    // command 0x48 with 3 and with 32, and both must come out as size 0, not as some computed
    // number.
    for (const Case& c : {Case{"Flash1Size=64K\n", 65536}, Case{"Flash1Size=0xB000\n", 45056},
                          Case{"Flash1Size=64K\nFaultSize=48 byte 6 3\n", 0},
                          Case{"Flash1Size=64K\nFaultSize=48 byte 6 32\n", 0}}) {
        Simulate("[KVD5]\nKind=kvd5\nFaces=hid,bulk\nHidProduct=0x8223\nHidInputLength=65\nHidOutputLength="
                 "65\nHidFeatureLength=65\nFlash1Id=EF 40 01\nStatus=0x40\n" +
                 std::string(c.description));
        CKVD5WriterCmd cmd;
        Connect(cmd);
        // Starts at 1 so that the 0 expected for an unusable size byte has to be written by the
        // call.
        DWORD size = 1;
        std::string message;
        // The call succeeds even when the size is unknown, so callers must check for size 0
        // themselves, as Download does by refusing to start.
        ASSERT_EQ(cmd.GetFlashID(&size, message), 1) << message;
        EXPECT_EQ(size, c.size) << c.description;
        if (c.size == 0) {
            EXPECT_EQ(cmd.Download(Pattern(16), message), 0);
            EXPECT_EQ(message, "Failed to read internal flash size.");
        }
    }
}

TEST_F(KVD5WriterTest, CommandFramesHoldFiftySevenOrFiftyNinePayloadBytes) {
    Simulate(Box());
    CKVD5WriterCmd cmd;
    Connect(cmd);
    // Long enough for the largest length tried below, so even a refused call is given a pointer to
    // that many real bytes.
    std::vector<BYTE> payload(60, 0x55);
    BYTE reply[64];
    std::string message;
    int n = 57;
    int wanted = 4;
    EXPECT_EQ(cmd.SendCommand(payload.data(), &n, reply, &wanted, message), 1) << message;
    n = 58;
    // Set again before the call because SendCommand writes the received length back through this
    // pointer.
    wanted = 4;
    EXPECT_EQ(cmd.SendCommand(payload.data(), &n, reply, &wanted, message), 0);
    EXPECT_EQ(message, "Send command size (58) exceeds maximum (57)");
    // 59 still goes through and 60 is the first length refused. Five bytes before the payload, 59
    // of payload and the check byte fill the 65-byte report exactly.
    EXPECT_EQ(cmd.SendCommandNoReply(payload.data(), 59, message), 1) << message;
    EXPECT_EQ(cmd.SendCommandNoReply(payload.data(), 60, message), 0);
    EXPECT_EQ(message, "Send command size need small than 59.");
    // A command without any payload is refused before its size is compared with the limit.
    n = 0;
    EXPECT_EQ(cmd.SendCommand(payload.data(), &n, reply, &wanted, message), 0);
    EXPECT_EQ(message, "Invalid parameters");
}

TEST_F(KVD5WriterTest, RegisterFramesAndBothResetForms) {
    // Registers 30 and 130 give the box's version, here 2.5 and 2.4, and the reset takes a
    // different form for each. These two lie on either side of the change.
    for (const auto& [minor, form] :
         {std::pair<const char*, int>{"5", 2}, std::pair<const char*, int>{"4", 1}}) {
        Simulate(Box(std::string("BoxRegister30=2\nBoxRegister130=") + minor + "\n"));
        CKVD5WriterCmd cmd;
        Connect(cmd);
        std::string message;
        ASSERT_EQ(cmd.ResetChip(message), 1) << message;
        // All forms begin alike: one write, then the two register reads that decide the form. 30
        // 00 and 30 01 are the register numbers 0x0030 and 0x0130, lowest byte first.
        std::vector<std::string> expected{"00 06 22 00 03 14 52 01 74", "00 05 21 00 02 30 00 AD",
                                          "00 05 21 00 02 30 01 AC"};
        // The newer form needs a single 27 frame; the older one writes 10 and then 00 to the same
        // register. The order matters, since the value must end at 00.
        if (form == 2) {
            expected.push_back("00 06 27 00 03 14 52 01 6F");
        } else {
            expected.push_back("00 06 22 00 03 14 50 10 67");
            expected.push_back("00 06 22 00 03 14 50 00 77");
        }
        EXPECT_EQ(Frames(), expected) << minor;
        float value = 0;
        ASSERT_EQ(cmd.ReadRegisterValue(&value, message), 1);
        // The whole number comes from register 30 and the tenths from register 130, so 2 and 5
        // give 2.5.
        EXPECT_FLOAT_EQ(value, form == 2 ? 2.5f : 2.4f);
    }
}

TEST_F(KVD5WriterTest, UploadReadsWholeBlocksIntoTheFile) {
    Simulate(Box());
    auto image = Pattern(65536);
    PlaceFlash(image);
    CKVD5WriterCmd cmd;
    Connect(cmd);
    TempDir out;
    std::string message;
    // 5000 bytes hold one whole block of 4096, and the remaining 904 are not read. The size asked
    // for is therefore an upper limit, not the length of the file.
    ASSERT_EQ(cmd.Upload((out / "flash.bin").c_str(), 5000, message), 1) << message;
    EXPECT_EQ(message, "Flash data uploaded to file successfully.");
    const std::string file = testsupport::ReadAll(out / "flash.bin");
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.end()),
              std::vector<uint8_t>(image.begin(), image.begin() + 4096));
    EXPECT_EQ(m_cb.progress, std::vector<int>{100});

    // 4095 bytes hold no whole block, so the upload fails, and it must not leave an empty file
    // behind.
    EXPECT_EQ(cmd.Upload((out / "small.bin").c_str(), 4095, message), 0);
    EXPECT_FALSE(std::filesystem::exists(out / "small.bin"));
    // One block more than the flash holds. The check is made against the size that the chip
    // reports, here 64K.
    EXPECT_EQ(cmd.Upload((out / "big.bin").c_str(), 65536 + 4096, message), 0);
    EXPECT_EQ(message, "Upload content size exceeds flash capacity.");
    // The text names the folder that is missing, not the file, and a folder is not created on the
    // way.
    EXPECT_EQ(cmd.Upload((out / "missing/x.bin").c_str(), 4096, message), 0);
    EXPECT_EQ(message, "The specified upload folder path does not exist. \"" + (out / "missing") + "\"");
}

TEST_F(KVD5WriterTest, InformationHeaderChecks) {
    struct Case {
        const char* what;
        uint16_t block;
        const char* signature;
        uint32_t entries;
        uint32_t table;
        const char* error; // null: success
    };
    // The valid case has 700 entries of 6 bytes, 4200 in all, so its table is longer than one
    // 4096-byte block. In the last case ten entries at 0xFFFA end at 65590, past 65536, whereas a
    // single one would just fit.
    const Case cases[] = {
        {"valid", 3, "KVD5336_V1", 700, 0x3100, nullptr},
        {"signature", 3, "KVD5336_V2", 1, 0x3100, "QVBInfoHeader Signature checking fail."},
        {"block 0", 0, "KVD5336_V1", 1, 0x3100,
         "The information header's block number is 0: the flash holds no resource image."},
        {"table past the flash", 3, "KVD5336_V1", 10, 0xFFFA,
         "The information header's entry table (10 entries at 0xFFFA) lies outside the flash of 65536 "
         "bytes."},
    };
    for (const Case& c : cases) {
        Simulate(Box());
        std::vector<uint8_t> flash(65536, 0xFF);
        // Bytes 1 and 2 of the flash hold the header's block number, lowest byte first.
        flash[1] = static_cast<uint8_t>(c.block);
        flash[2] = static_cast<uint8_t>(c.block >> 8);
        // Blocks count from 1, so block 3 puts the header at 0x2000. Block 0 is handled apart
        // because 0 - 1 would wrap around and index far outside the vector.
        const size_t header = (c.block == 0 ? 1 : c.block - 1u) * 4096u;
        std::memcpy(&flash[header], c.signature, 10);
        // The entry count lies 14 bytes into the header and the table's address 22 bytes in, both
        // as 32-bit values.
        std::memcpy(&flash[header + 14], &c.entries, 4);
        std::memcpy(&flash[header + 22], &c.table, 4);
        PlaceFlash(flash);
        CKVD5WriterCmd cmd;
        Connect(cmd);
        std::string message;
        EXPECT_EQ(cmd.CheckInfoHeader(message), c.error == nullptr ? 1 : 0) << c.what;
        if (c.error != nullptr) {
            EXPECT_EQ(message, c.error) << c.what;
        }
    }
}

TEST_F(KVD5WriterTest, PartialUpdateReplacesOnlyItsResourceBytes) {
    // Header at block 3 with three entries at 0x3100: resource 1 has 0x300 bytes at 0x5000.
    std::vector<uint8_t> flash = Pattern(65536);
    std::fill(flash.begin() + 0xC000, flash.end(), uint8_t{0xFF});
    flash[1] = 3;
    flash[2] = 0;
    // Block number 3 means the third block, which starts at 0x2000. Ten bytes are copied, so no
    // terminator follows the signature.
    std::memcpy(&flash[0x2000], "KVD5336_V1", 10);
    const uint32_t entries = 3;
    const uint32_t table = 0x3100;
    std::memcpy(&flash[0x2000 + 14], &entries, 4);
    std::memcpy(&flash[0x2000 + 22], &table, 4);
    // Each row is a 3-byte address and a 3-byte size, lowest byte first: 00 50 00 and 00 03 00 are
    // 0x5000 and 0x300.
    const uint8_t rows[3][6] = {{0x00, 0x40, 0, 0x00, 0x10, 0},
                                {0x00, 0x50, 0, 0x00, 0x03, 0},
                                {0x00, 0x60, 0, 0x00, 0x20, 0}};
    std::memcpy(&flash[table], rows, sizeof rows);
    // 0x250 bytes are fewer than the 0x300 of resource 1, so its last 0xB0 bytes have to keep
    // their old contents.
    const std::vector<BYTE> data(0x250, 0x3C);

    struct Case {
        const char* what;
        DWORD index;
        size_t length;
        const char* error; // null: success
    };
    // The refused cases sit right at the limits: index 3 is one past the last of three entries,
    // and 0x301 bytes are one more than the resource holds.
    const Case cases[] = {
        {"resource 1", 1, data.size(), nullptr},
        {"past the table", 3, data.size(), "Resource index 3 is not in the information header's 3 entries."},
        {"too large", 1, 0x301, "Resource space size(0x300) is small than partial update data Size(0x301)."},
    };
    for (const Case& c : cases) {
        Simulate(Box());
        PlaceFlash(flash);
        CKVD5WriterCmd cmd;
        Connect(cmd);
        const std::vector<BYTE> sent(c.length, 0x3C);
        std::string message;
        EXPECT_EQ(cmd.ReadInfoHeader(sent, c.index, message), c.error == nullptr ? 1 : 0) << c.what;
        std::vector<uint8_t> expected = flash;
        if (c.error == nullptr) {
            EXPECT_EQ(message, "Data successfully written to and verified on flash.");
            // The new bytes are laid over a copy of the old flash and the whole 64K is compared.
            // Whatever the update erases around the resource must therefore be written back.
            std::copy(data.begin(), data.end(), expected.begin() + 0x5000);
        } else {
            EXPECT_EQ(message, c.error) << c.what;
            // A refusal has to come before the erase, since the old contents could not be
            // recovered afterwards.
            EXPECT_FALSE(Erased()) << c.what;
        }
        EXPECT_TRUE(Flash() == expected) << c.what;
    }

    // A flash without the header's signature is refused before anything is erased.
    Simulate(Box());
    std::vector<uint8_t> unsigned_ = flash;
    // One changed letter is enough to make the signature fail; block number, count and table are
    // still correct.
    unsigned_[0x2000] = 'X';
    PlaceFlash(unsigned_);
    CKVD5WriterCmd cmd;
    Connect(cmd);
    std::string message;
    EXPECT_EQ(cmd.ReadInfoHeader(data, 1, message), 0);
    EXPECT_EQ(message, "QVBInfoHeader Signature checking fail.");
    EXPECT_TRUE(Flash() == unsigned_);
    EXPECT_FALSE(Erased());
}

TEST_F(KVD5WriterTest, RawChipCommandsStopBeforeIdleAndSettleAfter) {
    // Status 0x44 is a chip that is playing, which is what makes the stop command necessary before
    // idle.
    Simulate(Box("Status=0x44\n"));
    CKVD5WriterCmd cmd;
    Connect(cmd);
    // The last member asks for the settle after the command. The command is B0 itself, so the same
    // frame is expected twice: once as the command and once as the idle that ends the settle.
    const sKVD5ChipCommand settle{"X", "", 0xB0, 0xFF, 3, 0, 0, 1};
    const BYTE payload[] = {0xB0, 0x00, 0x03};
    std::string message;
    ASSERT_EQ(cmd.RunChipCommand(settle, payload, 3, nullptr, 0, message), 1) << message;
    const std::string status = "00 07 F7 00 04 00 02 40 00 C3";
    const std::string stop = "00 06 EE 00 01 2A E7";
    const std::string idle = "00 06 EE 00 03 B0 00 03 5C";
    // Playing: stop, poll until stopped, the command; then the settle: status, poll, idle.
    EXPECT_EQ(Frames(), (std::vector<std::string>{status, stop, status, idle, status, status, idle}));

    const sKVD5ChipCommand withReply{"GET", "", 0x4B, 0xFF, 1, 2, 0, 0};
    const BYTE get[] = {0x4B};
    BYTE reply[2] = {1, 1};
    // The sixth member is the reply length and agrees with the 2 passed in the call.
    EXPECT_EQ(cmd.RunChipCommand(withReply, get, 1, reply, 2, message), 1);
}

TEST_F(KVD5WriterTest, StatusWaitsReadAsOftenAsTheirLimitsSayWithTheirPauses) {
    // A chip that never answers as a wait wants: each wait reads the status its number of times,
    // its pause between the reads, then gives up (with its text where it fails).
    struct Case {
        const char* box;
        std::function<int(CKVD5WriterCmd&, std::string&)> run;
        int result;
        const char* message;
        size_t statusReads;
        DWORD pause; // 0: not counted (the ready wait's 10 ms are the HID link's pacing too)
        size_t pauses;
    };
    const sKVD5ChipCommand idle{"IDLE", "", 0xB0, 0xFF, 1, 0, 0, 0};
    const sKVD5ChipCommand settle{"SETTLE", "", 0x4B, 0xFF, 1, 0, 0, 1};
    // Reads and pauses are counted apart because they differ. The erase makes 1 + 1 + 1001 = 1003
    // reads but 1000 pauses, none after the last read; the stop pauses before each of its 50
    // reads, after one read of its own.
    const Case cases[] = {
        {"Status=0x80\n", [](CKVD5WriterCmd& cmd, std::string& m) { return cmd.WaitReady(m); }, 0,
         "Cannot config GPIO4 as RDY/BSY pin for digital operations", 100, 0, 0},
        // The erase's own read and the ready wait's, then 1001 reads 200 ms apart.
        {"Fault1=40#4+ model busy\n", [](CKVD5WriterCmd& cmd, std::string& m) { return cmd.EraseFlash(m); },
         0, "Timeout while waiting for flash erase to finish.", 1003, 200, 1000},
        // Playing: the stop, then 50 reads each after 100 ms.
        {"Status=0x44\nFault1=40#2+ model busy\n",
         [&](CKVD5WriterCmd& cmd, std::string& m) {
             return cmd.RunChipCommand(idle, nullptr, 0, nullptr, 0, m);
         },
         0, "Timeout while waiting for the 'stop playing' command.", 51, 100, 50},
        // The settle: 100 ms, its read, then 10 reads 100 ms apart; a chip that never settles gets
        // no idle command and is no failure.
        {"Fault1=40#2+ model busy\n",
         [&](CKVD5WriterCmd& cmd, std::string& m) {
             // The chip never settles, yet the result is 1: the command had already gone out, and
             // the settle that follows it does not decide its success.
             return cmd.RunChipCommand(settle, nullptr, 0, nullptr, 0, m);
         },
         1, "", 11, 100, 10},
    };
    for (const Case& c : cases) {
        Simulate(Box(c.box));
        CKVD5WriterCmd cmd;
        Connect(cmd);
        std::vector<DWORD> pauses;
        // The hook writes into pauses, which lives for one round of the loop, so the previous hook
        // has to be put back before the round ends.
        const platform::SleepHook previous =
            platform::SetProtocolPauseHook([&pauses](DWORD ms) { pauses.push_back(ms); });
        std::string message;
        const int result = c.run(cmd, message);
        platform::SetProtocolPauseHook(previous);
        EXPECT_EQ(result, c.result) << c.box;
        EXPECT_EQ(message, c.message) << c.box;
        const auto frames = Frames();
        EXPECT_EQ(
            static_cast<size_t>(std::count(frames.begin(), frames.end(), "00 07 F7 00 04 00 02 40 00 C3")),
            c.statusReads)
            << c.box;
        if (c.pause != 0) {
            EXPECT_EQ(static_cast<size_t>(std::count(pauses.begin(), pauses.end(), c.pause)), c.pauses)
                << c.box;
        }
        // None of the cases may send idle. In the third the stop never took effect, and in the
        // last the chip never settled.
        EXPECT_EQ(std::count(frames.begin(), frames.end(), "00 06 EE 00 03 B0 00 03 5C"), 0) << c.box;
    }
}

TEST_F(KVD5WriterTest, FaultsOfTheBoxFailTheFlowsWithTheirTexts) {
    struct Case {
        const char* fault;
        const char* message;
    };
    // The count after Returned: is in hex. A write cut to 100 bytes shows as 64, and ffffffed is
    // the error code -19 as an unsigned 32-bit number.
    const Case cases[] = {
        {"EE#1 short 100", "error: bulk write failed: Len: 4096, Returned:64\n"},
        {"F7#2 model status0",
         "error: bulk read failed: the box reports status 0 for 4096 bytes at 0x000000\n"},
        {"40#11+ model busy", "Timeout while waiting for flash erase to finish."},
        {"EE#1 unplug", "error: bulk write failed: Len: 4096, Returned:ffffffed\n"},
    };
    for (const Case& c : cases) {
        Simulate(Box(std::string("Fault1=") + c.fault + "\n"));
        CKVD5WriterCmd cmd;
        Connect(cmd);
        std::string message;
        // A fault on F7 strikes a bulk read, so that case runs an upload; the others strike a
        // download.
        const bool read = std::string(c.fault).rfind("F7", 0) == 0;
        TempDir out;
        EXPECT_EQ(read ? cmd.Upload((out / "f.bin").c_str(), 4096, message)
                       : cmd.Download(Pattern(8192), message),
                  0)
            << c.fault;
        EXPECT_EQ(message, c.message) << c.fault;
        // The text is reported through the callback exactly once and is the same one the caller
        // gets back.
        EXPECT_EQ(m_cb.errors, std::vector<std::string>{c.message}) << c.fault;
        // A failed flow has to close the bulk device as well, or the next one would find it still
        // open.
        EXPECT_FALSE(cmd.IsDeviceOpen()) << c.fault;
    }
}

TEST_F(KVD5WriterTest, AReplyReportCutShortFailsItsCommandAndTakesNothing) {
    struct Case {
        const char* fault; // the reply is the frame's second receipt
        std::function<int(CKVD5WriterCmd&, std::string&)> run;
        const char* message;
    };
    const Case cases[] = {
        {"40#2 short 3",
         [](CKVD5WriterCmd& cmd, std::string& message) {
             sKVD5ChipStatus status;
             // A value the reply would hardly bring by chance. If it is unchanged after the call,
             // nothing was copied out of the cut report; -1 does the same for the register value.
             status.Status1 = 0x55;
             const int result = cmd.GetChipStatus(&status, message);
             EXPECT_EQ(status.Status1, 0x55);
             return result;
         },
         "The reply to command 0x40 came back short: 3 of 65 bytes"},
        {"48#2 short 7",
         [](CKVD5WriterCmd& cmd, std::string& message) {
             DWORD size = 0;
             return cmd.GetFlashID(&size, message);
         },
         "The reply to command 0x48 came back short: 7 of 65 bytes"},
        {"21#2 short 3",
         [](CKVD5WriterCmd& cmd, std::string& message) {
             float value = -1;
             const int result = cmd.ReadRegisterValue(&value, message);
             EXPECT_EQ(value, -1);
             return result;
         },
         "The reply to command 0x21 came back short: 3 of 65 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Simulate(Box(std::string("Status=0x40\nFault1=") + c.fault + "\n"));
        CKVD5WriterCmd cmd;
        Connect(cmd);
        std::string message;
        EXPECT_EQ(c.run(cmd, message), 0);
        EXPECT_EQ(message, c.message);
        // The cut reply is the last thing in the log, so the command was neither repeated nor
        // followed by another one.
        EXPECT_EQ(Log().back().fault, "short");
    }
}

TEST_F(KVD5WriterTest, AReplyCopyTrustsAtMostTheReportsRoom) {
    // The reply to command 4B carries a false length. Taking it at its word would read past the
    // end of the 65-byte report.
    Simulate(Box("FaultLength=4B model length\n"));
    CKVD5WriterCmd cmd;
    Connect(cmd);
    const BYTE payload[] = {0x4B};
    int n = 1;
    // 255 bytes of room, filled with AA, so that a copy that is too long shows as a changed byte
    // and does not run over the buffer.
    std::vector<BYTE> reply(255, 0xAA);
    int wanted = 255;
    std::string message;
    ASSERT_EQ(cmd.SendCommand(payload, &n, reply.data(), &wanted, message), 1);
    // The length is cut to 63, the most that a report has room for, and is handed back to the
    // caller. Index 63 is the first byte after the copy and must still be AA.
    EXPECT_EQ(wanted, 63);
    EXPECT_EQ(reply[63], 0xAA);
}

TEST_F(KVD5WriterTest, TheBulkLinkOpensTheBoxOfTheHidLink) {
    // The first box has no bulk face and the second has one. Opening whichever bulk box is found
    // would connect to the second and write to a different box from the one chosen over HID.
    Simulate(Box("", "First", "hid") + Box("", "Second"));
    CKVD5WriterCmd cmd;
    Connect(cmd); // the first box answering on HID
    std::string message;
    // The open has to fail here, and the text names the bus and device of the HID box that was
    // looked for.
    EXPECT_EQ(cmd.OpenDevice(message), 0);
    EXPECT_EQ(
        message,
        "Can't find USB device for VID=0x0416 PID=0x8223 at bus 1 device 2, where the HID link's box is");

    // With both boxes complete and of the same product id, it is the match with the HID link that
    // picks the first one.
    Simulate(Box("", "First") + Box("", "Second"));
    CKVD5WriterCmd both;
    Connect(both);
    ASSERT_EQ(both.Download(Pattern(64), message), 1) << message;
    // Pattern begins with 0 while erased flash reads FF, so this one byte is enough to show that
    // the first box was written.
    EXPECT_EQ(Flash("First")[0], Pattern(64)[0]);
    EXPECT_TRUE(Flash("Second").empty());
}
