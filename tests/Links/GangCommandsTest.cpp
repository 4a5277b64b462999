/*
 * Runs the command classes of four boxes against fake drives and checks the requests a box gets as
 * well as the texts the page shows. A test plugs in a box, attaches the command to the bus and the
 * page, then opens the device or calls an operation that finds the box itself. Requests gather in
 * the drive and are cleared before the step of interest, since opening sends some too. Page
 * messages gather in env.window. Failures come from failSub in the box, from a replaced answer
 * function or from a file hook. The switches in g_GlobalSetting are shared by the commands.
 */
#include "Links/CQuadrixK210Cmd.h"
#include "Links/CQuadrixK2XXCmd.h"
#include "Links/CQuadrixM4Cmd.h"
#include "Links/CQuadrixOTPCmd.h"

#include "GangFakeScsi.h"
#include "Links/GangFixture.h"

#include "Links/FileIoCalls.h"
#include "Platform/NamedMutex.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

using gangtest::FakeGangBox;
using gangtest::MakeDrive;
using gangtest::Request;
using testsupport::ReadAll;

namespace {

// Reads bytes 2 to 5 with the highest byte first, so 00 00 40 00 gives 0x4000. For flash transfers
// this is the address of the piece.
uint32_t Argument(const Request& request) {
    return uint32_t(request.cdb[2]) << 24 | uint32_t(request.cdb[3]) << 16 | uint32_t(request.cdb[4]) << 8 |
           request.cdb[5];
}

// Keeps the second command byte of the requests, in the order sent. That byte tells the commands
// apart, so the list shows the course of an operation.
std::vector<uint8_t> Subs(const std::vector<Request>& requests) {
    std::vector<uint8_t> subs;
    for (const auto& request : requests) {
        subs.push_back(request.cdb[1]);
    }
    return subs;
}

std::string Pattern(size_t length, int seed = 0) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        // The term i / 251 keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte
        // 256 is 1792 + 1, cut to 1. A piece put at a wrong multiple of 256 is therefore likely to
        // be noticed. The seed shifts all values, so two patterns with different seeds can be told
        // apart.
        bytes[i] = static_cast<char>((i * 7 + i / 251 + seed) & 0xFF);
    }
    return bytes;
}

// One command object of each class on a page, and the boxes the fake bus holds.
class GangCommands : public ::testing::Test {
protected:
    // Plugs in a box with the product string and returns its state.
    std::shared_ptr<FakeGangBox> Plug(const char* product) {
        auto drive = MakeDrive("Veltrane", product);
        auto box = std::make_shared<FakeGangBox>();
        gangtest::ServeGangBox(*drive, box);
        // The drive is put in two lists. Tests empty bus.drives to unplug the boxes, while the
        // list in drives keeps their recorded requests within reach.
        bus.drives.push_back(drive);
        drives.push_back(drive);
        return box;
    }
    // Commands attached in one test share the bus and the page, and hold pointers to them.
    template <typename Cmd> void Attach(Cmd& cmd) {
        cmd.SetScsiBus(&bus);
        cmd.SetPage(&env.page);
    }
    // The index is the order of plugging in; at() throws for a drive that was never plugged in.
    const std::vector<Request>& RequestsOf(size_t drive) { return drives.at(drive)->requests; }

    // The fixture's members outlive the command objects, which are locals of the test bodies and
    // point to this page and to the bus.
    gangtest::GangEnvironment env;
    gangtest::FakeScsiBus bus;
    std::vector<std::shared_ptr<gangtest::FakeDrive>> drives;
};

} // namespace

TEST_F(GangCommands, SPIFlashIdTextForEverySizeByteAndAnEmptyTextOnFailure) {
    auto box = Plug(CQuadrixK210Cmd::kProductString);
    CQuadrixK210Cmd k210;
    Attach(k210);
    ASSERT_EQ(k210.OpenDevice(), 1);
    struct Case {
        uint8_t sizeByte;
        const char* text;
    };
    // The third id byte is the exponent of the size in bytes: 0x16 is 22, and 2^22 bytes are 4
    // MByte; 0x14 gives 2^20, or 1 MByte. Exponent 0 is a single byte and rounds to 0.00. 0xFF
    // gives 2^235 MByte, 71 digits long, so the text must not be held in a small fixed buffer.
    const Case cases[] = {
        {0x16, "EF.40.16.00, 4.00 MByte"},
        {0x14, "EF.40.14.00, 1.00 MByte"},
        {0x00, "EF.40.00.00, 0.00 MByte"},
        {0xFF,
         "EF.40.FF.00, 55213970774324510299478046898216203619608871777363092441300193790394368.00 MByte"},
    };
    for (const Case& c : cases) {
        box->id[2] = c.sizeByte;
        std::string text;
        ASSERT_EQ(k210.GetSPIFlash1DeviceInfo(text), 1);
        EXPECT_EQ(text, c.text);
        ASSERT_EQ(k210.GetSPIFlash2DeviceInfo(text), 1);
        EXPECT_EQ(text, c.text);
    }
    // Request 0 belongs to opening the device, so the two id reads of the first round are at 1 and
    // 2. Bytes not listed in the array are zero and are compared too.
    EXPECT_EQ(RequestsOf(0).at(1).cdb, (std::array<uint8_t, 16>{0x06, 0x23}));
    EXPECT_EQ(RequestsOf(0).at(2).cdb, (std::array<uint8_t, 16>{0x06, 0x40}));

    // A text from an earlier read never survives a failed one.
    box->failSub = 0x40;
    std::string text = "EF.40.16.00, 4.00 MByte";
    // A command that fails on an open device returns 7, while a call after CloseDevice returns 5.
    // The text is emptied in both cases.
    EXPECT_EQ(k210.GetSPIFlash2DeviceInfo(text), 7);
    EXPECT_EQ(text, "");
    k210.CloseDevice();
    text = "stale";
    EXPECT_EQ(k210.GetSPIFlash1DeviceInfo(text), 5);
    EXPECT_EQ(text, "");
}

TEST_F(GangCommands, BoxCheckOfTheM0BoxShowsVersionAndIdsAndClosesTheDrive) {
    auto box = Plug(CQuadrixK2XXCmd::kProductString);
    box->version = {0x01, 0x02, 0x03, 0x04};
    CQuadrixK2XXCmd m0;
    Attach(m0);
    // The device is not opened beforehand: the check looks for the box, asks it and closes it
    // again by itself.
    m0.GetFirmwareVersion();

    // The first status is the empty text the page started with, posted before the check's own
    // messages.
    EXPECT_EQ(env.Statuses(), (std::vector<std::string>{"", "Check Connection....", "Connect"}));
    EXPECT_EQ(env.LastStatusColor(), 0x40FF00);
    EXPECT_TRUE(env.page.bConnected);
    // The four version bytes are joined with the first one highest, and the text shows the same
    // bytes as two digits each.
    EXPECT_EQ(env.page.dwFirmwareVersion, 0x01020304u);
    EXPECT_EQ(env.page.strFirmwareVersion, "01.02.03.04");
    EXPECT_EQ(
        env.Payloads(sGangPage::kCodeDeviceInfo),
        (std::vector<std::string>{"Firmware Version: 01.02.03.04\nSPIFlash1 ID: EF.40.16.00, 4.00 MByte\n"
                                  "SPIFlash2 ID: EF.40.16.00, 4.00 MByte"}));
    // Scan identity, version, and the id command for each of the two lines.
    EXPECT_EQ(Subs(RequestsOf(0)), (std::vector<uint8_t>{0x22, 0x22, 0x23, 0x23}));
    // A null handle and an empty product string show that nothing of the box is held after the
    // check.
    EXPECT_EQ(m0.GetHandle(), nullptr);
    EXPECT_EQ(m0.GetProductString(), "");
}

TEST_F(GangCommands, BoxCheckRecognisesTheOtherBoxAndShowsNothingOfAnEarlierBox) {
    Plug(CQuadrixM4Cmd::kProductString);
    CQuadrixK2XXCmd m0;
    CQuadrixM4Cmd m4;
    Attach(m0);
    Attach(m4);
    // The page is filled with the remains of an earlier box, so lines that are not cleared would
    // turn up in the device information below.
    env.page.pSecondBox = &m4;
    env.page.bConnected = true;
    env.page.strFirmwareLine = "Firmware Version: 09.09.09.09";
    env.page.strSPIFlash1Line = "SPIFlash1 ID: old";
    m0.GetFirmwareVersion();

    EXPECT_EQ(env.Statuses().back(), "Current chip is not match with this board.");
    EXPECT_EQ(env.LastStatusColor(), 0x0000FF);
    EXPECT_FALSE(env.page.bConnected);
    // The second command was used to recognise the box, and it has to let go of the drive as well.
    EXPECT_EQ(m4.GetHandle(), nullptr);
    // Three empty lines joined by two line breaks: neither the old version nor the old flash id is
    // left.
    EXPECT_EQ(env.Payloads(sGangPage::kCodeDeviceInfo), (std::vector<std::string>{"\n\n"}));

    // Nothing plugged in at all.
    bus.drives.clear();
    // Clears the recorded messages but not the page's status, so the next check first posts the
    // text that still stands there and only then its own.
    env.window.Clear();
    m0.GetFirmwareVersion();
    EXPECT_EQ(env.Statuses(), (std::vector<std::string>{"Current chip is not match with this board.",
                                                        "Check Connection....", "Disconnect"}));
}

TEST_F(GangCommands, BoxCheckOfTheM4BoxTellsThePageWindowAndShowsTheFirmwareLineOnly) {
    Plug(CQuadrixM4Cmd::kProductString);
    CQuadrixM4Cmd m4;
    Attach(m4);
    platform::MessageRecorder notify;
    env.page.hOpenNotifyWnd = &notify;
    m4.GetFirmwareVersion();
    // The page's extra window gets one message, sent apart from those that go to env.window.
    ASSERT_EQ(notify.Messages().size(), 1u);
    EXPECT_EQ(notify.Messages()[0].id, WM_USER + 2);
    EXPECT_EQ(notify.Messages()[0].wParam, 0u);
    EXPECT_EQ(notify.Messages()[0].lParam, 0);
    EXPECT_EQ(env.Payloads(sGangPage::kCodeDeviceInfo),
              (std::vector<std::string>{"Firmware Version: 01.02.03.04\n\n"}));
    // Only the scan and the version request are sent. No id is read, which is why the two flash
    // lines stay empty.
    EXPECT_EQ(Subs(RequestsOf(0)), (std::vector<uint8_t>{0x22, 0x22}));
}

TEST_F(GangCommands, OTPBoxCheckShowsTheSPIFlashIdLine) {
    Plug(CQuadrixOTPCmd::kProductString);
    CQuadrixOTPCmd otp;
    Attach(otp);
    otp.GetFirmwareVersion();
    EXPECT_EQ(
        env.Payloads(sGangPage::kCodeDeviceInfo),
        (std::vector<std::string>{"Firmware Version: 01.02.03.04\nSPIFlash ID: EF.40.16.00, 4.00 MByte\n"}));
}

TEST_F(GangCommands, WriteSPIFlash1SplitsTheOneByteTailAndCapturesTheStep) {
    auto box = Plug(CQuadrixK2XXCmd::kProductString);
    CQuadrixK2XXCmd m0;
    Attach(m0);
    // 0x8001 bytes are two full pieces of 0x4000 and a single byte, the length that forces the
    // special split.
    const std::string content = Pattern(0x8001);
    env.page.strSPIFlashFile = env.dir.Write("spi.bin", content);
    env.page.bSPIFlash1Selected = true;
    env.page.dwSPIFlashCapacity = 0x8001;
    g_GlobalSetting.Store = 1;
    ASSERT_EQ(m0.OpenDevice(), 1);
    // Drops the requests sent by OpenDevice, so that the loop below sees only those of the write.
    drives[0]->requests.clear();

    std::string text;
    ASSERT_TRUE(m0.WriteSPIFlash1(text)) << text;
    EXPECT_EQ(text, "SPIFlash Programming Success!!!");
    std::vector<std::pair<uint32_t, uint32_t>> pieces;
    for (const Request& request : RequestsOf(0)) {
        EXPECT_EQ(request.cdb[1], 0x32);
        EXPECT_EQ(request.direction, platform::ScsiDirection::Out);
        pieces.emplace_back(Argument(request), request.length);
    }
    // After the first 0x4000 bytes, 0x4001 are left. Another full piece would leave a tail of one
    // byte, so this piece is shortened by 0x200 to 0x3E00 and the last one carries 0x201. The
    // three lengths still add up to 0x8001.
    EXPECT_EQ(pieces,
              (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x4000}, {0x4000, 0x3E00}, {0x7E00, 0x201}}));
    EXPECT_EQ(std::string(box->flash1.begin(), box->flash1.begin() + 0x8001), content);
    EXPECT_EQ(ReadAll(env.StepFile("Temp_SPIFlash1Write.bin")), content);
    EXPECT_EQ(env.Payloads(sGangPage::kCodeProgress).back(), "100 %");
    EXPECT_FALSE(env.page.bBusy);

    drives[0]->requests.clear();
    ASSERT_TRUE(m0.ReadSPIFlash1(text)) << text;
    EXPECT_EQ(text, "SPIFlash Verifying Success!!!");
    // The read back is cut in the same way, so its last piece has 0x201 bytes too.
    EXPECT_EQ(RequestsOf(0).back().length, 0x201u);
}

TEST_F(GangCommands, SPIFlash1FileChecksComeBeforeTheBox) {
    Plug(CQuadrixK2XXCmd::kProductString);
    CQuadrixK2XXCmd m0;
    Attach(m0);
    ASSERT_EQ(m0.OpenDevice(), 1);
    drives[0]->requests.clear();
    env.page.dwSPIFlashCapacity = 0x1000;
    // A marker that shows whether a step wrote to the text.
    std::string text = "untouched";

    env.page.bSPIFlash1Selected = false;
    // A flash that is not selected is a success with nothing done, and the text is left as it was.
    EXPECT_TRUE(m0.WriteSPIFlash1(text));
    EXPECT_EQ(text, "untouched");

    env.page.bSPIFlash1Selected = true;
    struct Case {
        std::string file;
        const char* text;
    };
    // The second file is one byte over the capacity of 0x1000. Write and read must turn down both
    // files with the same texts.
    const Case cases[] = {
        {(env.dir.Path() / "missing.bin").string(), "SPIFlash File is not exist!!!"},
        {env.dir.Write("big.bin", Pattern(0x1001)), "SPIFlash File Size is too big!!!"},
    };
    for (const Case& c : cases) {
        env.page.strSPIFlashFile = c.file;
        EXPECT_FALSE(m0.WriteSPIFlash1(text));
        EXPECT_EQ(text, c.text);
        EXPECT_FALSE(m0.ReadSPIFlash1(text));
        EXPECT_EQ(text, c.text);
    }
    // The device is open and could have been asked, so the empty list shows that the file checks
    // came first.
    EXPECT_TRUE(RequestsOf(0).empty());

    // Exactly the capacity is written.
    env.page.strSPIFlashFile = env.dir.Write("full.bin", Pattern(0x1000));
    EXPECT_TRUE(m0.WriteSPIFlash1(text)) << text;
}

TEST_F(GangCommands, WithDownloadOffWritesOnlyCaptureTheData) {
    Plug(CQuadrixK2XXCmd::kProductString);
    Plug(CQuadrixK210Cmd::kProductString);
    CQuadrixK2XXCmd m0;
    CQuadrixK210Cmd k210;
    Attach(m0);
    Attach(k210);
    g_GlobalSetting.Download = 0;
    g_GlobalSetting.Store = 1;
    env.page.bSPIFlash1Selected = true;
    env.page.dwSPIFlashCapacity = 0x10000;
    const std::string content = Pattern(0x5000);
    env.page.strSPIFlashFile = env.dir.Write("spi.bin", content);
    std::string text;
    // Neither command is opened in this test. With Download off the write still succeeds, and the
    // capture file holds what would have been sent.
    EXPECT_TRUE(m0.WriteSPIFlash1(text)); // no box open: nothing is sent
    EXPECT_EQ(ReadAll(env.StepFile("Temp_SPIFlash1Write.bin")), content);

    // The image ends with the six signature bytes.
    const std::string image = Pattern(0x300) + "\x59\x16\x88\xA6\xE9\x77";
    const auto* bytes = reinterpret_cast<const BYTE*>(image.data());
    EXPECT_TRUE(m0.WriteFirmware(bytes, static_cast<DWORD>(image.size()), text));
    EXPECT_EQ(ReadAll(env.StepFile("Temp_FirmwareUpdate.bin")), image);
    EXPECT_TRUE(k210.WriteFirmware(bytes, static_cast<DWORD>(image.size()), text));
    EXPECT_EQ(ReadAll(env.StepFile("firmware.bin")), image);
    EXPECT_TRUE(RequestsOf(0).empty());
    EXPECT_TRUE(RequestsOf(1).empty());

    // With Download on, no box gives each class's own failure text.
    g_GlobalSetting.Download = 1;
    // The same calls now need a box. None is open, so they fail, and the two classes word it
    // differently.
    EXPECT_FALSE(m0.WriteFirmware(bytes, static_cast<DWORD>(image.size()), text));
    EXPECT_EQ(text, "Write Firmware Block Fail!!!");
    EXPECT_FALSE(k210.WriteFirmware(bytes, static_cast<DWORD>(image.size()), text));
    EXPECT_EQ(text, "Writing firmware block fail.");
    EXPECT_NE(std::find(env.Statuses().begin(), env.Statuses().end(), "Writing firmware block..."),
              env.Statuses().end());
}

TEST_F(GangCommands, DownloadOffHoldsBackTheM0AndM4WritesButNotTheOTPWrite) {
    Plug(CQuadrixK2XXCmd::kProductString);
    Plug(CQuadrixM4Cmd::kProductString);
    Plug(CQuadrixOTPCmd::kProductString);
    CQuadrixK2XXCmd m0;
    CQuadrixM4Cmd m4;
    CQuadrixOTPCmd otp;
    Attach(m0);
    Attach(m4);
    Attach(otp);
    g_GlobalSetting.Download = 0;
    g_GlobalSetting.Store = 1;
    const std::string content = Pattern(0x5000, 4);
    const std::string path = env.dir.Write("spi.bin", content);
    env.page.strSPIFlashFile = path;
    env.page.bSPIFlash1Selected = true;
    env.page.dwSPIFlashCapacity = 0x10000;
    // One row for each box, so that the same content and the same settings are tried on three
    // write functions that take different arguments.
    struct Case {
        const char* box;
        size_t drive;
        std::function<bool(std::string&)> write;
        const char* copy; // the step file, or null
        size_t pieces;    // 0x32 requests the box gets
    };
    const Case cases[] = {
        {"M0", 0, [&](std::string& text) { return m0.WriteSPIFlash1(text); }, "Temp_SPIFlash1Write.bin", 0},
        {"M4", 1, [&](std::string& text) { return m4.WriteSPIFlash(path, text); }, "Temp_SPIFlashWrite.bin",
         0},
        {"OTP", 2, [&](std::string& text) { return otp.WriteSPIFlash("Program SPI", path, 0, text); },
         nullptr, 2},
    };
    // The three devices are open, so a missing request is due to the Download switch and not to a
    // closed device.
    ASSERT_EQ(m0.OpenDevice(), 1);
    ASSERT_EQ(m4.OpenDevice(), 1);
    ASSERT_EQ(otp.OpenDevice(), 1);
    for (const Case& c : cases) {
        drives[c.drive]->requests.clear();
        std::string text;
        EXPECT_TRUE(c.write(text)) << c.box << ": " << text;
        const auto subs = Subs(RequestsOf(c.drive));
        // Only 0x32 requests are counted, so other commands do not disturb the result. The OTP box
        // gets the 0x5000 bytes in two pieces, even with Download off.
        EXPECT_EQ(static_cast<size_t>(std::count(subs.begin(), subs.end(), 0x32)), c.pieces) << c.box;
        if (c.copy != nullptr) {
            EXPECT_EQ(ReadAll(env.StepFile(c.copy)), content) << c.box;
        }
    }
}

TEST_F(GangCommands, SPIFlash2AreasAndTheMismatchAddress) {
    auto box = Plug(CQuadrixK2XXCmd::kProductString);
    CQuadrixK2XXCmd m0;
    Attach(m0);
    ASSERT_EQ(m0.OpenDevice(), 1);
    const std::string image = Pattern(0x80000, 3);
    // The span only refers to the bytes of image, which has to stay alive and unchanged while the
    // write and the verify use it.
    const std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(image.data()), image.size());
    std::string text;
    ASSERT_TRUE(m0.WriteSPIFlash2(bytes, text));
    EXPECT_EQ(text, "SPIFlash 2 Programming Success!!!");
    EXPECT_EQ(env.Statuses(),
              (std::vector<std::string>{"SPIFlash 2 Write", "APROM Data Programming",
                                        "LDROM Data Programming", "Information Block Programming"}));
    // Drops the messages of the write, so that the progress count below belongs to the verify
    // alone: 0x80000 / 0x4000 makes 32 pieces, and the return to 0 makes 33.
    env.window.Clear();
    ASSERT_TRUE(m0.ReadSPIFlash2(bytes, text));
    EXPECT_EQ(text, "SPIFlash 2 Verifying successfully.");
    EXPECT_EQ(env.Statuses(),
              (std::vector<std::string>{"SPIFlash 2 Verifying", "APROM Data Verifying",
                                        "LDROM Data Verifying", "Information Block Verifying"}));
    // Progress back to 0, then once after every piece.
    EXPECT_EQ(env.Payloads(sGangPage::kCodeProgress).size(), 33u);

    // One flipped bit at 0x44010 lies in the piece from 0x44000 to 0x47FFF. The message names the
    // start and the size of that piece, not the byte itself.
    box->flash2[0x44010] ^= 0x01;
    EXPECT_FALSE(m0.ReadSPIFlash2(bytes, text));
    EXPECT_EQ(text, "SPIFlash 2 verify unsuccessfully.Address:0x00044000, Size:0x00004000");
    // With this command failing, the write stops in the first of the three areas, and the text
    // names that area.
    box->failSub = 0x43;
    EXPECT_FALSE(m0.WriteSPIFlash2(bytes, text));
    EXPECT_EQ(text, "APROM Data Programming Fail!!!");
}

TEST_F(GangCommands, M4SectorEraseCoversTheFileAndChecksEveryReply) {
    auto box = Plug(CQuadrixM4Cmd::kProductString);
    CQuadrixM4Cmd m4;
    Attach(m4);
    ASSERT_EQ(m4.OpenDevice(), 1);
    drives[0]->requests.clear();
    std::string text;
    // 4097 bytes reach one byte into a second sector of 4096, so two erase requests are expected.
    ASSERT_TRUE(m4.EraseSPIFlash4K(env.dir.Write("a.bin", Pattern(4097)), text));
    EXPECT_EQ(text, "Erase All Sector Success!!!");
    ASSERT_EQ(RequestsOf(0).size(), 2u);
    // The second request carries the address 0x1000 in bytes 2 to 5, highest byte first.
    EXPECT_EQ(RequestsOf(0)[1].cdb, (std::array<uint8_t, 16>{0x06, 0x28, 0x00, 0x00, 0x10, 0x00}));
    EXPECT_EQ(RequestsOf(0)[1].length, 4u);

    drives[0]->requests.clear();
    // An empty file covers no sector: the call succeeds without sending anything.
    EXPECT_TRUE(m4.EraseSPIFlash4K(env.dir.Write("empty.bin", ""), text));
    EXPECT_TRUE(RequestsOf(0).empty());

    const std::string missing = (env.dir.Path() / "none.bin").string();
    EXPECT_FALSE(m4.EraseSPIFlash4K(missing, text));
    EXPECT_EQ(text, "File is not exist!!!\n" + missing);

    // A reply whose third byte is not 0 is a failed erase.
    drives[0]->answer = [](const Request& request, std::span<uint8_t> data) {
        // The first two bytes repeat the command as in the request, so only the third can be the
        // reason for the failure.
        data[0] = 0x06;
        data[1] = 0x28;
        data[2] = 0x01;
        return gangtest::Moved(request.length);
    };
    EXPECT_FALSE(m4.EraseSPIFlash4K(env.dir.Write("a.bin", Pattern(10)), text));
    EXPECT_EQ(text, "Erase Sector Fail!!!");
    (void)box;
}

TEST_F(GangCommands, M4VerifyGoesIn2048BytePiecesWithoutAOneByteTail) {
    auto box = Plug(CQuadrixM4Cmd::kProductString);
    CQuadrixM4Cmd m4;
    Attach(m4);
    ASSERT_EQ(m4.OpenDevice(), 1);
    const std::string content = Pattern(2048 * 2 + 1);
    // Puts the content into the box directly, so that the verify is tested without relying on the
    // write.
    std::copy(content.begin(), content.end(), box->flash1.begin());
    drives[0]->requests.clear();
    g_GlobalSetting.Store = 1;
    std::string text;
    ASSERT_TRUE(m4.ReadSPIFlash(env.dir.Write("v.bin", content), text)) << text;
    EXPECT_EQ(text, "SPIFlash File Verify Success!!!");
    std::vector<uint32_t> lengths;
    for (const auto& request : RequestsOf(0)) {
        lengths.push_back(request.length);
    }
    // After 2048 bytes, 2049 are left. A full piece would leave one byte, so 0x200 bytes are held
    // back: 1536 now and 513 at the end.
    EXPECT_EQ(lengths, (std::vector<uint32_t>{2048, 0x600, 0x201}));
    EXPECT_EQ(ReadAll(env.StepFile("Temp_SPIFlashVerify.bin")), content);

    // Offset 4000 is in the last piece, which starts at 2048 + 1536 = 3584, so a verify that
    // stopped early would miss it.
    box->flash1[4000] ^= 0x80;
    EXPECT_FALSE(m4.ReadSPIFlash(env.dir.Write("v.bin", content), text));
    EXPECT_EQ(text, "SPIFlash Verify Fail!!!");
}

TEST_F(GangCommands, OTPFlashStepsWorkFromTheStartAddressWithTheirTexts) {
    auto box = Plug(CQuadrixOTPCmd::kProductString);
    CQuadrixOTPCmd otp;
    Attach(otp);
    ASSERT_EQ(otp.OpenDevice(), 1);
    const std::string content = Pattern(0x4001);
    const std::string path = env.dir.Write("otp.bin", content);
    std::string text;
    ASSERT_TRUE(otp.WriteSPIFlash("Program SPI", path, 0x1000, text));
    EXPECT_EQ(text, "Program SPI success");
    // The file is placed from 0x1000 on: 0x4001 bytes end just before 0x5001.
    EXPECT_EQ(std::string(box->flash1.begin() + 0x1000, box->flash1.begin() + 0x5001), content);
    ASSERT_TRUE(otp.ReadSPIFlash("Verify SPI", path, 0x1000, text));
    EXPECT_EQ(text, "Verify SPI success");

    // This is the last byte of the file's range. The pattern holds 0x41 there, so 0 is a real
    // difference.
    box->flash1[0x5000] = 0;
    EXPECT_FALSE(otp.ReadSPIFlash("Verify SPI", path, 0x1000, text));
    // The second piece starts at 0x1000 + 0x3E00 = 0x4E00 and has 0x201 bytes. The message gives
    // the address in the flash, not the offset in the file.
    EXPECT_EQ(text, "verify flash data fail, address:0x4E00, size:0x201");
    EXPECT_FALSE(otp.WriteSPIFlash("Program SPI", env.dir.Write("zero.bin", ""), 0, text));
    // The messages about the file use its name without the folder.
    EXPECT_EQ(text, "zero.bin file size is 0.");
    EXPECT_FALSE(otp.WriteSPIFlash("Program SPI", (env.dir.Path() / "no.bin").string(), 0, text));
    EXPECT_EQ(text, "no.bin file is not exist.");
    box->failSub = 0x32;
    EXPECT_FALSE(otp.WriteSPIFlash("Program SPI", path, 0x1000, text));
    // The very first piece fails here, so its address is the start address. Its size is already
    // the shortened 0x3E00, as 0x4001 bytes would otherwise leave a tail of one.
    EXPECT_EQ(text, "program flash fail, address:0x1000, size:0x3E00");
    box->failSub = 0x30;
    // A command that fails while reading has a text of its own, different from that of data that
    // was read but does not match.
    EXPECT_FALSE(otp.ReadSPIFlash("Verify SPI", path, 0, text));
    EXPECT_EQ(text, "read flash data fail, address:0x0, size:0x3E00");
}

TEST_F(GangCommands, SupplySwitchesCarryTheSwitchInByteTwoAndCheckTheLetter) {
    Plug(CQuadrixOTPCmd::kProductString);
    CQuadrixOTPCmd otp;
    Attach(otp);
    // A closed device gives 5 here too, before anything is sent.
    EXPECT_EQ(otp.SetVA(1), 5); // no box open
    ASSERT_EQ(otp.OpenDevice(), 1);
    drives[0]->requests.clear();
    using Switch = int (CQuadrixOTPCmd::*)(BYTE);
    // Pairs each function with its command byte, so that a mix-up between two of the six switches
    // shows.
    const std::pair<Switch, uint8_t> switches[] = {
        {&CQuadrixOTPCmd::SetVA, 0x3A}, {&CQuadrixOTPCmd::SetVPPA, 0x3B}, {&CQuadrixOTPCmd::SetVDDA, 0x3C},
        {&CQuadrixOTPCmd::SetVB, 0x3D}, {&CQuadrixOTPCmd::SetVPPB, 0x3E}, {&CQuadrixOTPCmd::SetVDDB, 0x3F},
    };
    for (const auto& [set, sub] : switches) {
        for (BYTE on : {BYTE(1), BYTE(0)}) {
            drives[0]->requests.clear();
            EXPECT_EQ((otp.*set)(on), 1);
            ASSERT_EQ(RequestsOf(0).size(), 1u);
            // The switch value goes out in byte 2, and the bytes after it must be zero.
            EXPECT_EQ(RequestsOf(0)[0].cdb, (std::array<uint8_t, 16>{0x06, sub, on}));
            EXPECT_EQ(RequestsOf(0)[0].length, 16u);
        }
    }
    // From here the box gives the same letter to any request, whichever switch was set.
    drives[0]->answer = [](const Request& request, std::span<uint8_t> data) {
        data[0] = 'K'; // the VPPA letter
        return gangtest::Moved(request.length);
    };
    // The letter belongs to another switch, so SetVA returns 2 although the transfer itself
    // worked. The same answer is right for SetVPPA.
    EXPECT_EQ(otp.SetVA(1), 2);
    EXPECT_EQ(otp.SetVPPA(1), 1);
}

namespace {

// A firmware file: the image up to and with its signature, then `tail`.
std::string FirmwareFile(size_t imageLength, const std::string& tail = "") {
    // imageLength counts the six signature bytes, so it must be at least 6; a smaller value would
    // wrap around to a huge length. The tail is not part of it.
    return Pattern(imageLength - 6, 9) + std::string("\x59\x16\x88\xA6\xE9\x77", 6) + tail;
}

} // namespace

TEST_F(GangCommands, FirmwareUpdateWritesTheImageUpToItsSignatureVerifiesAndResets) {
    auto box = Plug(CQuadrixK2XXCmd::kProductString);
    CQuadrixK2XXCmd m0;
    Attach(m0);
    // The page gets a mutex that nobody else holds, so the update can take it and go on.
    platform::NamedMutex mutex("GangTestUpdate");
    env.page.pMutex = &mutex;
    env.page.bUpdatePending = true;
    struct Case {
        std::string file;
        size_t image;
    };
    const Case cases[] = {
        {FirmwareFile(0x9000, "trailing bytes of the file"), 0x9000},
        {FirmwareFile(0x4001), 0x4001}, // signature at the last possible position
    };
    for (const Case& c : cases) {
        env.page.strFirmwareFile = env.dir.Write("fw.bin", c.file);
        // Both cases use the same box and page, so requests, messages and recorded sleeps are
        // emptied before each run.
        drives[0]->requests.clear();
        env.window.Clear();
        env.sleeps.clear();
        m0.ChipReset();
        EXPECT_EQ(env.Statuses().back(), "Firmware Update Process Success.");
        EXPECT_EQ(env.LastStatusColor(), 0x40FF00);
        // Only the image is compared: the trailing text of the first file must not reach the box.
        EXPECT_EQ(box->firmware, std::vector<uint8_t>(c.file.begin(), c.file.begin() + c.image));
        const auto subs = Subs(RequestsOf(0));
        // Box check, then scan, one firmware transfer, read-back, reset.
        EXPECT_EQ(std::count(subs.begin(), subs.end(), 0x36), 1);
        // The reset has to be the last request, after the image was written and read back.
        EXPECT_EQ(subs.back(), 0x38);
        EXPECT_EQ(env.sleeps, (std::vector<DWORD>{200, 200}));
        // The page no longer counts the box as connected after its reset, the pending mark is gone
        // and the device is closed.
        EXPECT_FALSE(env.page.bConnected);
        EXPECT_FALSE(env.page.bUpdatePending);
        EXPECT_EQ(m0.GetHandle(), nullptr);
        std::vector<LPARAM> controls;
        for (const auto& message : env.window.MessagesWithId(sGangPage::kPageMessage)) {
            // Page messages share one id and differ in wParam, so the ones about the controls are
            // picked out here. Their lParam is 0 first and 1 at the end, once each.
            if (message.wParam == sGangPage::kCodeControls) {
                controls.push_back(message.lParam);
            }
        }
        EXPECT_EQ(controls, (std::vector<LPARAM>{0, 1}));
    }
}

TEST_F(GangCommands, FirmwareUpdateFailuresAreShownInRedWithoutTouchingTheBox) {
    Plug(CQuadrixOTPCmd::kProductString);
    CQuadrixOTPCmd otp;
    Attach(otp);
    const std::string missing = (env.dir.Path() / "nofw.bin").string();
    // The content is a valid firmware file, so the failure in its row can come only from the read
    // hook.
    const std::string unreadable = env.dir.Write("unreadable.bin", FirmwareFile(0x100));
    struct Case {
        std::string path;
        std::string status;
        links::ReadCall read;
    };
    // The first file has no signature and the second has five bytes, one fewer than the signature
    // itself; both count as corrupted. A missing file and a failing read have their own texts, the
    // last with the system's reason for EIO.
    const Case cases[] = {
        {env.dir.Write("bad.bin", Pattern(0x2000)), "F/W file corrupted.", nullptr},
        {env.dir.Write("short.bin", "\x59\x16\x88\xA6\xE9"), "F/W file corrupted.", nullptr},
        {missing, "Firmware file not found or of unknown size: " + missing, nullptr},
        {unreadable, "Firmware file unreadable: cannot read " + unreadable + ": Input/output error",
         [](int, void*, size_t) -> ssize_t {
             errno = EIO;
             return -1;
         }},
    };
    for (const Case& c : cases) {
        env.page.strFirmwareFile = c.path;
        drives[0]->requests.clear();
        // The hook is set around ChipReset alone and cleared before the checks; the rows with a
        // null pointer run without a replacement.
        links::SetFileReadCall(c.read);
        otp.ChipReset();
        links::SetFileReadCall(nullptr);
        EXPECT_EQ(env.Statuses().back(), c.status);
        EXPECT_EQ(env.LastStatusColor(), 0x0000FF);
        // These are the requests of the box check. Neither the firmware write nor the reset was
        // sent, so the box stays connected.
        EXPECT_EQ(Subs(RequestsOf(0)), (std::vector<uint8_t>{0x22, 0x22, 0x23})) << c.status;
        EXPECT_TRUE(env.page.bConnected);
    }
}

// The reset after an update goes once: its reply cut short is not resumed as a second reset.
TEST_F(GangCommands, AResetWhoseReplyComesShortIsNotSentAgain) {
    Plug(CQuadrixK2XXCmd::kProductString);
    // The old answer function is copied first, because the new one, which takes its place in the
    // drive, passes the other requests on to it.
    auto serve = drives[0]->answer;
    drives[0]->answer = [serve](const gangtest::Request& request, std::span<uint8_t> data) {
        // Only the reset is cut short, to two bytes; the other steps of the update work as usual.
        return request.cdb[1] == 0x38 ? gangtest::Moved(2) : serve(request, data);
    };
    CQuadrixK2XXCmd m0;
    Attach(m0);
    env.page.strFirmwareFile = env.dir.Write("fw.bin", FirmwareFile(0x100));
    m0.ChipReset();
    EXPECT_EQ(env.Statuses().back(), "Firmware Update Process Success.");
    const auto subs = Subs(RequestsOf(0));
    // The short reply is accepted as success, and the command is in the list only once.
    EXPECT_EQ(std::count(subs.begin(), subs.end(), 0x38), 1);
}

TEST_F(GangCommands, FirmwareUpdateWithDownloadOffReportsSuccessWithoutWriting) {
    auto box = Plug(CQuadrixK2XXCmd::kProductString);
    CQuadrixK2XXCmd m0;
    Attach(m0);
    g_GlobalSetting.Download = 0;
    env.page.strFirmwareFile = env.dir.Write("fw.bin", FirmwareFile(0x100));
    m0.ChipReset();
    EXPECT_EQ(env.Statuses().back(), "Firmware Update Process Success.");
    EXPECT_TRUE(box->firmware.empty());
    const auto subs = Subs(RequestsOf(0));
    // The sum is 0 only if both counts are: no firmware was written and no reset was sent.
    EXPECT_EQ(std::count(subs.begin(), subs.end(), 0x36) + std::count(subs.begin(), subs.end(), 0x38), 0);
    // Without a reset the box stays connected, unlike after a real update.
    EXPECT_TRUE(env.page.bConnected);
}

TEST_F(GangCommands, OperationsThatLockTheirPageGiveWayToAnotherHolder) {
    Plug(CQuadrixK2XXCmd::kProductString);
    CQuadrixK2XXCmd m0;
    Attach(m0);
    platform::NamedMutex mutex("GangTestBusyPage");
    env.page.pMutex = &mutex;
    env.page.bUpdatePending = true;
    std::promise<void> locked;
    std::promise<void> release;
    // The lock is taken in another thread and through another object; only the name ties it to the
    // mutex of the page.
    std::thread holder([&] {
        platform::NamedMutex other("GangTestBusyPage");
        other.Lock();
        locked.set_value();
        release.get_future().wait();
        other.Unlock();
    });
    // Waits until the lock is really held, as the update could otherwise get there first. Up to
    // the join the checks are EXPECT only: a fatal one would leave the test with the thread still
    // running, and its destructor would end the program.
    locked.get_future().wait();
    m0.ChipReset();
    EXPECT_EQ(env.Statuses().back(), "Already other process access");
    EXPECT_EQ(env.LastStatusColor(), 0x0000FF);
    // Giving way also clears the pending mark, so the refused update does not stay waiting.
    EXPECT_FALSE(env.page.bUpdatePending);
    env.window.Clear();
    m0.UploadSPIFlash();
    EXPECT_EQ(env.Statuses().back(), "Already other process access");
    release.set_value();
    holder.join();
    // Both operations stopped at the lock, before a single request was sent to the box.
    EXPECT_TRUE(RequestsOf(0).empty());
}

TEST_F(GangCommands, UploadReplacesTheTargetOnlyWhenTheWholeUploadWorked) {
    auto box = Plug(CQuadrixK2XXCmd::kProductString);
    CQuadrixK2XXCmd m0;
    Attach(m0);
    // The two flashes are filled with different seeds and differ at each position, so an upload
    // from the wrong one cannot pass.
    const std::string flash = Pattern(0x20000, 5);
    std::copy(flash.begin(), flash.end(), box->flash1.begin());
    const std::string flash2 = Pattern(0x80000, 6);
    std::copy(flash2.begin(), flash2.end(), box->flash2.begin());
    const std::string target = env.dir.Write("up.bin", "the old content");
    env.page.strUploadFile = target;
    // The range starts inside the flash and has an odd length, so a wrong start or a lost last
    // byte shows in the comparison.
    env.page.dwUploadStart = 0x100;
    env.page.dwUploadLength = 0x8001;

    struct Case {
        bool flash1, flash2;
        uint8_t failSub;
        bool plugged;
        std::string status;
    };
    // The rows go from both flashes selected, over none selected and no box, to a read failure of
    // either flash. The old file must survive each of them.
    const Case cases[] = {
        {true, true, 0, true, "Upload to " + target + " refused: SPIFlash1 and SPIFlash2 are both selected"},
        {false, false, 0, true, "Create File to " + target + " Fail!!!"},
        {true, false, 0, false, "Open Device Fail!!!"},
        {true, false, 0x30, true, "SPIFlash1 Read Fail!!!"},
        {false, true, 0x42, true, "SPIFlash2 Read Fail!!!"},
    };
    for (const Case& c : cases) {
        env.page.bUploadSPIFlash1 = c.flash1;
        env.page.bUploadSPIFlash2 = c.flash2;
        box->failSub = c.failSub;
        box->failFrom = 2;
        // The counter goes back to 0, so that requests of one case do not carry over into the
        // next.
        box->seen = 0;
        // An empty list stands for an unplugged box, and the drives themselves are kept for the
        // later cases.
        bus.drives = c.plugged ? drives : std::vector<std::shared_ptr<gangtest::FakeDrive>>{};
        m0.UploadSPIFlash();
        EXPECT_EQ(env.Statuses().back(), c.status);
        EXPECT_EQ(env.LastStatusColor(), 0x0000FF);
        EXPECT_EQ(ReadAll(target), "the old content") << c.status;
        // The number of entries in the folder must stay the same after a failure; a leftover
        // temporary file would make it three.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env.dir.Path()), {}), 2)
            << "no temporary left";
    }
    // The box works again and is plugged in, so the refusal that follows can come only from the
    // length of 0.
    box->failSub = 0;
    bus.drives = drives;
    // No size given: nothing is read, and nothing is stored.
    env.page.bUploadSPIFlash1 = true;
    env.page.bUploadSPIFlash2 = false;
    env.page.dwUploadLength = 0;
    m0.UploadSPIFlash();
    EXPECT_EQ(env.Statuses().back(), "Upload to " + target + " refused: the upload size is 0");
    EXPECT_EQ(env.LastStatusColor(), 0x0000FF);
    EXPECT_EQ(ReadAll(target), "the old content");
    env.page.dwUploadLength = 0x8001;
    for (bool first : {true, false}) {
        env.page.bUploadSPIFlash1 = first;
        env.page.bUploadSPIFlash2 = !first;
        m0.UploadSPIFlash();
        EXPECT_EQ(env.Statuses().back(), "Store File to up.bin Success!!!");
        EXPECT_EQ(env.LastStatusColor(), 0x40FF00);
        // The target now holds exactly the chosen range of the chosen flash, with nothing left of
        // the old content.
        EXPECT_EQ(ReadAll(target), (first ? flash : flash2).substr(0x100, 0x8001));
    }
    EXPECT_EQ(m0.GetHandle(), nullptr);
}

TEST_F(GangCommands, ConsoleModePrintsStatusAndProgressLinesInsteadOfPosting) {
    Plug(CQuadrixK2XXCmd::kProductString);
    CQuadrixK2XXCmd m0;
    Attach(m0);
    const std::string log = (env.dir.Path() / "console.txt").string();
    g_GlobalSetting.CommandParam.Console = 1;
    // The output also goes to a file, so that the test can compare the lines as a whole.
    g_GlobalSetting.CommandParam.LogToFile = 1;
    g_GlobalSetting.CommandParam.LogFile.reset(std::fopen(log.c_str(), "wb"));
    env.page.bSPIFlash1Selected = true;
    env.page.dwSPIFlashCapacity = 0x10000;
    // 0x8000 bytes make two pieces of 0x4000, which gives the two progress lines of 50 and 100
    // percent.
    env.page.strSPIFlashFile = env.dir.Write("spi.bin", Pattern(0x8000));
    ASSERT_EQ(m0.OpenDevice(), 1);
    std::string text;
    EXPECT_TRUE(m0.WriteSPIFlash1(text));
    m0.CloseDevice();
    m0.GetFirmwareVersion();
    // The last check finds no box, and its result is printed as an error instead of as
    // information.
    bus.drives.clear();
    m0.GetFirmwareVersion();
    // The stream is let go before the file is read, as lines still in its buffer would be missing
    // from the comparison.
    g_GlobalSetting.CommandParam.LogFile.reset();
    g_GlobalSetting.CommandParam.LogToFile = 0;
    // The progress starts at 0 here, so the step's reset to 0 is not reported.
    EXPECT_EQ(ReadAll(log), "Information:  SPIFlash Programming... \r\n"
                            "Progress:  50 % \r\n"
                            "Progress:  100 % \r\n"
                            "Information:  Check Connection.... \r\n"
                            "Information:  Connect \r\n"
                            "Information:  Check Connection.... \r\n"
                            "Error:  Disconnect \r\n");
    // In console mode the same steps must leave the page's window without a single message.
    EXPECT_TRUE(env.window.Messages().empty());
}
