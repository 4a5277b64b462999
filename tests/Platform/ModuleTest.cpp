/*
 * Tests Linux counterparts of several Windows calls: module paths, string resources, debug output
 * and waits. Debug output and the waits go through hooks held outside the tests, so a test that
 * installs one puts the earlier state back before its local variables go away.
 */
#include "Platform/DebugOutput.h"
#include "Platform/ModuleHandle.h"
#include "Platform/StringTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace platform;

TEST(ModuleHandle, NullAndThisModuleBothNameTheTestExecutable) {
    const std::string exe = std::filesystem::canonical("/proc/self/exe").string();
    EXPECT_EQ(ModuleFilePath(nullptr), exe);
    EXPECT_EQ(ModuleFilePath(ThisModule()), exe);
    char buffer[8];
    // Eight bytes hold seven characters and the closing NUL, so the count returned is 7, without
    // the NUL.
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), 7u); // cut and terminated
    EXPECT_EQ(std::string(buffer), exe.substr(0, 7));
}

TEST(StringTable, LoadsOnlyThroughThisModulesHandle) {
    static const StringResource text(0x7F01, "Chip Parser Failed!!!");
    char buffer[64] = "unchanged";

    EXPECT_EQ(LoadStringA(nullptr, 0x7F01, buffer, sizeof buffer), 0) << "unset handle";
    EXPECT_STREQ(buffer, "");

    EXPECT_EQ(LoadStringA(ThisModule(), 0x7F01, buffer, sizeof buffer), 21);
    EXPECT_STREQ(buffer, "Chip Parser Failed!!!");

    // A size of 5 leaves room for four characters and the NUL: "Chip" is stored and 4 returned.
    EXPECT_EQ(LoadStringA(ThisModule(), 0x7F01, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Chip");

    EXPECT_EQ(LoadStringA(ThisModule(), 0x7F02, buffer, sizeof buffer), 0) << "missing id";
    EXPECT_STREQ(buffer, "");
}

TEST(DebugOutput, SilentUntilAHookIsInstalled) {
    OutputDebugStringA("nobody hears this");
    std::vector<std::string> seen;
    SetDebugOutputHook([&](std::string_view text) { seen.emplace_back(text); });
    OutputDebugStringA("heard");
    // A null text must not reach the hook, or seen would hold a second entry.
    OutputDebugStringA(nullptr);
    SetDebugOutputHook({});
    OutputDebugStringA("silent again");
    EXPECT_EQ(seen, std::vector<std::string>{"heard"});
}

#include "Platform/Sleep.h"

TEST(Sleep, EachKindGoesThroughItsOwnHook) {
    std::vector<std::string> waits;
    const auto previousPause =
        platform::SetProtocolPauseHook([&](DWORD ms) { waits.push_back("pause " + std::to_string(ms)); });
    const auto previousWait =
        platform::SetProgramWaitHook([&](DWORD ms) { waits.push_back("wait " + std::to_string(ms)); });
    platform::ProtocolPause(200);
    platform::ProgramWait(100);
    platform::ProtocolPause(10);
    // Both hooks capture waits by reference, so they must be replaced before it is destroyed.
    platform::SetProtocolPauseHook(previousPause);
    platform::SetProgramWaitHook(previousWait);
    EXPECT_EQ(waits, (std::vector<std::string>{"pause 200", "wait 100", "pause 10"}));
}
