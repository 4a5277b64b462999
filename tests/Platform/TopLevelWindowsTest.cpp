#include "Platform/TopLevelWindows.h"

#include "HelperProcess.h"
#include "ScopedEnvironment.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace platform;

class TopLevelWindowsTest : public ::testing::Test {
protected:
    TopLevelWindowsTest() { m_env.Set("FLASHPRESS_RUNTIME_DIR", m_dir / "run"); }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnvironment m_env;
};

TEST_F(TopLevelWindowsTest, AWindowIsListedWhileItIsOpenWithItsCurrentTitle) {
    {
        TopLevelWindowRegistration window("Flashpress - gang writer");
        ASSERT_TRUE(window.Registered());
        auto windows = EnumerateTopLevelWindows(::getpid());
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].process, ::getpid());
        EXPECT_EQ(windows[0].title, "Flashpress - gang writer");

        ASSERT_TRUE(window.SetTitle("Flashpress - ICP writer"));
        windows = EnumerateTopLevelWindows(::getpid());
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].title, "Flashpress - ICP writer");
        EXPECT_TRUE(EnumerateTopLevelWindows(::getpid() + 100000).empty());
    }
    EXPECT_TRUE(EnumerateTopLevelWindows(::getpid()).empty());
}

TEST_F(TopLevelWindowsTest, WindowsOfProcessesThatAreGoneAreNotListed) {
    pid_t gone = 0;
    {
        testsupport::HelperProcess other({"window", "UI_Test", "Left behind"});
        ASSERT_EQ(other.ReadLine(), std::optional<std::string>("first"));
        gone = other.Pid();
        const auto windows = EnumerateTopLevelWindows();
        EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [&](const TopLevelWindow& w) {
            return w.process == gone && w.title == "Left behind";
        }));
        other.Kill(SIGKILL); // no chance to remove its registration
        other.Wait();
    }
    EXPECT_TRUE(EnumerateTopLevelWindows(gone).empty());
    EXPECT_TRUE(EnumerateTopLevelWindows().empty());
}

TEST_F(TopLevelWindowsTest, ProcessesAreFoundByTheirExecutablesFileNameWithoutRegardToCase) {
    std::vector<pid_t> processes;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    std::string upper = self;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    ASSERT_TRUE(FindProcessesByFileName(upper, processes));
    EXPECT_NE(std::find(processes.begin(), processes.end(), ::getpid()), processes.end());
    ASSERT_TRUE(FindProcessesByFileName("no-such-program-name", processes));
    EXPECT_TRUE(processes.empty());
}

} // namespace
