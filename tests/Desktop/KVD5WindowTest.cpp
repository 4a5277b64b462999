// The real program in writer mode 1 with the KVD5 writer remembered in the user's profile, driven
// through X input events: the page finds the simulated bulk box, the first file row takes the file
// the profile's list remembers, and Start writes it into the box's flash.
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

class KVD5WindowTest : public testsupport::ProgramWindowTest {
protected:
    KVD5WindowTest() {
        m_module.Write("ChipProperty.cfg",
                       "[ICPToolSpeech]\r\nAvailableSeries = {KVD5 Series}\r\n"
                       "[KVD5 Series]\r\nAvailableChips = {KVD5A64}\r\n[KVD5A64]\r\n"
                       "ApRomSize = 65536\r\nChipPID = 0x00D5A064\r\nSeriesEnum = 0x900012\r\n");
        // Writers 0 and 4 supported: which one opens is the profile's remembered choice.
        m_module.Write("Flashpress.ini", "[Main]\r\nVersion=1.00.000\r\n[DEFAULT_UI_SHOW]\r\nMode=1\r\n"
                                         "UIStyle=1\r\nSupportWriter=04\r\nDefaultChip=KVD5A64\r\n");
        // The emulator binding of the mode loads its driver from the module folder.
        m_module.Copy(FLASHPRESS_HALCYD_STANDIN, "Halcyd.so");
        WriteAll(m_sim / "boxes.ini",
                 "[KVD5]\nKind=kvd5\nFaces=hid,bulk\nHidProduct=0x8223\nHidInputLength=65\n"
                 "HidOutputLength=65\nHidFeatureLength=65\nFlash1Id=EF 40 01\n"
                 "Flash1Size=64K\nStatus=0x40\n");
    }
};

TEST_F(KVD5WindowTest, ThePageFindsItsBoxAndDownloadsTheRememberedFlashFile) {
    if (!XWindowDriver::Available()) {
        GTEST_SKIP() << "needs a display and xdotool";
    }
    std::string image;
    for (int i = 0; i < 5000; ++i) {
        image += static_cast<char>(i * 11 + i / 300);
    }
    const std::string voice = m_module.Write("../voice.bin", image);
    WriteProfile("[WriterSelect]\r\nDefault=1\r\nWriterUI=4\r\n[APROM_FILE]\r\nFILE0=" + voice + "\r\n");

    HelperProcess program(m_module.ProgramPath(), {});
    XWindowDriver x;
    const auto window = x.WaitForWindow(program.Pid(), "^KVD5 ICP Writer - V");
    ASSERT_TRUE(window) << "the window did not open";

    // The Flash row's check box clicked twice: focused and still checked. Its list holds the remembered file, unselected; Down selects it.
    ASSERT_TRUE(x.Focus(*window));
    ASSERT_TRUE(ClickControl("check1", true));
    ASSERT_TRUE(x.Keys({"Tab", "Down"}));
    // Then on, past the row's buttons, the SPI-flash row and the tabs, to the page's Download and
    // Start, which refuses to run until the page's device check has found the box (its timer
    // checks 100 ms after the start, long before the window takes keys). A file box is one stop.
    ASSERT_TRUE(x.Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"}));

    const fs::path flash = m_sim / "state" / "KVD5" / "flash1.bin";
    EXPECT_TRUE(PollFor([&] { return ReadAll(flash).compare(0, image.size(), image) == 0; },
                        std::chrono::seconds(120)))
        << "the file never landed";
    // Closing waits for the page's run to end.
    EXPECT_EQ(CloseProgram(program), 0);
    const std::string written = ReadAll(flash);
    ASSERT_EQ(written.size(), 64u * 1024);
    EXPECT_EQ(written.compare(0, image.size(), image), 0);
    EXPECT_EQ(written.substr(image.size()), std::string(written.size() - image.size(), '\xFF'))
        << "erased behind the file";
}

} // namespace
