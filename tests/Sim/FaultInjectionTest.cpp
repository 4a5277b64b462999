// Faults injected by the description, each kind once through the disk bus with the RAM-disk
// model, then which receipts a rule picks.
#include "Sim/CommandLog.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace simtest;
using sim::CommandLog;

namespace {

// The fault text is appended under [Box], after the section's own keys, so it has to consist of
// whole Key=value lines, each with its newline. Firmware 0A 0B shows up as bytes 2 and 3 of the
// 0x22 reply, which the cases below rely on.
std::string Description(const std::string& faults) {
    return "[Box]\nKind=testdisk\nFirmware=0A 0B\nFlash1Size=4K\n" + faults;
}

// Reads the flash back with a real 0x30 command on the same handle. That command is logged and
// counted like any other, so the checks that use it go with rules on 32, which leave it alone.
std::vector<uint8_t> FlashBytes(platform::IScsiDevice& device, uint32_t address, size_t length) {
    return Read(device, 0x30, length, address).data;
}

// Each case gets a folder of its own with a single rule, so occurrence counts, flash and log start
// fresh. The case sends one command and then checks what the host saw and, for the writes, mostly
// what reached the flash.
TEST(FaultInjection, EachKindDoesWhatItSays) {
    struct Case {
        const char* name; // starts with the kind
        const char* rule;
        // What to send and what the host must see.
        std::function<Sent(platform::IScsiDevice&)> send;
        // Takes the device as well as the result, because some effects show only in a further
        // command: the flash contents, or a handle that stays dead.
        std::function<void(const Sent&, platform::IScsiDevice&)> check;
    };
    // Programmed over blank flash these bytes are stored as they are, and none of them is 0xFF, so
    // a 0xFF read back means that byte never reached the box.
    const std::vector<uint8_t> pattern = {0x11, 0x22, 0x33, 0x44};
    const Case cases[] = {
        {"fail", "32 fail", [&](auto& d) { return Write(d, 0x32, pattern, 0x10); },
         [](const Sent& sent, auto& d) {
             // The request itself fails here, unlike busy or zero, and the error text quotes the
             // rule so that a log reader can tell an injected fault from a real one.
             EXPECT_FALSE(sent.result.requestOk);
             EXPECT_EQ(sent.result.systemError, EIO);
             EXPECT_NE(sent.result.errorText.find("32 fail"), std::string::npos) << sent.result.errorText;
             EXPECT_EQ(FlashBytes(d, 0x10, 4), std::vector<uint8_t>(4, 0xFF)); // the box never saw it
         }},
        {"zero", "32 zero", [&](auto& d) { return Write(d, 0x32, pattern, 0x10); },
         [](const Sent& sent, auto& d) {
             // The request counts as successful although nothing moved, so a caller that looks at
             // requestOk alone would take the write for done.
             EXPECT_TRUE(sent.result.requestOk);
             EXPECT_EQ(sent.result.bytesMoved, 0u);
             EXPECT_EQ(FlashBytes(d, 0x10, 4), std::vector<uint8_t>(4, 0xFF));
         }},
        {"short out", "32 short 2", [&](auto& d) { return Write(d, 0x32, pattern, 0x10); },
         [](const Sent& sent, auto& d) {
             EXPECT_TRUE(sent.result.requestOk);
             EXPECT_EQ(sent.result.bytesMoved, 2u);
             // Two of the four bytes were taken, and exactly those two are programmed; the other
             // two stay blank.
             EXPECT_EQ(FlashBytes(d, 0x10, 4), (std::vector<uint8_t>{0x11, 0x22, 0xFF, 0xFF}));
         }},
        {"short in", "22 short 3", [](auto& d) { return Read(d, 0x22, 16); },
         [](const Sent& sent, auto&) {
             EXPECT_TRUE(sent.result.requestOk);
             EXPECT_EQ(sent.result.bytesMoved, 3u);
             // Three bytes of the reply arrive: 0x06, the echoed 0x22 and the first firmware byte
             // 0x0A. The second one, 0x0B, is cut off and the rest of the 16-byte buffer stays
             // zero.
             EXPECT_EQ(sent.data,
                       (std::vector<uint8_t>{0x06, 0x22, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
         }},
        {"long", "22 long 4", [](auto& d) { return Read(d, 0x22, 16); },
         [](const Sent& sent, auto&) {
             EXPECT_TRUE(sent.result.requestOk);
             // The count is the 16 bytes asked for plus the rule's 4, so it exceeds the buffer.
             // Without a status in the rule the command ends with 0x02; the next case gives 0x08
             // itself.
             EXPECT_EQ(sent.result.bytesMoved, 20u);
             EXPECT_EQ(sent.result.scsiStatus, 0x02);
             EXPECT_EQ(sent.data[3], 0x0B); // the reply itself is there
         }},
        {"long with status", "22 long 1 0x08", [](auto& d) { return Read(d, 0x22, 16); },
         [](const Sent& sent, auto&) {
             EXPECT_EQ(sent.result.bytesMoved, 17u);
             EXPECT_EQ(sent.result.scsiStatus, 0x08);
         }},
        {"byte", "22 byte 1 0x23", [](auto& d) { return Read(d, 0x22, 16); },
         [](const Sent& sent, auto&) {
             // Only the byte at offset 1 is replaced, 0x22 by 0x23; status, length and the
             // neighbouring bytes give no hint, so a host notices it only by comparing the echoed
             // code.
             EXPECT_TRUE(sent.result.requestOk);
             EXPECT_EQ(sent.result.bytesMoved, 16u);
             EXPECT_EQ(sent.data[0], 0x06);
             EXPECT_EQ(sent.data[1], 0x23);
             EXPECT_EQ(sent.data[2], 0x0A);
         }},
        {"busy", "32 busy", [&](auto& d) { return Write(d, 0x32, pattern, 0x10); },
         [](const Sent& sent, auto& d) {
             EXPECT_TRUE(sent.result.requestOk);
             EXPECT_EQ(sent.result.scsiStatus, 0x08);
             EXPECT_EQ(sent.result.bytesMoved, 0u);
             EXPECT_EQ(FlashBytes(d, 0x10, 4), std::vector<uint8_t>(4, 0xFF));
         }},
        {"unplug", "32 unplug", [&](auto& d) { return Write(d, 0x32, pattern, 0x10); },
         [](const Sent& sent, auto& d) {
             EXPECT_FALSE(sent.result.requestOk);
             EXPECT_EQ(sent.result.systemError, ENODEV);
             // The rule names 32, yet an identity command fails too: the box is gone for this
             // handle, not just for the command that set the fault off.
             EXPECT_EQ(Read(d, 0x22, 16).result.systemError, ENODEV);
         }},
        {"model", "30 model invert", [](auto& d) { return Read(d, 0x30, 2, 0); },
         [](const Sent& sent, auto&) {
             EXPECT_TRUE(sent.result.requestOk);
             // Blank flash would read FF FF; the model's own invert fault turns that into 00 00.
             EXPECT_EQ(sent.data, (std::vector<uint8_t>{0x00, 0x00}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimFolder folder(Description(std::string("Fault=") + c.rule + "\n"));
        auto bus = folder.Bus();
        auto device = OpenOnly(*bus);
        ASSERT_TRUE(device);
        const Sent sent = c.send(*device);
        c.check(sent, *device);
        const auto logged = CommandLog::Read(folder.Path());
        ASSERT_FALSE(logged.empty());
        const std::string name = c.name; // its first word is the kind the log names
        // The check may have sent more commands, so the faulted one is the first entry. "short
        // out" is cut to "short"; a name without a space is kept whole, because find then returns
        // npos.
        EXPECT_EQ(logged[0].fault, name.substr(0, name.find(' ')));
    }
}

// The second 0x22 unplugs the box for one enumeration: the explicit Enumerate uses that up and
// finds nothing, and the next open finds the box again. The identity command after that is the
// third 0x22, so "#2" does not hit it.
TEST(FaultInjection, UnplugWithACountComesBackAfterThatManyEnumerations) {
    SimFolder folder(Description("Fault=22#2 unplug 1\n"));
    auto bus = folder.Bus();
    auto device = OpenOnly(*bus);
    ASSERT_TRUE(device);
    EXPECT_TRUE(Read(*device, 0x22, 16).result.requestOk);
    EXPECT_EQ(Read(*device, 0x22, 16).result.systemError, ENODEV);
    EXPECT_TRUE(bus->Enumerate().empty());
    auto again = OpenOnly(*bus);
    ASSERT_TRUE(again);
    EXPECT_TRUE(Read(*again, 0x22, 16).result.requestOk);
}

// Which receipts each rule picks, as the statuses of a run of identity commands (8: busy).
TEST(FaultInjection, OccurrencesAreCountedPerCommandCode) {
    struct Case {
        const char* faults;
        std::vector<int> statuses; // of six 0x22 commands, with a 0x30 between the third and fourth
    };
    // In the last row both rules match the second 0x22 and the first one gives 8; the third 0x22
    // matches only Fault2, whose long reply ends with 2. The row with a rule on 30 stays all zero
    // because the status of the 0x30 is not recorded.
    const Case cases[] = {
        {"Fault=22#2 busy\n", {0, 8, 0, 0, 0, 0}},
        {"Fault=22#2-3 busy\n", {0, 8, 8, 0, 0, 0}},
        {"Fault=22#5+ busy\n", {0, 0, 0, 0, 8, 8}},
        {"Fault=22 busy\n", {8, 8, 8, 8, 8, 8}},
        {"Fault=30 busy\n", {0, 0, 0, 0, 0, 0}},
        // "*" counts every command: the fourth command in all is the 0x30 in between.
        {"Fault=*#5 busy\n", {0, 0, 0, 8, 0, 0}},
        // The first rule that matches wins.
        {"Fault1=22#2 busy\nFault2=22#2-3 long 1\n", {0, 8, 2, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        SimFolder folder(Description(c.faults));
        auto bus = folder.Bus();
        auto device = OpenOnly(*bus);
        ASSERT_TRUE(device);
        std::vector<int> statuses;
        for (int i = 0; i < 6; ++i) {
            if (i == 3) {
                // Sent before the fourth 0x22, so it is command four in all and that 0x22 is
                // command five, which "*#5" hits. Rules on 22 do not count it: "22#5+" still
                // starts at the fifth identity command, i == 4.
                Read(*device, 0x30, 1);
            }
            statuses.push_back(Read(*device, 0x22, 16).result.scsiStatus);
        }
        EXPECT_EQ(statuses, c.statuses);
    }
}

// Two buses over one folder stand for two hosts. The first host sends occurrence one, the second
// host occurrence two and gets the busy, and the first host's next command is already the third.
TEST(FaultInjection, CountsLiveInTheStateSoEveryHostSharesThem) {
    SimFolder folder(Description("Fault=22#2 busy\n"));
    auto first = folder.Bus();
    auto second = folder.Bus();
    auto one = OpenOnly(*first);
    auto other = OpenOnly(*second);
    ASSERT_TRUE(one && other);
    EXPECT_EQ(Read(*one, 0x22, 16).result.scsiStatus, 0);
    EXPECT_EQ(Read(*other, 0x22, 16).result.scsiStatus, 8);
    EXPECT_EQ(Read(*one, 0x22, 16).result.scsiStatus, 0);
    const auto status = first->Host().Find("Box")->Status();
    ASSERT_TRUE(status);
    // Three commands were sent through two buses, and the one answered with busy counts as
    // received too.
    EXPECT_EQ(status->received, 3u);
}

} // namespace
