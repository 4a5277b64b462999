// The real program in writer mode 1 on the ICP sample's module, driven through X input events: a
// click on each tab of the notebook, then Start. The ICP page runs the path of the tab clicked:
// the offline tab prepares the box's SPI flash 2 image for the box to program chips on its own,
// the online tab programs the chip on the board behind the box.
#include "ProgramWindowTest.h"
#include "XWindowDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::HelperProcess;
using testsupport::ReadAll;
using testsupport::WriteAll;
using testsupport::XWindowDriver;

// The notebook's tabs as the window's layout report names them.
constexpr const char* kOnlineTab = "tab0";
constexpr const char* kOfflineTab = "tab1";

class WriterTabWindowTest : public testsupport::ProgramWindowTest {
protected:
    WriterTabWindowTest() {
        const std::string samples = std::string(FLASHPRESS_SAMPLES_DIR) + "/icp/";
        m_module.Copy(samples + "ChipProperty.cfg", "ChipProperty.cfg");
        m_module.Copy(samples + "Flashpress.ini", "Flashpress.ini");
        m_object = m_module.Copy(samples + "K210L-tone.obj", "K210L-tone.obj");
        // The page's emulator binding looks for its driver in the module folder; the stand-in finds
        // no emulator, so the page goes on to the box.
        m_module.Copy(FLASHPRESS_HALCYD_STANDIN, "Halcyd.so");
        WriteAll(m_sim / "halcyd.ini", "[Driver]\n");
        // The sample's box, with the flashes an offline run writes.
        WriteAll(m_sim / "boxes.ini", ReadAll(samples + "boxes.ini") + "Flash1Size=32M\nFlash2Size=4M\n");
        WriteProfile("[APROM_FILE]\r\nFILE0=" + m_object + "\r\n");
    }

    // Clicks a tab, waits for its page's box check, then clicks Start where that page has it.
    bool StartOnTab(const char* tab) const {
        return ClickControl(tab) && WaitForQuietBox() && ClickControl("start");
    }

    std::string m_object;
};

TEST_F(WriterTabWindowTest, StartRunsThePathOfTheTabClicked) {
    if (!XWindowDriver::Available()) {
        GTEST_SKIP() << "needs a display and xdotool";
    }
    HelperProcess program(m_module.ProgramPath(), {});
    XWindowDriver x;
    const auto window = x.WaitForWindow(program.Pid(), "^Flashpress - V");
    ASSERT_TRUE(window) << "the window did not open";
    ASSERT_TRUE(WaitForQuietBox(1)) << "the page never checked its box";

    // The remembered object chosen in the first row: its check box clicked twice (focused and
    // still checked), then Down in its list.
    ASSERT_TRUE(x.Focus(*window));
    ASSERT_TRUE(ClickControl("check1", true));
    ASSERT_TRUE(x.Keys({"Tab", "Down"}));
    ASSERT_TRUE(WaitForQuietBox()) << "the file did not reach the page";

    const fs::path state = m_sim / "state" / "ICP";
    const fs::path aprom = state / "aprom.bin";
    const fs::path flash2 = state / "flash2.bin";

    // Start stands lower on the offline tab, under the limit count's row.
    ASSERT_TRUE(StartOnTab(kOfflineTab));
    // The image's reserved block at its end carries the mark the box looks for.
    EXPECT_TRUE(PollFor(
        [&] {
            const std::string image = ReadAll(flash2);
            return image.size() > 0x3FF004 && image.compare(0x3FF000, 4, "FPS2") == 0;
        },
        std::chrono::seconds(60)))
        << "Start on the offline tab did not prepare the offline image\n"
        << ProgramLog();
    ASSERT_TRUE(WaitForQuietBox());
    EXPECT_FALSE(fs::exists(aprom)) << "the offline tab's Start programmed the chip";

    const size_t beforeOnline = BoxCommands();
    ASSERT_TRUE(StartOnTab(kOnlineTab));
    // The chip holds the object's code, as the offline image does at its start.
    const std::string code = ReadAll(flash2).substr(0, 0x400);
    ASSERT_EQ(code.size(), 0x400u) << "no offline image to compare with";
    EXPECT_TRUE(
        PollFor([&] { return ReadAll(aprom).compare(0, code.size(), code) == 0; }, std::chrono::seconds(60)))
        << "Start on the online tab did not program the chip\n"
        << ProgramLog();
    ASSERT_TRUE(WaitForQuietBox(beforeOnline + 1));
    EXPECT_EQ(CloseProgram(program), 0);
}

} // namespace
