// The real program in writer mode 1 with the ICP writer, on the test display: the page's own check
// finds the simulated ICP box and the chip on the board behind it, and its labels turn green; the
// box pulled out, the next check turns them red again. Start with only Erase ticked erases the chip.
#include "LayoutReport.h"
#include "Platform/HelperProcess.h"
#include "Platform/ScopedEnvironment.h"
#include "Platform/TopLevelWindows.h"
#include "Sim/DeviceBus.h"
#include "Sim/SimBox.h"
#include "Sim/SimHost.h"
#include "Support/ProgramModule.h"
#include "XWindowDriver.h"
#include "XWindowPicture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::HelperProcess;
using testsupport::ProgramModule;
using testsupport::ReadAll;
using testsupport::WriteAll;
using testsupport::XWindowDriver;
using testsupport::XWindowPicture;
using Rgb = XWindowPicture::Rgb;

bool PollFor(const std::function<bool()>& condition, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// The connection labels' text colour when found, 0x40FF00 (0x00BBGGRR); nothing else on the page
// has it. Pixels where the text blends into the background are far from it.
bool FoundColour(Rgb p) {
    return p.r < 0x30 && p.g > 0xD0 && p.b > 0x20 && p.b < 0x70;
}

class IcpWindowTest : public ::testing::Test {
protected:
    IcpWindowTest() : m_module(FLASHPRESS_PROGRAM, "Flashpress") {
        m_module.Write("ChipProperty.cfg",
                       "[ICPToolSpeech]\r\nAvailableSeries = {K210 Series}\r\n"
                       "[K210 Series]\r\nAvailableChips = {K210T}\r\n[K210T]\r\n"
                       "ApRomSize = 65536\r\nChipPID = 0x00AB210F\r\nICE_ID = 0x2101\r\n"
                       "SeriesEnum = 0x900001\r\nGeneralMainBodyName = MAINBODY_K210T\r\n");
        // The ICP writer alone: no writer to choose.
        m_module.Write("Flashpress.ini", "[Main]\r\nVersion=1.00.000\r\n[DEFAULT_UI_SHOW]\r\nMode=1\r\n"
                                         "UIStyle=1\r\nSupportWriter=1\r\nDefaultChip=K210T\r\nDownload=1\r\n"
                                         "Verify=1\r\nErase=1\r\n");
        m_module.Write("ZoLog.ini", "[Flashpress]\r\nType=1\r\nLevel=5\r\n");
        // The emulator binding of the mode loads its driver from the module folder; the stand-in
        // finds no emulator, so the check goes on to the box.
        m_module.Copy(FLASHPRESS_HALCYD_STANDIN, "Halcyd.so");
        const fs::path root = m_module.Root();
        m_env.Set("FLASHPRESS_RUNTIME_DIR", (root / "run").string());
        m_env.Set("XDG_CONFIG_HOME", (root / "config").string());
        m_env.Set("TMPDIR", (root / "tmp").string());
        fs::create_directories(root / "tmp");
        m_sim = root / "sim";
        WriteAll(m_sim / "halcyd.ini", "[Driver]\n");
        WriteAll(m_sim / "boxes.ini", "[ICP]\nKind=icpbox\nFaces=disk\nVendor=veltRane\n"
                                      "Product=DIR-AZO V1.1 /B5\nHidProduct=0x5025\nFirmware=01.02.03.04\n"
                                      "Cid=0x2101\nPdid=0x00AB210F\n");
        m_env.Set("FLASHPRESS_SIM", m_sim.string());
        m_layoutReport = root / "layout.txt";
        m_env.Set("FLASHPRESS_LAYOUT_REPORT", m_layoutReport.string());
    }
    ~IcpWindowTest() override {
        ::unsetenv("FLASHPRESS_SIM");
        sim::ScsiBus().Enumerate();
    }

    // Closes the program's window as another instance does, then waits for its end.
    static int CloseProgram(HelperProcess& program) {
        std::vector<platform::TopLevelWindow> windows;
        PollFor([&] { return !(windows = platform::EnumerateTopLevelWindows(program.Pid())).empty(); },
                std::chrono::seconds(60));
        if (windows.empty()) {
            ADD_FAILURE() << "the program shows no window";
            return -1;
        }
        EXPECT_EQ(platform::SendWindowRequest(windows[0], platform::WindowRequest::Close,
                                              std::chrono::seconds(120)),
                  platform::WindowRequestResult::Answered);
        return program.Wait();
    }

    static size_t Pixels(const std::string& window, bool (*colour)(Rgb)) {
        const auto picture = XWindowPicture::Take(window);
        return picture ? picture->Count(colour) : 0;
    }

    // Both connection labels in the found colour: a few dozen pixels of text each.
    static bool WaitForFound(const std::string& window) {
        constexpr size_t kLabelPixels = 40;
        return PollFor([&] { return Pixels(window, FoundColour) >= kLabelPixels; }, std::chrono::seconds(60));
    }

    ProgramModule m_module;
    testsupport::ScopedEnvironment m_env;
    fs::path m_sim;
    // Where the window reports its layout (where its controls stand on the screen).
    fs::path m_layoutReport;
};

TEST_F(IcpWindowTest, TheCheckFindsTheBoxAndTheBoardAndLosesThemWithTheBox) {
    if (!XWindowDriver::Available()) {
        GTEST_SKIP() << "needs a display and xdotool";
    }
    HelperProcess program(m_module.ProgramPath(), {});
    XWindowDriver x;
    const auto window = x.WaitForWindow(program.Pid(), "^KVD ICP Writer - V");
    ASSERT_TRUE(window) << "the window did not open";
    EXPECT_TRUE(WaitForFound(*window)) << "the labels never turned green";
    const std::string found = ReadAll(m_module.Folder() + "/Flashpress.log");
    EXPECT_NE(found.find("Is Mode_OnlineICPMode"), std::string::npos) << "the box path chosen by the CID";
    EXPECT_NE(found.find("dwCID=0x2101"), std::string::npos) << "the board's CID read";

    // Pulled out: the next check (every two seconds) finds nothing.
    auto box = sim::DeviceBus::Instance().CurrentHost()->Find("ICP");
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->PullOut(0));
    EXPECT_TRUE(PollFor(
        [&] {
            const auto picture = XWindowPicture::Take(*window);
            return picture && picture->Count(FoundColour) == 0;
        },
        std::chrono::seconds(60)))
        << "the labels stayed green without the box";
    EXPECT_EQ(CloseProgram(program), 0);
}

// Erase is an operation of its own on the page too: with only Erase ticked, Start erases the chip
// behind the box (and blank-checks it) instead of lighting the lamp over an untouched chip.
TEST_F(IcpWindowTest, StartWithOnlyEraseTickedErasesTheChip) {
    if (!XWindowDriver::Available()) {
        GTEST_SKIP() << "needs a display and xdotool";
    }
    m_module.Write("Flashpress.ini", "[Main]\r\nVersion=1.00.000\r\n[DEFAULT_UI_SHOW]\r\nMode=1\r\n"
                                     "UIStyle=1\r\nSupportWriter=1\r\nDefaultChip=K210T\r\nDownload=0\r\n"
                                     "Verify=0\r\nErase=1\r\n");
    const fs::path memory = m_sim / "state" / "ICP" / "aprom.bin";
    const size_t size = 0x10000;
    WriteAll(memory, std::string(size, '\x5A'));
    HelperProcess program(m_module.ProgramPath(), {});
    XWindowDriver x;
    const auto window = x.WaitForWindow(program.Pid(), "^KVD ICP Writer - V");
    ASSERT_TRUE(window) << "the window did not open";
    // Start refuses until the page's check has found the box and the board.
    ASSERT_TRUE(WaitForFound(*window)) << "the labels never turned green";

    // Start on the online tab, where the window's layout report places it.
    ASSERT_TRUE(x.Focus(*window));
    const auto start = testsupport::WaitForControl(m_layoutReport, "start");
    ASSERT_TRUE(start) << "the layout report does not place Start";
    ASSERT_TRUE(XWindowDriver::Click(start->x + start->w / 2, start->y + start->h / 2));
    EXPECT_TRUE(
        PollFor([&] { return ReadAll(memory) == std::string(size, '\xFF'); }, std::chrono::seconds(60)))
        << "the chip was not erased";
    EXPECT_NE(ReadAll(m_sim / "commands.log").find(" 06 E9 "), std::string::npos)
        << "no whole-chip erase sent";
    EXPECT_EQ(CloseProgram(program), 0);
}

} // namespace
