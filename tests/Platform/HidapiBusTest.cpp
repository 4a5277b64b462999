// The hidapi backend without a device: report lengths from fake sysfs trees, the report-id byte
// put back in front of an unnumbered input report, time-outs, short reports, a device that left,
// and a node that refuses to open naming the rules file.
#include "Platform/Hid/HidapiBus.h"
#include "Platform/Hid/HidReportDescriptor.h"
#include "Platform/Hid/HidapiDevice.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>

namespace {

using platform::HidapiCalls;
using platform::HidReportLengths;

// A vendor-defined page with one report of each kind, `count` bytes each, optionally numbered.
std::string Descriptor(int count, int reportId = 0) {
    // The bytes are HID short items, a prefix byte followed by its data. Size and count are stated
    // once, ahead of the loop, because HID keeps such global items in force for the main items
    // after them.
    std::string bytes = {char(0x06), char(0x00), char(0xFF), char(0x09), char(0x01), char(0xA1), char(0x01)};
    // Id 0 stands for an unnumbered report, so the id item is left out altogether.
    if (reportId != 0) {
        bytes += {char(0x85), char(reportId)};
    }
    // The count takes two data bytes, low byte first: 512 goes in as 0x00, 0x02. A count above
    // 65535 would not fit.
    bytes += {char(0x75), char(0x08), char(0x96), char(count & 0xFF), char(count >> 8)};
    // The usage is written again for each report, since a main item uses up the local items before
    // it.
    for (char main : {char(0x81), char(0x91), char(0xB1)}) {
        bytes += {char(0x09), char(0x01), main, char(0x02)};
    }
    bytes += char(0xC0);
    return bytes;
}

// Lengths are those of a buffer with byte 0 kept for the id, used or not: 64 unnumbered bytes give
// 65, while 63 bytes under id 2 give 64.
TEST(HidReportDescriptorTest, LengthsCountTheReportIdByte) {
    struct Case {
        std::string descriptor;
        uint32_t length;
        bool numbered;
    };
    const Case cases[] = {
        {Descriptor(64), 65, false}, {Descriptor(512), 513, false}, {Descriptor(63, 2), 64, true}};
    for (const auto& one : cases) {
        HidReportLengths lengths;
        std::string error;
        ASSERT_TRUE(platform::ParseHidReportLengths(
            std::span(reinterpret_cast<const uint8_t*>(one.descriptor.data()), one.descriptor.size()),
            lengths, error))
            << error;
        EXPECT_EQ(lengths.input, one.length);
        EXPECT_EQ(lengths.output, one.length);
        EXPECT_EQ(lengths.feature, one.length);
        EXPECT_EQ(lengths.numbered, one.numbered);
    }
    // Broken descriptors are refused with the reason, never read past.
    const std::vector<std::vector<uint8_t>> broken = {
        {0x75},                                                 // an item cut off
        {0xFE, 0x05, 0x00, 0x01},                               // a long item cut off
        {0xB4},                                                 // a pop with nothing pushed
        {0x75, 0x20, 0x97, 0xFF, 0xFF, 0xFF, 0x00, 0x81, 0x02}, // a report far too long
    };
    // Each case starts with a fresh error text, so a reason left by the case before cannot satisfy
    // the check. The last case asks for 0x00FFFFFF fields of 32 bits, close to 64 MiB.
    for (const auto& bytes : broken) {
        HidReportLengths lengths;
        std::string error;
        EXPECT_FALSE(platform::ParseHidReportLengths(bytes, lengths, error));
        EXPECT_FALSE(error.empty());
    }
}

// A scripted hidapi: two devices listed, reads answered from a queue.
struct FakeHidapi {
    hid_device_info second{};
    hid_device_info first{};
    // The list entries point into these two strings and the calls capture this object, so it must
    // stay in place and outlive any bus built from Calls().
    std::string firstPath = "/dev/hidraw0";
    std::string secondPath = "/dev/hidraw1";
    std::deque<std::pair<int, std::vector<uint8_t>>> reads; // result (and errno when negative), bytes
    int writeResult = 0;                                    // 0: all bytes
    int writeErrno = 0;
    bool refuseOpen = false;
    // The buffer size of each read, kept so that a test can see how much was asked of hidapi.
    std::vector<size_t> readLengths;
    // Its address serves as the open device's handle; none of the calls reads through it.
    int handle = 0;

    HidapiCalls Calls() {
        // The two entries form the linked list hidapi would return. The second entry's next
        // pointer stays null from its initialisation, which ends the list.
        first.path = firstPath.data();
        first.vendor_id = 0x0416;
        first.product_id = 0x5025;
        first.next = &second;
        second.path = secondPath.data();
        second.vendor_id = 0x0416;
        second.product_id = 0x8223;
        HidapiCalls calls;
        calls.init = [] { return 0; };
        // The vendor and product filter is ignored, so both devices are listed whatever is asked
        // for.
        calls.enumerate = [this](unsigned short, unsigned short) { return &first; };
        // Nothing to free: the entries are members, not heap memory.
        calls.freeEnumeration = [](hid_device_info*) {};
        calls.openPath = [this](const char*) {
            return refuseOpen ? nullptr : reinterpret_cast<hid_device*>(&handle);
        };
        calls.close = [](hid_device*) {};
        calls.write = [this](hid_device*, const unsigned char*, size_t length) {
            // Set on success as well, so the result alone must decide whether a write failed.
            errno = writeErrno;
            return writeResult != 0 ? writeResult : static_cast<int>(length);
        };
        calls.readTimeout = [this](hid_device*, unsigned char* data, size_t length, int) {
            readLengths.push_back(length);
            // An empty queue answers 0, which is how hidapi reports that the time ran out.
            if (reads.empty()) {
                return 0;
            }
            // The pair is copied out, so the bytes stay valid after the pop.
            auto [result, bytes] = reads.front();
            reads.pop_front();
            // A negative script entry carries the errno: -ENODEV sets errno to ENODEV and returns
            // -1, as a failing hidapi read would.
            if (result < 0) {
                errno = -result;
                return -1;
            }
            // The copy is bounded by the caller's buffer, but the scripted result is returned
            // unchanged.
            std::memcpy(data, bytes.data(), std::min(length, bytes.size()));
            return result;
        };
        calls.sendFeatureReport = [](hid_device*, const unsigned char*, size_t length) {
            return static_cast<int>(length);
        };
        calls.getFeatureReport = [](hid_device*, unsigned char* data, size_t length) {
            // Writes behind byte 0, so a test can tell whether the caller's buffer arrived
            // unshifted. The buffer needs at least two bytes.
            data[1] = 0x5A;
            return static_cast<int>(length);
        };
        calls.getInputReport = [](hid_device*, unsigned char*, size_t) { return -1; };
        // Without any text from hidapi, what the tests look for in an error has to come from the
        // backend.
        calls.error = [](hid_device*) { return std::string(); };
        return calls;
    }
};

class HidapiBusTest : public ::testing::Test {
protected:
    // The folder names match the last part of the fake's device paths, which is how a node finds
    // its descriptor. The second descriptor is a lone item prefix without its data, so parsing it
    // fails.
    HidapiBusTest() {
        sysfs.Write("class/hidraw/hidraw0/device/report_descriptor", Descriptor(512));
        sysfs.Write("class/hidraw/hidraw1/device/report_descriptor", std::string("\x75", 1));
    }
    testsupport::TempDir sysfs;
    FakeHidapi fake;
};

TEST_F(HidapiBusTest, ListsLengthsFromSysfsAndKeepsAnUnreadableDescriptorAsTheReason) {
    platform::HidapiBus bus(fake.Calls(), sysfs.Path().string());
    const auto devices = bus.Enumerate();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].path, "/dev/hidraw0");
    EXPECT_EQ(devices[0].productId, 0x5025);
    EXPECT_EQ(devices[0].inputReportLength, 513);
    EXPECT_EQ(devices[0].outputReportLength, 513);
    EXPECT_EQ(devices[0].featureReportLength, 513);
    EXPECT_EQ(devices[0].openError, 0);
    // The second device is still listed, with its error, rather than dropped from the list.
    EXPECT_NE(devices[1].openError, 0);
    EXPECT_NE(devices[1].errorText.find("report_descriptor"), std::string::npos);
    std::string error;
    // The fake would open this path, so the refusal comes from the error stored at enumeration,
    // and its text is handed on unchanged.
    EXPECT_EQ(bus.Open(devices[1], &error), nullptr);
    EXPECT_EQ(error, devices[1].errorText);
}

TEST_F(HidapiBusTest, ReadsPutTheIdByteBackAndTellTimeOutsShortReportsAndAGoneDevice) {
    platform::HidapiBus bus(fake.Calls(), sysfs.Path().string());
    const auto devices = bus.Enumerate();
    std::string error;
    auto device = bus.Open(devices[0], &error);
    ASSERT_TRUE(device) << error;
    // Filled with 0xEE so that the 0 expected in front is known to have been written by the read.
    std::vector<uint8_t> report(513, 0xEE);
    // hidraw hands the 512 data bytes without the id: they land behind a 0.
    fake.reads.push_back({512, std::vector<uint8_t>(512, 0x42)});
    auto result = device->Read(report, 1000);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.bytes, 513u);
    EXPECT_EQ(report[0], 0);
    EXPECT_EQ(report[1], 0x42);
    // One less than the 513-byte buffer: the id's place is held back from hidapi.
    EXPECT_EQ(fake.readLengths.back(), 512u);
    // A short report counts its id byte too.
    fake.reads.push_back({10, std::vector<uint8_t>(10, 1)});
    EXPECT_EQ(device->Read(report, 1000).bytes, 11u);
    // The queue is empty by now, so the fake answers 0 and the read must count as a time-out, not
    // as an empty report.
    result = device->Read(report, 1000);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.ok);
    fake.reads.push_back({-ENODEV, {}});
    result = device->Read(report, 1000);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.timedOut);
    // The errno has to survive until the result is filled in, and the text must name the node.
    EXPECT_EQ(result.systemError, ENODEV);
    EXPECT_NE(result.errorText.find("/dev/hidraw0"), std::string::npos);
    // Feature reports keep byte 0 as it is.
    result = device->GetFeature(report);
    // The fake returns the full 513 and its mark sits at index 1. Had the backend shifted the
    // buffer as it does for reads, both would be off by one.
    EXPECT_EQ(result.bytes, 513u);
    EXPECT_EQ(report[1], 0x5A);
    // A write the kernel gave up on is a time-out, not a refusal.
    fake.writeResult = -1;
    // Both writes return -1; errno alone separates the time-out from the failure.
    fake.writeErrno = ETIMEDOUT;
    EXPECT_TRUE(device->Write(report).timedOut);
    fake.writeErrno = EPIPE;
    EXPECT_FALSE(device->Write(report).timedOut);
}

TEST_F(HidapiBusTest, ARefusedNodeIsProbedAndNamesTheRulesFile) {
    fake.refuseOpen = true;
    platform::HidapiBus bus(fake.Calls(), sysfs.Path().string(), [](const std::string&, int) {
        errno = EACCES;
        return -1;
    });
    const auto devices = bus.Enumerate();
    std::string error;
    EXPECT_EQ(bus.Open(devices[0], &error), nullptr);
    EXPECT_NE(error.find("/dev/hidraw0"), std::string::npos);
    // This wording is the system's text for EACCES, so it shows that the probe's errno reached the
    // message.
    EXPECT_NE(error.find("Permission denied"), std::string::npos);
    EXPECT_NE(error.find("70-flashpress.rules"), std::string::npos);
}

} // namespace
