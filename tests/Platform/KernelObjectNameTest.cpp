/*
 * Checks how a kernel object's name is turned into a file name. One function drops a leading
 * session prefix, matched by exact case, and the other percent-escapes what a file name should not
 * carry. The tables pair each input with its exact result.
 */
#include "Platform/KernelObjectName.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace platform;

TEST(KernelObjectName, SessionPrefixesDropOnceAndOnlyAtTheStart) {
    struct Case {
        std::string name, bare;
    };
    const std::vector<Case> cases = {
        {"Global\\FlashpressSharedMemory", "FlashpressSharedMemory"},
        {"Local\\K210TessaronICE", "K210TessaronICE"},
        {"UI_Flashpress_Mode_3", "UI_Flashpress_Mode_3"},
        {"Global\\Local\\X", "Local\\X"},
        {"global\\X", "global\\X"},
        {"X\\Global\\", "X\\Global\\"},
        {"Global\\", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripKernelNamespace(c.name), c.bare) << c.name;
    }
}

// The percent sign is escaped too, which keeps names apart: "a/b" gives "a%2Fb", so a literal
// "a%2Fb" must become "a%252Fb". A leading dot is escaped so that "." and ".." cannot name a
// folder.
TEST(KernelObjectName, EscapingKeepsSafeNamesAndNeverMergesTwoNames) {
    struct Case {
        std::string name, file;
    };
    const std::vector<Case> cases = {
        {"UI_Flashpress_Mode_3", "UI_Flashpress_Mode_3"},
        {"K210TessaronICE", "K210TessaronICE"},
        {"a.b-c", "a.b-c"},
        {"a/b", "a%2Fb"},
        {"a%2Fb", "a%252Fb"},
        {"Local\\x", "Local%5Cx"},
        {"sp ace", "sp%20ace"},
        {".", "%2E"},
        {"..", "%2E."},
        {".hidden", "%2Ehidden"},
        {std::string("nul\0byte", 8), "nul%00byte"},
        {"\xC3\xA9", "%C3%A9"},
    };
    std::set<std::string> files;
    for (const auto& c : cases) {
        const std::string file = EscapeKernelObjectName(c.name);
        EXPECT_EQ(file, c.file) << c.name;
        EXPECT_EQ(file.find('/'), std::string::npos);
        files.insert(file);
    }
    // A set drops duplicates, so a smaller size means a collision.
    EXPECT_EQ(files.size(), cases.size()) << "two names share a file";
}
