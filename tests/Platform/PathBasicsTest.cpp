/*
 * Checks that backslashes turn into slashes and that a path counts as rooted only when it starts
 * with either separator, so "C:/a" does not.
 */
#include "Platform/PathBasics.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(PathBasics, BackslashesBecomeSlashesAndOnlyASeparatorRoots) {
    EXPECT_EQ(ToSlashPath("Diag\\mUsbIce.ini"), "Diag/mUsbIce.ini");
    EXPECT_EQ(ToSlashPath("\\opt\\f/x"), "/opt/f/x");
    const std::pair<const char*, bool> rooted[] = {
        {"/a", true}, {"\\a", true}, {"a/b", false}, {"C:/a", false}, {"", false}, {"./a", false},
    };
    for (const auto& [path, expected] : rooted) {
        EXPECT_EQ(IsRootedPath(path), expected) << path;
    }
}
