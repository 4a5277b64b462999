// Every box the program opens over HID or libusb has its line in the udev rules file that gives
// the desktop user its node, the disk boxes theirs by their SCSI identity, and no line gives away
// other products of the vendor.
#include "Settings/QuadrixConstants.h"
#include "Links/CHidIO.h"
#include "Links/CK210ICPLink.h"
#include "Links/CKVD5WriterCmd.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

struct Opened {
    const char* subsystem;
    unsigned vendor;
    unsigned product;
};

// The vendor and product pairs the program opens, from the classes' own constants.
const Opened kOpened[] = {
    {"hidraw", CHidIO::kVendorId, CK210ICPLink::kProductId},
    {"hidraw", CHidIO::kVendorId, CKVD5WriterCmd::kProductId},
    {"usb", CKVD5WriterCmd::kVendorId, CKVD5WriterCmd::kProductId},
};

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

TEST(UdevRulesTest, EveryBoxTheProgramOpensHasItsLineAndNoOther) {
    const std::string rules = testsupport::ReadAll(std::string(FLASHPRESS_TEST_DATA_DIR) +
                                                   "/../../packaging/udev/70-flashpress.rules");
    ASSERT_FALSE(rules.empty());
    // The value of `key=="..."` in a line, or nothing.
    const auto value = [](const std::string& text, const std::string& key) -> std::string {
        const auto at = text.find(key + "==\"");
        if (at == std::string::npos) {
            return {};
        }
        const auto begin = at + key.size() + 3;
        return text.substr(begin, text.find('"', begin) - begin);
    };
    std::set<std::string> granted;
    std::istringstream lines(rules);
    std::string text;
    while (std::getline(lines, text)) {
        const std::string subsystem = value(text, "SUBSYSTEM");
        if (text.empty() || text[0] == '#' || (subsystem != "hidraw" && subsystem != "usb")) {
            continue;
        }
        EXPECT_NE(text.find("TAG+=\"uaccess\""), std::string::npos) << text;
        // hidraw nodes match on the USB parent (ATTRS), the USB device node on itself (ATTR). A line
        // without a product would open every device of the vendor.
        const std::string attribute = subsystem == "hidraw" ? "ATTRS" : "ATTR";
        EXPECT_FALSE(value(text, attribute + "{idProduct}").empty()) << text;
        granted.insert(subsystem + " " + value(text, attribute + "{idVendor}") + ":" +
                       value(text, attribute + "{idProduct}"));
    }
    std::set<std::string> wanted;
    for (const auto& opened : kOpened) {
        wanted.insert(std::string(opened.subsystem) + " " + Hex4(opened.vendor) + ":" + Hex4(opened.product));
    }
    EXPECT_EQ(granted, wanted);
    // The disk boxes keep their lines, for the boxes only.
    EXPECT_NE(rules.find(R"(SUBSYSTEM=="scsi_generic", ENV{FLASHPRESS_DISK_BOX}=="1", ATTRS{idVendor}=="0416", )"
                         R"(TAG+="uaccess")"),
              std::string::npos);
    EXPECT_NE(rules.find(R"(SUBSYSTEM=="block", ENV{FLASHPRESS_DISK_BOX}=="1", ATTRS{idVendor}=="0416", )"
                         R"(ENV{UDISKS_IGNORE}="1")"),
              std::string::npos);
    // Larger transfers too: another disk of the vendor keeps the kernel's setting.
    const auto at = rules.find("ATTR{max_sectors}=");
    ASSERT_NE(at, std::string::npos);
    const auto begin = rules.rfind('\n', at) + 1;
    const std::string sectorsLine = rules.substr(begin, rules.find('\n', at) - begin);
    EXPECT_NE(sectorsLine.find(R"(ENV{FLASHPRESS_DISK_BOX}=="1")"), std::string::npos) << sectorsLine;
}

// The mark the disk lines need goes on a SCSI device with a box's identity, the vendor text in any
// letter case as the program compares it, and on no other disk of the vendor.
TEST(UdevRulesTest, OnlyTheDiskBoxesIdentitiesAreMarked) {
    const std::string rules = testsupport::ReadAll(std::string(FLASHPRESS_TEST_DATA_DIR) +
                                                   "/../../packaging/udev/70-flashpress.rules");
    std::string mark;
    std::istringstream lines(rules);
    for (std::string text; std::getline(lines, text);) {
        if (text.find(R"(ENV{FLASHPRESS_DISK_BOX}="1")") != std::string::npos) {
            EXPECT_TRUE(mark.empty()) << "one marking line";
            mark = text;
        }
    }
    ASSERT_FALSE(mark.empty());
    const auto value = [&](const std::string& key) {
        const auto begin = mark.find(key + "==\"") + key.size() + 3;
        return mark.substr(begin, mark.find('"', begin) - begin);
    };
    // udev's matching: shell patterns, "|" between alternatives, trailing blanks ignored.
    const auto matches = [](const std::string& patterns, std::string text) {
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        std::istringstream alternatives(patterns);
        for (std::string pattern; std::getline(alternatives, pattern, '|');) {
            if (::fnmatch(pattern.c_str(), text.c_str(), 0) == 0) {
                return true;
            }
        }
        return false;
    };
    const std::string vendor = value("ATTRS{vendor}");
    const std::string model = value("ATTRS{model}");
    for (const std::string_view text : {kGangBoxVendor, kIceBoxVendor, std::string_view("VELTRANE")}) {
        EXPECT_TRUE(matches(vendor, std::string(text))) << text;
    }
    EXPECT_FALSE(matches(vendor, "Veltran"));
    EXPECT_FALSE(matches(vendor, "Generic"));
    // As the inquiry pads them: 16 characters.
    for (const std::string_view text : {kK210GangBoxProduct, kVoiceGangBoxProduct, kOtpGangBoxProduct,
                                        kM4GangBoxProduct, kIceBoxProduct}) {
        std::string padded(text);
        padded.resize(16, ' ');
        EXPECT_TRUE(matches(model, padded)) << text;
    }
    EXPECT_FALSE(matches(model, "USB Flash Disk  "));
    EXPECT_FALSE(matches(model, "K210            "));
}

} // namespace
