// The simulator host through its disk bus, with the RAM-disk test model: identity and listing,
// the command log, state shared by host objects, reset and unplug, the transfer limit, and
// models that fail.
#include "Sim/SimScsiBus.h"
#include "Sim/CommandLog.h"
#include "SimTestSupport.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

using namespace simtest;
using platform::ScsiDirection;
using sim::CommandLog;
using testsupport::ReadAll;

namespace {

// Most tests here run on this one box, so its numbers come back in their expectations: 64K makes a
// state file of 65536 bytes, 16K a transfer limit of 16384, and the firmware version the bytes 1,
// 2, 3, 4 of the identity reply.
constexpr const char* kOneBox = R"([Simulation]
[Gang]
Kind=testdisk
Faces=disk
Vendor=Veltrane
Product=K210 Gang Writer
Firmware=01.02.03.04
Flash1Id=EF 40
Flash1Size=64K
MaxTransfer=16K
)";

// Takes ints so that literals such as 0xFF or 'h' can be listed without a cast; each value is cut
// to its low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> bytes;
    for (int value : values) {
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

// Three boxes are described and two listed: Hidden has only the hid face, which a disk bus does
// not show. Gang names no Faces and is still listed, so the disk face is there by default, and the
// kind TESTDISK finds the model whatever its case.
TEST(SimScsiBus, ListsDescribedDiskBoxesInOrderWithTheirIdentity) {
    SimFolder folder(R"([Gang]
Kind=testdisk
Vendor=Veltrane
Product=K210 Gang Writer
MaxTransfer=32K
[Hidden]
Kind=testdisk
Faces=hid
[Plain]
Kind=TESTDISK
Faces=hid, disk
Usb=0
Removable=no
CdRom=yes
)");
    const auto devices = folder.Bus()->Enumerate();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].path, "sim:Gang@0");
    EXPECT_EQ(devices[0].vendor, "Veltrane");
    EXPECT_EQ(devices[0].product, "K210 Gang Writer");
    EXPECT_EQ(devices[0].maxTransfer, 32u * 1024);
    // Gang sets none of Usb, Removable and CdRom, so these three lines pin the defaults; Plain
    // below turns each of them round.
    EXPECT_TRUE(devices[0].onUsb);
    EXPECT_TRUE(devices[0].removable);
    EXPECT_FALSE(devices[0].cdrom);
    EXPECT_EQ(devices[0].openError, 0);
    EXPECT_EQ(devices[1].path, "sim:Plain@0");
    EXPECT_FALSE(devices[1].onUsb);
    EXPECT_FALSE(devices[1].removable);
    EXPECT_TRUE(devices[1].cdrom);
    // Plain gives no MaxTransfer, so the default of the description must reach the listing.
    EXPECT_EQ(devices[1].maxTransfer, sim::BoxDescription::kDefaultMaxTransfer);
}

TEST(SimScsiBus, AnswersThroughTheModelAndLogsEveryBlockExactly) {
    SimFolder folder(kOneBox);
    auto bus = folder.Bus();
    auto device = OpenOnly(*bus);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->Info().product, "K210 Gang Writer");

    const auto identity = Read(*device, 0x22, 16);
    ASSERT_TRUE(identity.result.requestOk) << identity.result.errorText;
    EXPECT_EQ(identity.result.scsiStatus, 0);
    EXPECT_EQ(identity.result.bytesMoved, 16u);
    // The model puts its two fixed bytes first and the four firmware bytes after them; the other
    // ten stay zero from its reply buffer.
    EXPECT_EQ(identity.data, Bytes({0x06, 0x22, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // The argument is the flash address here: 0xA0B0 plus three bytes ends well inside the 64K
    // flash, so the write is accepted.
    EXPECT_TRUE(Write(*device, 0x32, Bytes({0x12, 0x34, 0x56}), 0xA0B0).result.requestOk);
    // A command the model does not know still counts as a completed request: requestOk stays true
    // and the refusal shows only in the status and the sense data.
    const auto unknown = Command(*device, 0x77, 0xA1B2C3D4);
    EXPECT_TRUE(unknown.result.requestOk);
    EXPECT_EQ(unknown.result.scsiStatus, 0x02);
    // The length is asserted first because byte 12 is read below. In fixed-format sense data byte
    // 2 holds the sense key, 5 for ILLEGAL REQUEST, and byte 12 the additional code, 0x20 for an
    // invalid operation code.
    ASSERT_GE(unknown.result.senseLength, 14);
    EXPECT_EQ(unknown.result.sense[2], 0x05);
    EXPECT_EQ(unknown.result.sense[12], 0x20);

    // A log line holds the box, the face, the direction, the data length and the whole block. The
    // argument stands in bytes 2 to 5, highest first, so 0xA0B0 appears as 00 00 A0 B0. The
    // refused command is logged like the others.
    EXPECT_EQ(ReadAll(folder / CommandLog::kFileName),
              "Gang disk in 16 06 22 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
              "Gang disk out 3 06 32 00 00 A0 B0 00 00 00 00 00 00 00 00 00 00\n"
              "Gang disk none 0 06 77 A1 B2 C3 D4 00 00 00 00 00 00 00 00 00 00\n");
    const auto logged = CommandLog::Read(folder.Path());
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[2].box, "Gang");
    EXPECT_EQ(logged[2].direction, "none");
    EXPECT_EQ(logged[1].length, 3u);
    EXPECT_EQ(logged[2].block, Bytes({0x06, 0x77, 0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(logged[2].fault.empty());
}

TEST(SimScsiBus, FlashActsLikeFlashAndLivesInTheStateFile) {
    SimFolder folder(kOneBox);
    auto bus = folder.Bus();
    auto device = OpenOnly(*bus);
    ASSERT_TRUE(device);
    // A fresh flash is erased; programming clears bits only, so a second program without an
    // erase gives the AND of both, and only an erase brings 0xFF back.
    EXPECT_EQ(Read(*device, 0x30, 4, 0x100).data, Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    Write(*device, 0x32, Bytes({0xF0, 0x0F, 0xAA, 0x55}), 0x100);
    Write(*device, 0x32, Bytes({0x3C, 0x3C, 0xFF, 0x00}), 0x100);
    // Byte by byte: F0 & 3C = 30, 0F & 3C = 0C, AA & FF = AA, 55 & 00 = 00.
    EXPECT_EQ(Read(*device, 0x30, 4, 0x100).data, Bytes({0x30, 0x0C, 0xAA, 0x00}));

    const std::string image = ReadAll(folder / "state/Gang/flash1.bin");
    // The file has the full size of the flash although only four bytes were programmed; the byte
    // after them, at 0x104, must still be in the erased state.
    ASSERT_EQ(image.size(), 64u * 1024);
    EXPECT_EQ(static_cast<uint8_t>(image[0x100]), 0x30);
    EXPECT_EQ(static_cast<uint8_t>(image[0x103]), 0x00);
    EXPECT_EQ(static_cast<uint8_t>(image[0x104]), 0xFF);

    Command(*device, 0x27);
    EXPECT_EQ(Read(*device, 0x30, 4, 0x100).data, Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    // Past the end of the flash the model answers with an error of its own, as a box would.
    EXPECT_EQ(Read(*device, 0x30, 8, 64 * 1024 - 4).result.scsiStatus, 0x02);
}

// The two buses are separate host objects over one folder, so whatever one does must be seen by
// the other through the state kept there, for flash, blobs and values alike.
TEST(SimScsiBus, TwoHostsOfOneFolderShareTheBox) {
    SimFolder folder(kOneBox);
    auto first = folder.Bus();
    auto second = folder.Bus();
    auto one = OpenOnly(*first);
    auto other = OpenOnly(*second);
    ASSERT_TRUE(one && other);

    Write(*one, 0x33, Bytes({1, 2, 3}), 0x40);
    EXPECT_EQ(Read(*other, 0x30, 3, 0x40).data, Bytes({1, 2, 3}));
    Write(*other, 0x50, Bytes({9, 8, 7, 6}));
    // Eight bytes are asked for and four are stored: the zeros are what Read filled its buffer
    // with, and only bytesMoved tells how much the box really sent.
    EXPECT_EQ(Read(*one, 0x51, 8).data, Bytes({9, 8, 7, 6, 0, 0, 0, 0}));
    EXPECT_EQ(Read(*one, 0x51, 8).result.bytesMoved, 4u);
    // A value one host commits is what the other reads next, also after it read the old one.
    Write(*one, 0x52, Bytes({'h', 'i'}));
    EXPECT_EQ(Read(*other, 0x53, 2).data, Bytes({'h', 'i'}));
    Write(*other, 0x52, Bytes({'y', 'o'}));
    EXPECT_EQ(Read(*one, 0x53, 2).data, Bytes({'y', 'o'}));
    // The blob's file holds the raw bytes only, with no header or length, so it can be compared
    // directly.
    EXPECT_EQ(ReadAll(folder / "state/Gang/stored.bin"), std::string("\x09\x08\x07\x06"));
}

TEST(SimScsiBus, ResetDropsTheBoxUntilTheNextEnumeration) {
    SimFolder folder(kOneBox);
    auto bus = folder.Bus();
    // This listing is kept on purpose: its path ends in generation 0, which the reset makes stale,
    // and opening it later has to fail.
    const auto before = bus->Enumerate();
    ASSERT_EQ(before.size(), 1u);
    auto device = bus->Open(before[0], nullptr);
    ASSERT_TRUE(device);

    // The reset itself is answered; the handle dies after it, and so does the old listing.
    EXPECT_TRUE(Command(*device, 0x38).result.requestOk);
    const auto after = Read(*device, 0x22, 16);
    EXPECT_FALSE(after.result.requestOk);
    EXPECT_EQ(after.result.systemError, ENODEV);
    std::string error;
    EXPECT_FALSE(bus->Open(before[0], &error));
    EXPECT_NE(error.find("enumerate again"), std::string::npos) << error;

    const auto again = bus->Enumerate();
    ASSERT_EQ(again.size(), 1u);
    // The drop raised the generation from 0 to 1. The new number in the path is what tells the box
    // that came back from the one listed before.
    EXPECT_EQ(again[0].path, "sim:Gang@1");
    auto reopened = bus->Open(again[0], &error);
    ASSERT_TRUE(reopened) << error;
    EXPECT_TRUE(Read(*reopened, 0x22, 16).result.requestOk);
    // The dead handle's command never reached the box.
    EXPECT_EQ(CommandLog::Read(folder.Path()).size(), 2u);
}

TEST(SimScsiBus, UnpluggedBoxStaysAwayForItsEnumerationsOrUntilPluggedIn) {
    SimFolder folder(kOneBox);
    auto bus = folder.Bus();
    auto device = OpenOnly(*bus);
    ASSERT_TRUE(device);
    // The argument 2 is the number of enumerations the box misses, so the next two lists are empty
    // and the third shows it again. Each Enumerate call counts, so an extra one here would shift
    // the result.
    EXPECT_TRUE(Command(*device, 0x39, 2).result.requestOk);
    EXPECT_EQ(Read(*device, 0x22, 16).result.systemError, ENODEV);
    EXPECT_TRUE(bus->Enumerate().empty());
    EXPECT_TRUE(bus->Enumerate().empty());
    EXPECT_EQ(bus->Enumerate().size(), 1u);

    // The box is described as Gang; the look-up by name does not depend on case.
    auto box = bus->Host().Find("gang");
    ASSERT_TRUE(box);
    // A count of 0 means no automatic return: five enumerations, more than the two of the case
    // above, do not bring the box back, and only PlugIn does.
    ASSERT_TRUE(box->PullOut(0));
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(bus->Enumerate().empty());
    }
    const auto status = box->Status();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->present);
    // The unplug command and PullOut each took the box away once, which makes generation 2. PlugIn
    // does not raise it further, as the path below shows.
    EXPECT_EQ(status->generation, 2u);
    ASSERT_TRUE(box->PlugIn());
    const auto devices = bus->Enumerate();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].path, "sim:Gang@2");
}

// Present=0 keeps the box in the description but off the bus, so the host can still find it by
// name and plug it in.
TEST(SimScsiBus, BoxDescribedAbsentAppearsOnlyWhenPluggedIn) {
    SimFolder folder("[Late]\nKind=testdisk\nPresent=0\n");
    auto bus = folder.Bus();
    EXPECT_TRUE(bus->Enumerate().empty());
    ASSERT_TRUE(bus->Host().Find("Late")->PlugIn());
    EXPECT_EQ(bus->Enumerate().size(), 1u);
}

TEST(SimScsiBus, RefusesWhatTheRealRoadRefusesBeforeTheBoxSeesIt) {
    SimFolder folder(kOneBox);
    auto bus = folder.Bus();
    auto device = OpenOnly(*bus);
    ASSERT_TRUE(device);

    // One transfer over the box's limit is refused whole, naming both lengths.
    const auto tooLong = Write(*device, 0x36, std::vector<uint8_t>(16 * 1024 + 1, 0));
    EXPECT_FALSE(tooLong.result.requestOk);
    EXPECT_EQ(tooLong.result.systemError, EINVAL);
    EXPECT_NE(tooLong.result.errorText.find("16385"), std::string::npos) << tooLong.result.errorText;
    EXPECT_NE(tooLong.result.errorText.find("16384"), std::string::npos) << tooLong.result.errorText;
    // Exactly 16384 bytes pass, so the limit itself is allowed and one byte more is not.
    EXPECT_TRUE(Write(*device, 0x33, std::vector<uint8_t>(16 * 1024, 0)).result.requestOk);

    const auto block = Block(0x22);
    std::vector<uint8_t> data(4);
    // Four bytes of data with the direction None contradict each other. Execute is called directly
    // because Command can only send an empty buffer.
    EXPECT_EQ(device->Execute(block, ScsiDirection::None, data, 10).systemError, EINVAL);
    // Only the accepted 0x33 write is in the log; both refused requests were turned away before
    // they were logged.
    ASSERT_EQ(CommandLog::Read(folder.Path()).size(), 1u);
}

// Command 0x5F sets Greeting to "lost" and then throws. Reading "ok" afterwards shows that the
// change made before the throw was dropped together with the request.
TEST(SimScsiBus, ModelThatThrowsFailsTheRequestAndCommitsNothing) {
    SimFolder folder(kOneBox);
    auto bus = folder.Bus();
    auto device = OpenOnly(*bus);
    ASSERT_TRUE(device);
    Write(*device, 0x52, Bytes({'o', 'k'}));
    const auto failed = Command(*device, 0x5F);
    EXPECT_FALSE(failed.result.requestOk);
    EXPECT_EQ(failed.result.systemError, EIO);
    EXPECT_NE(failed.result.errorText.find("Gang"), std::string::npos);
    EXPECT_NE(failed.result.errorText.find("the test model gave up"), std::string::npos);
    EXPECT_EQ(Read(*device, 0x53, 2).data, Bytes({'o', 'k'}));
}

TEST(SimScsiBus, ModelNotesGoToTheLogButAreNotCommands) {
    SimFolder folder(kOneBox);
    auto bus = folder.Bus();
    auto device = OpenOnly(*bus);
    ASSERT_TRUE(device);
    Command(*device, 0x5E);
    EXPECT_EQ(ReadAll(folder / CommandLog::kFileName),
              "Gang disk none 0 06 5E 00 00 00 00 00 00 00 00 00 00 00 00 00 00\nGang note hello\n");
    // The file has two lines, but reading it back as commands gives one, so tests can count
    // commands without regard to notes.
    EXPECT_EQ(CommandLog::Read(folder.Path()).size(), 1u);
}

// A bad description does not throw from the constructor: the bus exists, lists nothing and keeps
// the reason in its host's Error.
TEST(SimScsiBus, BrokenDescriptionsLeaveNoBoxesAndSayWhy) {
    struct Case {
        const char* description;
        const char* reason;
    };
    const Case cases[] = {
        {"[A]\nKind=nosuchmodel\n", "no model of kind \"nosuchmodel\""},
        {"[A]\nKind=testdisk\nFault1=32#0 fail\n", "bad occurrence"},
        {"[A]\nVendor=x\n", "has no Kind"},
    };
    for (const auto& c : cases) {
        SimFolder folder(c.description);
        auto bus = folder.Bus();
        EXPECT_TRUE(bus->Enumerate().empty()) << c.description;
        EXPECT_NE(bus->Host().Error().find(c.reason), std::string::npos) << bus->Host().Error();
    }
    // Here the folder itself is there but holds no boxes.ini, which is reported in the same way.
    testsupport::TempDir empty;
    sim::SimScsiBus missing(empty.Path().string());
    EXPECT_NE(missing.Host().Error().find("no simulation description"), std::string::npos);
}

TEST(SimScsiBus, StateFileOfAnotherSizeIsAnErrorNotAResize) {
    SimFolder folder(kOneBox);
    // The five-byte state file has to be in place before the box first uses its flash, which would
    // otherwise find no file and start out erased.
    std::filesystem::create_directories(folder / "state/Gang");
    { std::ofstream(folder / "state/Gang/flash1.bin") << "short"; }
    auto bus = folder.Bus();
    // The box still lists and opens; the wrong size comes to light only when a command touches the
    // flash.
    auto device = OpenOnly(*bus);
    ASSERT_TRUE(device);
    const auto read = Read(*device, 0x30, 4);
    EXPECT_FALSE(read.result.requestOk);
    EXPECT_NE(read.result.errorText.find("holds 5 bytes"), std::string::npos) << read.result.errorText;
    // The failed read must leave the file as it was, so a state file that does not match its
    // description is not overwritten.
    EXPECT_EQ(ReadAll(folder / "state/Gang/flash1.bin"), "short");
}

TEST(SimScsiBus, OpensOnlyItsOwnBoxes) {
    SimFolder folder(kOneBox);
    auto bus = folder.Bus();
    // In turn: a path of another form, a box not described, a path without a generation, and a
    // generation that is not a number. The error has to name the path refused.
    for (const char* path : {"/dev/sg1", "sim:Other@0", "sim:Gang", "sim:Gang@x"}) {
        platform::ScsiDeviceInfo info;
        info.path = path;
        std::string error;
        EXPECT_FALSE(bus->Open(info, &error)) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

} // namespace
