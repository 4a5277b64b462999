/*
 * Checks the registry through which processes announce their windows, find those of others and
 * send them requests to close or come to the front. A registration lists its window while it
 * lives; a window that also takes requests has a channel, and SendWindowRequest uses it to ask and
 * to wait for the answer. Helper processes play the other program, and the lines they print tell
 * the tests when a window is ready and what it did with a request.
 */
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
    // With the registry in a folder of its own, the listing without a process filter can be
    // expected to be empty once the windows of the case are gone.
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

        // A new title replaces the old entry: the count stays at 1.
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
        // Copied out because the helper object ends with this block, while the pid is still needed
        // for the listing after it.
        gone = other.Pid();
        const auto windows = EnumerateTopLevelWindows();
        EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [&](const TopLevelWindow& w) {
            return w.process == gone && w.title == "Left behind";
        }));
        other.Kill(SIGKILL); // no chance to remove its registration
        other.Wait();
    }
    // Wait has returned by now, so the process has ended for certain; its leftover registration
    // must be passed over in both listings.
    EXPECT_TRUE(EnumerateTopLevelWindows(gone).empty());
    EXPECT_TRUE(EnumerateTopLevelWindows().empty());
}

TEST_F(TopLevelWindowsTest, ProcessesAreFoundByTheirExecutablesFileNameWithoutRegardToCase) {
    std::vector<pid_t> processes;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    std::string upper = self;
    // The lambda takes unsigned char because toupper is undefined for negative values, which a
    // plain char can hold.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    ASSERT_TRUE(FindProcessesByFileName(upper, processes));
    EXPECT_NE(std::find(processes.begin(), processes.end(), ::getpid()), processes.end());
    // The vector still holds the hits of the first search, so finding it empty also shows that a
    // search clears old results.
    ASSERT_TRUE(FindProcessesByFileName("no-such-program-name", processes));
    EXPECT_TRUE(processes.empty());
}

} // namespace

namespace {

// Uses EXPECT because a fatal ASSERT works only in functions returning void. An empty list
// therefore gives a default window instead of an index past the end.
TopLevelWindow OnlyWindowOf(pid_t process) {
    const auto windows = EnumerateTopLevelWindows(process);
    EXPECT_EQ(windows.size(), 1u);
    return windows.empty() ? TopLevelWindow{} : windows[0];
}

} // namespace

TEST_F(TopLevelWindowsTest, AnotherProcessClosesOrRaisesAWindowThroughItsChannel) {
    // A long run-time folder: the socket path is longer than a socket address holds.
    m_env.Set("FLASHPRESS_RUNTIME_DIR", m_dir / std::string(120, 'r'));
    // said is the line the helper prints on receiving the request; ends tells whether its window
    // goes and the process exits by itself.
    struct Case {
        std::vector<std::string> arguments;
        WindowRequest request;
        const char* said;
        bool ends;
    };
    const Case cases[] = {
        {{"window", "UI_A", "Flashpress A"}, WindowRequest::Raise, "raised", false},
        {{"window", "UI_A", "Flashpress A"}, WindowRequest::Close, "closing", true},
        {{"window", "UI_A", "Flashpress A", "ignore-close"}, WindowRequest::Close, "kept", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.said);
        testsupport::HelperProcess other(test.arguments);
        ASSERT_EQ(other.ReadLine(), std::optional<std::string>("first"));
        const TopLevelWindow window = OnlyWindowOf(other.Pid());
        ASSERT_FALSE(window.channel.empty());
        std::string error;
        // Answered means that a reply came, not that the window obeyed: the helper that ignores
        // the close is expected to give it too.
        EXPECT_EQ(SendWindowRequest(window, test.request, std::chrono::seconds(20), &error),
                  WindowRequestResult::Answered)
            << error;
        EXPECT_EQ(other.ReadLine(), std::optional<std::string>(test.said));
        // A close is answered only once the window is gone.
        EXPECT_EQ(EnumerateTopLevelWindows(other.Pid()).empty(), test.ends);
        if (test.ends) {
            EXPECT_EQ(other.Wait(), 0);
        } else {
            // A helper whose window stayed runs on until its input ends; without this the Wait
            // below would not return.
            other.CloseInput();
            EXPECT_EQ(other.Wait(), 0);
        }
    }
}

TEST_F(TopLevelWindowsTest, ARequestToAWindowWithoutChannelFailsAndAnUnansweredCloseTimesOut) {
    TopLevelWindowRegistration plain("Flashpress plain");
    const TopLevelWindow window = OnlyWindowOf(::getpid());
    // A registration that never called TakeRequests has no channel, so the request fails with a
    // reason instead of running into its timeout.
    EXPECT_TRUE(window.channel.empty());
    std::string error;
    EXPECT_EQ(SendWindowRequest(window, WindowRequest::Close, std::chrono::seconds(1), &error),
              WindowRequestResult::Failed);
    EXPECT_NE(error.find("takes no requests"), std::string::npos) << error;

    // A window that holds its close answer back until it goes.
    TopLevelWindowRegistration held("Flashpress held");
    // The handler promises an answer for when the window is gone, but held outlives the request
    // below, so no answer can come within its 200 ms.
    ASSERT_TRUE(
        held.TakeRequests([](WindowRequest) { return TopLevelWindowRegistration::CloseAnswer::WhenGone; }));
    TopLevelWindow target;
    // This process now has two windows, so the one to ask is picked by its title.
    for (const TopLevelWindow& w : EnumerateTopLevelWindows(::getpid())) {
        if (w.title == "Flashpress held") {
            target = w;
        }
    }
    ASSERT_FALSE(target.channel.empty());
    EXPECT_EQ(SendWindowRequest(target, WindowRequest::Close, std::chrono::milliseconds(200)),
              WindowRequestResult::TimedOut);
}
