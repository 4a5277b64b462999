// The real program's window while its page's device check runs an outside tool that started a
// child: SIGTERM, SIGINT or SIGHUP close the window as its user would, the program says so on
// standard error and exits with 1, and neither the tool nor its child is left.
#include "Platform/StopSource.h"
#include "ProgramWindowTest.h"
#include "XWindowDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ReadAll;
using testsupport::WriteAll;
using testsupport::XWindowDriver;

class WindowSignalTest : public testsupport::ProgramWindowTest {
protected:
    WindowSignalTest() {
        m_module.Write("ChipProperty.cfg", "[ICPToolSpeech]\r\nAvailableSeries = {KVD OTP Series}\r\n"
                                           "[KVD OTP Series]\r\nAvailableChips = {KVD0501}\r\n"
                                           "[KVD0501]\r\nApRomSize = 4096\r\nChipPID = 0x00050100\r\n"
                                           "SeriesEnum = 0x900006\r\n");
        // The emulator binding of the mode loads its driver from the module folder.
        m_module.Copy(FLASHPRESS_HALCYD_STANDIN, "Halcyd.so");
        // Writer 2 only: the OTP tool's page, whose device check runs the tool.
        m_module.Write("Flashpress.ini", "[Main]\r\nVersion=1.00.000\r\n[DEFAULT_UI_SHOW]\r\nMode=1\r\n"
                                         "UIStyle=1\r\nSupportWriter=2\r\nDefaultChip=KVD0501\r\n");
        const std::string tool = m_module.Copy(FLASHPRESS_TOOL_STANDIN, "OTP_Writer/Pellock.exe");
        fs::permissions(tool, fs::perms::owner_exec, fs::perm_options::add);
        m_toolLog = tool + ".log";
        WriteAll(m_sim / "boxes.ini", "[Simulation]\nKeepPauses=1\n");
        m_module.SetEnvironment("FLASHPRESS_SIM", m_sim.string());
        m_module.SetEnvironment("STANDIN_SCENARIO", "hang");
        testsupport::AdoptLeftBehind();
    }
    ~WindowSignalTest() override { testsupport::LeftBehind(); }

    std::string m_toolLog;
};

TEST_F(WindowSignalTest, ASignalClosesTheWindowAndEndsItsTool) {
    if (!XWindowDriver::Available()) {
        GTEST_SKIP() << "needs a display and xdotool";
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string name = platform::StopSource::SignalName(signal);
        SCOPED_TRACE(name);
        fs::remove(m_toolLog);
        bool started = false;
        bool shown = false;
        std::chrono::steady_clock::time_point asked{};
        const testsupport::ProgramResult result = m_module.Run({}, 120s, {"", {}, 0ms}, [&](pid_t pid) {
            // The tool has started its child: the device check is waiting on it.
            started = PollFor([&] { return ReadAll(m_toolLog).find("child:") != std::string::npos; }, 60s);
            // As a user would: at a window that is shown and has drawn itself. The window's
            // opening (its first layout and paint, hundreds of milliseconds in a sanitizer build)
            // is one piece of toolkit work that no request cuts short.
            shown = started && XWindowDriver().WaitForWindow(pid, ".").has_value() && WaitUntilIdle(pid);
            asked = std::chrono::steady_clock::now();
            ::kill(pid, signal);
        });
        const auto took = std::chrono::steady_clock::now() - asked;
        ASSERT_TRUE(started) << "the page never ran its tool\n" << Describe(result) << ProgramLog();
        ASSERT_TRUE(shown) << "the window never showed or never came to rest\n" << Describe(result);
        // The window closes in order (its pages stopped, its lists saved) and the program ends
        // within a second.
        EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_TRUE(result.HasLine("Error: The window was closed by " + name))
            << Describe(result);
        EXPECT_EQ(testsupport::LeftBehind(), std::vector<std::string>()) << Describe(result);
    }
}

} // namespace
