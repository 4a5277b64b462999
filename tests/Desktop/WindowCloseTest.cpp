// Closing the real program's window while its page's worker waits on a box that holds its reply:
// the close stops the wait, and the program ends at once instead of when the box lets go.
#include "ProgramWindowTest.h"
#include "XWindowDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::HelperProcess;
using testsupport::ReadAll;
using testsupport::XWindowDriver;

class WindowCloseTest : public testsupport::ProgramWindowTest {
protected:
    WindowCloseTest() {
        m_module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/ChipProperty.cfg", "ChipProperty.cfg");
        m_module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/Flashpress.ini", "Flashpress.ini");
        // The gang box answers its identity command, then keeps the reply for 30 s.
        std::ofstream(m_sim / "boxes.ini")
            << ReadAll(std::string(FLASHPRESS_SAMPLES_DIR) + "/boxes.ini") << "\nFault1=22 hold 30000\n";
    }

    bool Held() const {
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(m_sim / "state", error)) {
            if (entry.path().filename() == "held") {
                return true;
            }
        }
        return false;
    }
};

TEST_F(WindowCloseTest, TheCloseEndsTheProgramWhileTheBoxHoldsItsReply) {
    if (!XWindowDriver::Available()) {
        GTEST_SKIP() << "needs a display and xdotool";
    }
    HelperProcess program(m_module.ProgramPath(), {});
    XWindowDriver x;
    ASSERT_TRUE(x.WaitForWindow(program.Pid(), "^Flashpress - V")) << "the window did not open";
    ASSERT_TRUE(PollFor([&] { return Held(); }, std::chrono::seconds(60))) << "the box never held a reply";

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(CloseProgram(program), 0);
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, std::chrono::seconds(2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

} // namespace
