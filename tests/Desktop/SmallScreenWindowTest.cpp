// The real program on a small screen: an X server of its own with an 800 x 600 screen (a real
// screen of that size, not a size the toolkit is told), the writer-mode-0 window opened on it.
// The window fits the screen, and what does not fit scrolls into view.
#include "ProgramWindowTest.h"
#include "XWindowDriver.h"
#include "XWindowPicture.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::HelperProcess;
using testsupport::XWindowDriver;
using testsupport::XWindowPicture;
using testsupport::XServer;

class SmallScreenWindowTest : public testsupport::ProgramWindowTest {
protected:
    SmallScreenWindowTest() {
        m_module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/ChipProperty.cfg", "ChipProperty.cfg");
        m_module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/Flashpress.ini", "Flashpress.ini");
        fs::copy_file(std::string(FLASHPRESS_SAMPLES_DIR) + "/boxes.ini", m_sim / "boxes.ini");
    }

    XServer m_server;
};

TEST_F(SmallScreenWindowTest, TheWindowFitsAnEightHundredBySixHundredScreenAndScrolls) {
    if (!XWindowDriver::Available() || !XServer::Available()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    const std::optional<std::string> display = m_server.Start(800, 600);
    ASSERT_TRUE(display) << "no X server of 800 x 600 started";
    m_env.Set("DISPLAY", *display);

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
