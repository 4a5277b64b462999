// The real program on a small screen: an X server of its own with an 800 x 600 screen (a real
// screen of that size, not a size the toolkit is told), the writer-mode-0 window opened on it.
// The window fits the screen, and what does not fit scrolls into view.
#include "ProgramWindowTest.h"
#include "XWindowDriver.h"
#include "XWindowPicture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::HelperProcess;
using testsupport::XWindowDriver;
using testsupport::XWindowPicture;

class SmallScreenWindowTest : public testsupport::ProgramWindowTest {
protected:
    SmallScreenWindowTest() {
        m_module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/ChipProperty.cfg", "ChipProperty.cfg");
        m_module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/Flashpress.ini", "Flashpress.ini");
        fs::copy_file(std::string(FLASHPRESS_SAMPLES_DIR) + "/boxes.ini", m_sim / "boxes.ini");
    }

    // An X server with one 800 x 600 screen on the first free display number from 80; its
    // number, or nothing when none started.
    std::optional<int> StartServer() {
        for (int display = 80; display < 100; ++display) {
            if (!ClaimDisplay(display)) {
                continue;
            }
            m_server.emplace("/usr/bin/Xvfb",
                             std::vector<std::string>{":" + std::to_string(display), "-screen", "0",
                                                      "800x600x24", "-nolisten", "tcp"});
            if (PollFor([&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(display)); },
                        std::chrono::seconds(20))) {
                return display;
            }
            m_server.reset();
        }
        return std::nullopt;
    }

    // A display is free when no server holds its lock; the lock and socket a killed server
    // left behind are cleared, or every such run would use up one more number.
    static bool ClaimDisplay(int display) {
        const fs::path lock = "/tmp/.X" + std::to_string(display) + "-lock";
        const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
        if (std::ifstream in(lock); in) {
            long pid = 0;
            in >> pid;
            if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
                return false;
            }
            std::error_code ignored;
            fs::remove(lock, ignored);
            fs::remove(socket, ignored);
        }
        return !fs::exists(lock) && !fs::exists(socket);
    }

    ~SmallScreenWindowTest() override {
        // Ended as a user would end it, so that it removes its own lock and socket.
        if (m_server) {
            m_server->Kill(SIGTERM);
            m_server->Wait();
        }
    }

    std::optional<HelperProcess> m_server;
};

TEST_F(SmallScreenWindowTest, TheWindowFitsAnEightHundredBySixHundredScreenAndScrolls) {
    if (!XWindowDriver::Available() || !fs::exists("/usr/bin/Xvfb")) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    const std::optional<int> display = StartServer();
    ASSERT_TRUE(display) << "no X server of 800 x 600 started";
    m_env.Set("DISPLAY", ":" + std::to_string(*display));

    HelperProcess program(m_module.ProgramPath(), {});
    XWindowDriver x;
    const auto window = x.WaitForWindow(program.Pid(), "^Flashpress - V");
    ASSERT_TRUE(window) << "the window did not open";
    ASSERT_TRUE(WaitForQuietBox(1)) << "the page never checked its box";

    const auto before = XWindowPicture::Take(*window);
    ASSERT_TRUE(before);
    EXPECT_LE(before->Width(), 800);
    EXPECT_LE(before->Height(), 600);
    EXPECT_GE(before->Width(), 400);
    EXPECT_GE(before->Height(), 400);

    // The wheel over the rows scrolls what is below the menu bar.
    ASSERT_TRUE(x.Focus(*window));
    ASSERT_TRUE(XWindowDriver::Run({"mousemove", "--sync", "--window", *window, "200", "200"}));
    ASSERT_TRUE(XWindowDriver::Run({"click", "--repeat", "3", "5"}));
    EXPECT_TRUE(PollFor(
        [&] {
            const auto after = XWindowPicture::Take(*window);
            if (!after || after->Width() != before->Width() || after->Height() != before->Height()) {
                return false;
            }
            // The rows moved up: the picture's upper half changed.
            for (int y = 40; y < before->Height() / 2; ++y) {
                for (int x0 = 0; x0 < before->Width(); x0 += 4) {
                    const auto a = before->At(x0, y);
                    const auto b = after->At(x0, y);
                    if (a.r != b.r || a.g != b.g || a.b != b.b) {
                        return true;
                    }
                }
            }
            return false;
        },
        std::chrono::seconds(20)))
        << "nothing scrolled";
    EXPECT_EQ(CloseProgram(program), 0);
}

} // namespace
