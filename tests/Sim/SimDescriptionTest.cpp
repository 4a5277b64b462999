// Reading the simulation description: the value forms, fault rules and box keys, and the
// refusal of anything malformed with a reason that names where.
#include "Sim/SimDescription.h"
#include "Sim/FaultRule.h"
#include "Sim/SimValueText.h"

#include <gtest/gtest.h>

using namespace sim;

namespace {

// The small value parsers are tried first, then a single fault rule, then a whole description,
// whose keys take values of these same forms. Each parser returns success and writes through its
// second argument, so every loop checks both.
TEST(SimValueText, SizesNumbersBytesAndFlags) {
    const std::pair<const char*, uint64_t> sizes[] = {
        {"4096", 4096}, {"0x80000", 0x80000}, {"512K", 512 * 1024}, {"16m", 16u << 20}, {"0", 0}};
    for (const auto& [text, expected] : sizes) {
        // Starts at a value that no row expects, so even the "0" row shows that the parser wrote
        // its result.
        uint64_t value = 1;
        EXPECT_TRUE(ParseSize(text, value)) << text;
        EXPECT_EQ(value, expected) << text;
    }
    // The long number is 2^64-1, so its K suffix would overflow 64 bits; it must be refused, not
    // wrapped to a smaller size. A prefix or suffix without digits is no number either.
    for (const char* bad : {"", "K", "-1", "1.5M", "12 K", "0x", "16G", "18446744073709551615K", "0x1g"}) {
        // A refused text must leave the caller's value as it was, hence the 7 checked again below.
        uint64_t value = 7;
        EXPECT_FALSE(ParseSize(bad, value)) << bad;
        EXPECT_EQ(value, 7u) << bad;
    }

    // With a separator (dot, space or colon) a byte may have one digit, so "1:a:FF" is 01 0A FF;
    // without one the digits are taken in pairs. Empty text is a valid list of no bytes.
    const std::pair<const char*, std::vector<uint8_t>> bytes[] = {{"01.02.03.04", {1, 2, 3, 4}},
                                                                  {"EF 40 16", {0xEF, 0x40, 0x16}},
                                                                  {"ef4016", {0xEF, 0x40, 0x16}},
                                                                  {"1:a:FF", {1, 0xA, 0xFF}},
                                                                  {"", {}},
                                                                  {" 7 ", {7}}};
    for (const auto& [text, expected] : bytes) {
        std::vector<uint8_t> value;
        EXPECT_TRUE(ParseHexBytes(text, value)) << text;
        EXPECT_EQ(value, expected) << text;
    }
    // Here "EF4" leaves half a byte over and "1.234" has a group too long for one byte. Unlike
    // sizes, byte lists take no 0x prefix.
    for (const char* bad : {"EF4", "1.234", "G0", "01,02", "0x12"}) {
        std::vector<uint8_t> value;
        EXPECT_FALSE(ParseHexBytes(bad, value)) << bad;
    }

    // The flag starts as the opposite of what is expected, here and in the loop below, so a parser
    // that returned true without writing would fail.
    for (const char* yes : {"1", "Yes", "TRUE", "on"}) {
        bool value = false;
        EXPECT_TRUE(ParseFlag(yes, value) && value) << yes;
    }
    for (const char* no : {"0", "no", "False", "OFF"}) {
        bool value = true;
        EXPECT_TRUE(ParseFlag(no, value) && !value) << no;
    }
    bool value = false;
    EXPECT_FALSE(ParseFlag("2", value));
    EXPECT_EQ(HexBytes(std::vector<uint8_t>{0x06, 0xA0, 0x0F}), "06 A0 0F");
}

TEST(FaultRule, ReadsEveryForm) {
    std::string error;
    // The command is hex even without a prefix: "32" means 0x32, not decimal 32. Without a # part
    // the rule covers every occurrence from the first on.
    const auto every = FaultRule::Parse("32 fail", error);
    ASSERT_TRUE(every) << error;
    EXPECT_EQ(every->command, 0x32);
    EXPECT_EQ(every->first, 1u);
    EXPECT_EQ(every->last, FaultRule::kNoEnd);
    EXPECT_EQ(every->kind, FaultKind::Fail);

    // Spaces and tabs around and between the words don't matter. Both ends of #2-4 belong to the
    // range, and 16K becomes 16384.
    const auto ranged = FaultRule::Parse("  0x3A#2-4\tlong 16K 0x08 ", error);
    ASSERT_TRUE(ranged) << error;
    EXPECT_EQ(ranged->command, 0x3A);
    EXPECT_EQ(ranged->first, 2u);
    EXPECT_EQ(ranged->last, 4u);
    EXPECT_EQ(ranged->kind, FaultKind::Long);
    EXPECT_EQ(ranged->amount, 16u * 1024);
    EXPECT_EQ(ranged->value, 0x08);

    // A star leaves the command unset, which makes Names() accept any byte; #3+ has a start but no
    // end. 255 is the largest value a byte rule takes.
    const auto any = FaultRule::Parse("*#3+ BYTE 1 255", error);
    ASSERT_TRUE(any) << error;
    EXPECT_FALSE(any->command);
    EXPECT_EQ(any->first, 3u);
    EXPECT_EQ(any->last, FaultRule::kNoEnd);
    EXPECT_EQ(any->amount, 1u);
    EXPECT_EQ(any->value, 255);
    EXPECT_TRUE(any->Names(0x99));

    // A lone number is a range of one, so the occurrences on either side, 6 and 8, must not match.
    const auto once = FaultRule::Parse("22#7 unplug 2", error);
    ASSERT_TRUE(once) << error;
    EXPECT_TRUE(once->Applies(7));
    EXPECT_FALSE(once->Applies(6));
    EXPECT_FALSE(once->Applies(8));
    EXPECT_EQ(once->amount, 2u);
    // The last argument of long and hold may be left out, and a default then stands in for it.
    EXPECT_EQ(FaultRule::Parse("22 long 1", error)->value, FaultRule::kDefaultLongStatus);
    EXPECT_EQ(FaultRule::Parse("22 model stuck", error)->word, "stuck");
    EXPECT_EQ(FaultRule::Parse("32#1 hold", error)->amount, FaultRule::kDefaultHoldMs);
    EXPECT_EQ(FaultRule::Parse("32#1 hold 250", error)->amount, 250u);
}

TEST(FaultRule, RefusesMalformedRules) {
    // Commands and byte values must fit in one byte (132 is hex here, and 256 and 0x100 are one
    // too many), occurrences count from 1, and a range may not run backwards. Missing, surplus and
    // zero arguments are refused too.
    const char* bad[] = {
        "",
        "32",
        "fail",
        "132 fail",
        "3G fail",
        "32#0 fail",
        "32#3-2 fail",
        "32#x fail",
        "32#-1 fail",
        "32# fail",
        "32 explode",
        "32 fail 1",
        "32 short",
        "32 short x",
        "32 long 0",
        "32 long 1 256",
        "32 byte 1",
        "32 byte 1 0x100",
        "32 unplug x",
        "32 model",
        "32 hold 0",
        "32 hold x",
        "32 hold 1 2",
        "32#1+2 fail",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(FaultRule::Parse(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// Flash2 is given before Flash1 to show the sorting, and section, key and face names vary in case
// to show that it is ignored.
TEST(SimDescription, ReadsBoxesWithTheirKeysAndDefaults) {
    SimDescription description;
    std::string error;
    ASSERT_TRUE(SimDescription::Parse(R"(; a test rig
[simulation]
KeepPauses=yes
[K210]
Kind=gangbox
Faces=disk, hid,BULK
Vendor="Veltrane"
Product=K210 Gang Writer
Firmware=01.02.03.04
Flash2Id=C2 20
Flash2Size=512K
Flash1Id=EF.40
Flash1Size=16M
MaxTransfer=0x10000
Usb=0
Removable=0
CdRom=1
Present=off
Fault1=32#3 unplug
FaultBusy=22 busy
Profile=K210
[Second]
Kind=testdisk
)",
                                      description, error))
        << error;
    EXPECT_TRUE(description.keepPauses);
    ASSERT_EQ(description.boxes.size(), 2u);
    const auto& box = description.boxes[0];
    EXPECT_EQ(box.id, "K210");
    EXPECT_EQ(box.kind, "gangbox");
    EXPECT_TRUE(box.HasFace(Face::Disk) && box.HasFace(Face::Hid) && box.HasFace(Face::Bulk));
    EXPECT_EQ(box.vendor, "Veltrane");
    EXPECT_EQ(box.product, "K210 Gang Writer");
    EXPECT_EQ(box.firmware, (std::vector<uint8_t>{1, 2, 3, 4}));
    ASSERT_EQ(box.flashes.size(), 2u);
    EXPECT_EQ(box.flashes[0].index, 1); // sorted by number
    // Flash() looks up by the number in the key, not by position, and gives null for a number the
    // box lacks.
    EXPECT_EQ(box.Flash(1)->id, (std::vector<uint8_t>{0xEF, 0x40}));
    EXPECT_EQ(box.Flash(1)->size, 16u << 20);
    EXPECT_EQ(box.Flash(2)->size, 512u * 1024);
    EXPECT_EQ(box.Flash(3), nullptr);
    EXPECT_EQ(box.maxTransfer, 0x10000u);
    EXPECT_FALSE(box.onUsb);
    EXPECT_FALSE(box.removable);
    EXPECT_TRUE(box.cdrom);
    EXPECT_FALSE(box.present);
    // Any ending after "Fault" makes a rule, not just a number, and here the rules keep the order
    // of the text.
    ASSERT_EQ(box.faults.size(), 2u);
    EXPECT_EQ(box.faults[0].kind, FaultKind::Unplug);
    EXPECT_EQ(box.faults[1].kind, FaultKind::Busy);
    EXPECT_EQ(box.Key("profile"), "K210");
    EXPECT_FALSE(box.Key("Missing"));

    // Only Kind was given for this box, so everything else checked here is a default.
    const auto& plain = description.boxes[1];
    EXPECT_EQ(plain.faces, std::vector<Face>{Face::Disk});
    EXPECT_TRUE(plain.onUsb && plain.removable && plain.present);
    EXPECT_FALSE(plain.cdrom);
    EXPECT_EQ(plain.maxTransfer, BoxDescription::kDefaultMaxTransfer);
    EXPECT_TRUE(plain.flashes.empty() && plain.faults.empty() && plain.firmware.empty());

    // Parsing into the description filled above must clear it: keepPauses was true and two boxes
    // were present. Empty text is valid and describes no boxes.
    ASSERT_TRUE(SimDescription::Parse("", description, error));
    EXPECT_FALSE(description.keepPauses);
    EXPECT_EQ(description.stateWait, sim::BoxState::kDefaultWait);
    ASSERT_TRUE(SimDescription::Parse("[Simulation]\nStateWait=250\n", description, error)) << error;
    EXPECT_EQ(description.stateWait, std::chrono::milliseconds(250));
    EXPECT_TRUE(description.boxes.empty());
}

TEST(SimDescription, RefusesBadValuesNamingSectionAndKey) {
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"[Simulation]\nKeepPauses=maybe\n", "KeepPauses"},
        {"[Simulation]\nStateWait=0\n", "StateWait"},
        {"[Simulation]\nStateWait=soon\n", "StateWait"},
        {"[A]\nFaces=disk\n", "[A] has no Kind"},
        {"[A]\nKind=\n", "[A] has no Kind"},
        {"[../up]\nKind=x\n", "[../up]"},
        {"[.hidden]\nKind=x\n", "[.hidden]"},
        {"[A]\nKind=x\nFaces=disk,floppy\n", "[A] Faces"},
        {"[A]\nKind=x\nFaces=disk,\n", "[A] Faces"},
        {"[A]\nKind=x\nFirmware=1.2.345\n", "[A] Firmware"},
        {"[A]\nKind=x\nFlash1Size=4G\n", "[A] Flash1Size"},
        {"[A]\nKind=x\nFlash1Id=EF\n", "[A] Flash1 has no size"},
        {"[A]\nKind=x\nMaxTransfer=8192M\n", "[A] MaxTransfer"},
        {"[A]\nKind=x\nUsb=2\n", "[A] Usb"},
        {"[A]\nKind=x\nFault7=32 sometimes\n", "[A] Fault7"},
        // Not a description at all: no folder without boxes either.
        {"garbage\n", "line 1 (\"garbage\") is no section, key or comment"},
        {"; boxes\n\n[A]\nKind=x\n\x01\xFFPK\n", "line 5 (\"??PK\") is no section, key or comment"},
    };
    for (const auto& c : cases) {
        SimDescription description;
        // Set beforehand to show that a failed parse resets the description. No box survives
        // either, even when its section was read before the bad line.
        description.keepPauses = true;
        std::string error;
        EXPECT_FALSE(SimDescription::Parse(c.text, description, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
        EXPECT_TRUE(description.boxes.empty());
        EXPECT_FALSE(description.keepPauses);
    }
}

} // namespace
