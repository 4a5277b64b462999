// Every box the program opens over HID (or libusb) has its line in the udev rules file that gives
// the desktop user its node, and no line gives away other products of the vendor.
#include "Links/CHidIO.h"
#include "Links/CK210ICPLink.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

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
        if (text.empty() || text[0] == '#' || value(text, "SUBSYSTEM") != "hidraw") {
            continue;
        }
        EXPECT_NE(text.find("TAG+=\"uaccess\""), std::string::npos) << text;
        // A hidraw line without a product would open every HID device of the vendor.
        EXPECT_FALSE(value(text, "ATTRS{idProduct}").empty()) << text;
        granted.insert("hidraw " + value(text, "ATTRS{idVendor}") + ":" + value(text, "ATTRS{idProduct}"));
    }
    std::set<std::string> wanted;
    for (const auto& opened : kOpened) {
        wanted.insert(std::string(opened.subsystem) + " " + Hex4(opened.vendor) + ":" + Hex4(opened.product));
    }
    EXPECT_EQ(granted, wanted);
    // The disk boxes keep their lines.
    EXPECT_NE(rules.find(R"(SUBSYSTEM=="scsi_generic", ATTRS{idVendor}=="0416", TAG+="uaccess")"),
              std::string::npos);
    EXPECT_NE(rules.find(R"(ENV{UDISKS_IGNORE}="1")"), std::string::npos);
}

} // namespace
