// The voice chip's raw commands, touch configuration, user data and information queries through
// the ICP page, asserted from what reached the simulated chip: the routing of raw commands by
// first byte and transport, the one-wire report the page frames itself, files up and down,
// user data into and out of the user space, and the I2C forms failing on the HID face.
#include "IcpVoiceTestSupport.h"

#include "Sim/SimValueText.h"

using namespace icpvoice;

namespace {

// A user space of a page and a half (the chip reads pages on page boundaries only).
constexpr const char* kUserSpace =
    "KvdUserSpace=0x8000,0x300,0,2,0x100\nKvdResource5=0x3F9C,0x1000,100,8,0x64\n";

bool HasNote(const std::vector<std::string>& notes, const std::string& note) {
    return std::find(notes.begin(), notes.end(), note) != notes.end();
}

} // namespace

class IcpVoiceData : public IcpVoiceTest {};

TEST_F(IcpVoiceData, RawCommandsAreRoutedByFirstByteAndTransport) {
    struct Case {
        const char* name;
        std::vector<BYTE> command;
        size_t replyLength;
        int disk;         // result on the disk face
        int hid;          // result on the hid face
        const char* note; // what the chip saw (when the command went)
        bool silent = false; // a failure without a text of its own
    };
    const std::vector<Case> cases = {
        {"playback 7D", {0x7D, 0x01, 0x10, 0x11}, 1, 1, 1, "play 7D 01 10 11"},
        {"playback 72", {0x72, 0x01, 0x02, 1, 1, 1, 1, 1}, 1, 1, 1, "play 72 01 02 01 01 01 01 01"},
        {"playback 7A", {0x7A, 0x02, 1, 1, 1, 1, 1}, 1, 1, 1, "play 7A 02 01 01 01 01 01"},
        {"playback 73",
         {0x73, 0x02, 0x02, 1, 1, 1, 1, 1, 1, 1},
         1,
         1,
         1,
         "play 73 02 02 01 01 01 01 01 01 01"},
        {"set volume", {0xF2, 0x01, 0x10, 0x20}, 1, 1, 0, "volume F2 01 10 20"},
        {"get volume", {0xF3, 0x01, 0x02}, 2, 1, 0, "two-wire F3 01 02", true},
        {"get volume, too short", {0xF3, 0x01}, 2, 0, 0, nullptr, true},
        {"anything else", {0x55, 0x12}, 1, 1, 1, "two-wire 55 12"},
    };
    for (Road r : {Road::Disk, Road::Hid}) {
        Use(r);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(RoadName(r)) + ": " + c.name);
            std::vector<BYTE> reply(c.replyLength);
            const int expected = r == Road::Disk ? c.disk : c.hid;
            const size_t errors = ErrorCount();
            EXPECT_EQ(page->RunKVDCmdTwoWire(c.command, reply), expected);
            if (expected == 1) {
                const auto notes = Notes();
                EXPECT_TRUE(HasNote(notes, c.note)) << testing::PrintToString(notes);
            } else {
                EXPECT_EQ(ErrorCount(), errors + (c.silent ? 0 : 1));
            }
        }
        // The volume set last comes back through the get.
        if (r == Road::Disk) {
            std::vector<BYTE> volume(2);
            ASSERT_EQ(page->RunKVDCmdTwoWire(std::vector<BYTE>{0xF3, 0x01, 0x02}, volume), 1);
            EXPECT_EQ(volume, (std::vector<BYTE>{0x10, 0x20}));
        }
        // No raw command pulses the reset line.
        for (const auto& note : Notes()) {
            EXPECT_NE(note.rfind("reset", 0), 0u) << note;
        }
    }

    // The I2C form carries the device address and serves the disk face only.
    Use(Road::Disk);
    BYTE rtn[1] = {};
    EXPECT_EQ(page->RunKVDCmdI2C(std::vector<BYTE>{0x84, 0x7B}, rtn, kI2C), 1);
    EXPECT_EQ(rtn[0], 0xA5);
    EXPECT_EQ(page->RunKVDCmdI2C(std::vector<BYTE>{0xF2, 0x01, 0x30, 0x40}, rtn, kI2C), 1);
    std::vector<BYTE> volume(2);
    EXPECT_EQ(page->RunKVDCmdI2C(std::vector<BYTE>{0xF3, 0x01, 0x02}, volume, kI2C), 1);
    EXPECT_EQ(volume, (std::vector<BYTE>{0x30, 0x40}));
    EXPECT_TRUE(HasNote(Notes(), "i2c F3 01 02"));
    // A get the box does not carry out.
    Use(Road::Disk, "Fault1=B4 fail\n");
    EXPECT_EQ(page->RunKVDCmdTwoWire(std::vector<BYTE>{0xF3, 0x01, 0x02}, volume), 0);
    EXPECT_EQ(LastError(), "Error: Run KVD get channel volume fail.");
}

TEST_F(IcpVoiceData, OneWireCommandsOnBothFaces) {
    const std::vector<BYTE> command = {0x12, 0x34, 0x56};
    for (Road r : {Road::Disk, Road::Hid}) {
        SCOPED_TRACE(RoadName(r));
        Use(r);
        EXPECT_EQ(page->RunKVDCmdOneWire(command, 1), 1);
        // On the hid face the page framed the report itself: op 0xB3, the pull level, the bytes.
        EXPECT_TRUE(HasNote(Notes(), "one-wire 12 34 56")) << testing::PrintToString(Notes());
        // The shortest list, with one data byte, reaches the chip as the longer ones do.
        for (const std::vector<BYTE>& playback :
             {std::vector<BYTE>{0xF1, 0x02, 0x10, 0x11}, std::vector<BYTE>{0xF1, 0x02, 0x03}}) {
            EXPECT_EQ(page->RunKVDCmdOneWireMultiplay(playback, 0), r == Road::Disk ? 1 : 0);
        }
        if (r == Road::Disk) {
            EXPECT_TRUE(HasNote(Notes(), "play F1 02 03")) << testing::PrintToString(Notes());
        }
    }
    // A command the report cannot hold whole (the box takes at most 255 bytes) is refused, never cut.
    const std::vector<BYTE> tooLong(256, 0x21);
    EXPECT_EQ(page->RunKVDCmdOneWire(tooLong, 1), 0);
    EXPECT_EQ(LastError(),
              "Error: Run KVD command over one-wire fail: 256 command bytes where 1 to 255 fit the "
              "report whole.");
    const auto notes = Notes();
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [](const std::string& n) { return n.rfind("one-wire", 0) == 0; }),
              1);
    // The line that does not answer: the acknowledge fails.
    Use(Road::Hid, "Fault1=B3 model wire\n");
    EXPECT_EQ(page->RunKVDCmdOneWire(command, 1), 0);
    EXPECT_NE(LastError().find("one-wire line did not answer"), std::string::npos) << LastError();
}

TEST_F(IcpVoiceData, TouchConfigurationUpAndDown) {
    for (Road r : {Road::Disk, Road::I2C}) {
        SCOPED_TRACE(RoadName(r));
        Use(r, "KvdTouchSize=300\n");
        const bool i2c = r == Road::I2C;
        const auto touch = Bytes(300, 3);
        const std::string in = WriteBytes("touch-in.bin", touch);
        ASSERT_EQ(i2c ? page->RunKVDTouchConfigDownloadI2C(in, kI2C)
                      : page->RunKVDTouchConfigDownloadTwoWire(in),
                  1);
        EXPECT_EQ(ReadFile(env.SimFile("ICP", "kvdtouch.bin")), std::string(touch.begin(), touch.end()));
        const std::string out = env.dir.Write("touch-out.bin", "an older file that is replaced");
        ASSERT_EQ(i2c ? page->RunKVDTouchConfigUploadI2C(300, out, kI2C)
                      : page->RunKVDTouchConfigUploadTwoWire(300, out),
                  1);
        EXPECT_EQ(ReadFile(out), std::string(touch.begin(), touch.end()));
        EXPECT_TRUE(LinesInOrder({"Information: Run download touch configuration successfully.",
                                  "Information: Write touch configuration file successfully"}));
        // No busy wait; ISP entered and left around each transfer.
        const auto notes = Notes(true);
        const std::string b = Bus();
        EXPECT_EQ(std::count(notes.begin(), notes.end(), b + "11 EE"), 0);
        EXPECT_EQ(std::count(notes.begin(), notes.end(), b + "84 7B"), 2);
        EXPECT_EQ(std::count(notes.begin(), notes.end(), b + "83 7C"), 2);
        EXPECT_EQ(notes.back(), "reset 0");
    }
    // A file that cannot be made: the old one, if any, stays.
    const std::string nowhere = env.dir.Path().string() + "/no-folder/touch.bin";
    EXPECT_EQ(page->RunKVDTouchConfigUploadI2C(300, nowhere, kI2C), 0);
    EXPECT_EQ(LastError(), "Error: Create file [" + nowhere + "] Fail. cannot create a temporary file for " +
                               nowhere + ": No such file or directory");
    // Refused before the lock: nothing reaches the box.
    Use(Road::Disk);
    EXPECT_EQ(page->RunKVDTouchConfigUploadTwoWire(0, env.dir.Path().string() + "/t.bin"), 0);
    EXPECT_TRUE(HasLine("Error: Upload size is 0"));
    EXPECT_EQ(page->RunKVDTouchConfigUploadTwoWire(2048, env.dir.Path().string() + "/t.bin"), 0);
    EXPECT_EQ(page->RunKVDTouchConfigDownloadTwoWire(WriteBytes("big.bin", Bytes(2048, 1))), 0);
    EXPECT_TRUE(
        HasLine("Error: Touch configuration of 0x800 bytes is more than the 0x7FF bytes the box holds."));
    EXPECT_TRUE(Notes().empty());
    // A missing file is found missing inside the frame.
    EXPECT_EQ(page->RunKVDTouchConfigDownloadTwoWire(env.dir.Path().string() + "/none.bin"), 0);
    EXPECT_TRUE(HasLine("Error: Unknown file size. File Path:" + env.dir.Path().string() + "/none.bin."));
    EXPECT_TRUE(ChipNotes().empty());
}

TEST_F(IcpVoiceData, UserDataSaveLoadAndInformation) {
    const auto data = Bytes(700, 4);
    for (Road r : {Road::Disk, Road::I2C, Road::Hid}) {
        SCOPED_TRACE(RoadName(r));
        Use(r, kUserSpace);
        const bool i2c = r == Road::I2C;
        std::string message;
        ASSERT_EQ(i2c ? page->RunKVDSaveUserDataI2C(data, message, kI2C)
                      : page->RunKVDSaveUserDataTwoWire(data, message),
                  1)
            << message;
        EXPECT_EQ(message, "Run KVD ISP check checksum success.");
        EXPECT_EQ(Memory(0x8000, data.size()), data);
        // The tail is read back always; the whole page only with verify on.
        const auto notes = Notes();
        const std::string b = Bus();
        EXPECT_TRUE(HasNote(notes, b + "D8 00 82 00 A5"));
        EXPECT_TRUE(HasNote(notes, b + "DA 00 82 00 00 BC " +
                                       sim::HexBytes(std::vector<BYTE>{BYTE(0x25 - 0x82 - 0xBC)})))
            << testing::PrintToString(notes);
        EXPECT_FALSE(std::any_of(notes.begin(), notes.end(),
                                 [&](const std::string& n) { return n.rfind(b + "D3", 0) == 0; }));

        // Load: limited to the space (0x300) and to the buffer.
        std::vector<BYTE> buffer(1024);
        DWORD count = 1024;
        ASSERT_EQ(i2c ? page->RunKVDLoadUserDataI2C(buffer, count, message, kI2C)
                      : page->RunKVDLoadUserDataTwoWire(buffer, count, message),
                  1)
            << message;
        EXPECT_EQ(count, 0x300u);
        EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + 700), data);
        std::vector<BYTE> small(600);
        count = 1024;
        ASSERT_EQ(i2c ? page->RunKVDLoadUserDataI2C(small, count, message, kI2C)
                      : page->RunKVDLoadUserDataTwoWire(small, count, message),
                  1);
        EXPECT_EQ(count, 600u);
        EXPECT_EQ(small, std::vector<BYTE>(data.begin(), data.begin() + 600));

        ASSERT_EQ(i2c ? page->RunKVDGetUserDataInfoI2C(message, kI2C)
                      : page->RunKVDGetUserDataInfoTwoWire(message),
                  1);
        EXPECT_EQ(message, "Address:0x8000,Size:0x300");
        EXPECT_TRUE(LinesInOrder(
            {"Information: Start to get user data information", "Information: Address:0x8000,Size:0x300"}));

        DWORD address = 0;
        DWORD space = 0;
        ASSERT_EQ(i2c ? page->RunKVDGetResDataInfoI2C(address, space, 5, message, kI2C)
                      : page->RunKVDGetResDataInfoTwoWire(address, space, 5, message),
                  1);
        EXPECT_EQ(address, 0x3F9Cu);
        EXPECT_EQ(space, 0x1000u);
        EXPECT_EQ(message, "Resource Index 5: ISP Address:0x3F9C, Space Size:0x1000");
        // An index the chip does not have: its refusal is the text.
        EXPECT_EQ(i2c ? page->RunKVDGetResDataInfoI2C(address, space, 6, message, kI2C)
                      : page->RunKVDGetResDataInfoTwoWire(address, space, 6, message),
                  0);
        EXPECT_EQ(message.rfind("Run KVD ISP read resource index", 0), 0u) << message;
    }
    // Too much data for the space.
    Use(Road::Disk, kUserSpace);
    std::string message;
    EXPECT_EQ(page->RunKVDSaveUserDataTwoWire(Bytes(0x301, 1), message), 0);
    EXPECT_EQ(message, "Save user data size is too large (Space Size: 0x300, Data Size: 0x301)");
}

TEST_F(IcpVoiceData, I2CFormsFailOnTheHidFaceWithTheirTexts) {
    Use(Road::Hid, kUserSpace);
    const std::string whole = WriteBytes("whole.bin", WholeFile({{0x1000, SegmentData(600, 1)}}));
    const std::string partial = WriteBytes("partial.bin", PartialFile({{2, Bytes(10, 1)}}));
    std::string message;
    DWORD address = 0;
    DWORD space = 0;
    DWORD count = 16;
    std::vector<BYTE> buffer(16);
    BYTE reply[1] = {};
    const std::vector<std::tuple<const char*, std::function<int()>, std::string>> cases = {
        {"whole", [&] { return page->RunKVDUpdateResourceI2C(whole, kI2C); },
         "Run KVD ISP write start fail.(Project ID:0xAABBCCDD, Chip PDID:0x11223344)"},
        {"partial", [&] { return page->CheckAndRunKVDUpdatePartialResourceI2C(partial, 5, kI2C); },
         "Call ISP Read resource Index fail."},
        {"touch up",
         [&] { return page->RunKVDTouchConfigUploadI2C(16, env.dir.Path().string() + "/t.bin", kI2C); },
         "Run upload touch configuration fail."},
        {"touch down", [&] { return page->RunKVDTouchConfigDownloadI2C(partial, kI2C); },
         "Run download touch configuration fail."},
        {"save", [&] { return page->RunKVDSaveUserDataI2C(buffer, message, kI2C); },
         "Run KVD ISP get user space Information fail"},
        {"load", [&] { return page->RunKVDLoadUserDataI2C(buffer, count, message, kI2C); },
         "Run KVD ISP get user space Information fail"},
        {"user information", [&] { return page->RunKVDGetUserDataInfoI2C(message, kI2C); },
         "Run KVD ISP get user space Information fail"},
        {"resource information",
         [&] { return page->RunKVDGetResDataInfoI2C(address, space, 5, message, kI2C); },
         "Call ISP Read Resource Index Fail."},
        {"raw", [&] { return page->RunKVDCmdI2C(std::vector<BYTE>{0x55}, reply, kI2C); },
         "Run KVD command using I2C protocol fail, the box is not attached as a USB disk."},
    };
    for (const auto& [name, run, line] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run(), 0);
        // A framed operation's own steps (the busy wait's status read, enter and leave ISP) go
        // over I2C too and fail first; its last error is the frame's or its step's.
        const std::string last = LastError();
        EXPECT_TRUE(last == "Error: " + line || last == "Error: Run KVD ISP leave ISP mode fail." ||
                    last.rfind("Error: Run KVD ISP read status fail.", 0) == 0 ||
                    last.rfind("Error: Run KVD ISP enter ISP mode fail.", 0) == 0)
            << last;
    }
    // Nothing reached the chip over I2C.
    for (const auto& note : Notes(true)) {
        EXPECT_EQ(note.rfind("i2c", 0), std::string::npos) << note;
    }
}
