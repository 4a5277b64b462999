// The real program with its window on the test display, driven through X input events as a user
// drives it: files into the rows through the file chooser, Start, the simulated box programmed;
// a box pulled out and plugged in is checked again; a run failed by an unplug keeps showing its
// failure; the menus open from the keyboard; and a second (and a third) start of the same writer
// mode asks whether to close the window there is.
#include "LayoutReport.h"
#include "ProgramWindowTest.h"
#include "Sim/CommandLog.h"
#include "Sim/DeviceBus.h"
#include "XWindowDriver.h"
#include "XWindowPicture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::HelperProcess;
using testsupport::ReadAll;
using testsupport::WriteAll;
using testsupport::XWindowDriver;
using testsupport::XWindowPicture;

constexpr const char* kMainWindow = "^Flashpress - V";

std::string Settings() {
    return "[Main]\r\nVersion=1.00.000\r\n[DEFAULT_UI_SHOW]\r\nMode=0\r\nUIStyle=0\r\nSupportWriter=0\r\n"
           "Erase=1\r\nDownload=1\r\nVerify=1\r\nStore=0\r\nUpdateFW=1\r\nSPIFlashID=1\r\nDefaultChip="
           "K243S16\r\n";
}

class MainWindowTest : public testsupport::ProgramWindowTest {
protected:
    MainWindowTest() {
        m_module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/ChipProperty.cfg", "ChipProperty.cfg");
        m_module.Write("Flashpress.ini", Settings());
        fs::copy_file(std::string(FLASHPRESS_SAMPLES_DIR) + "/boxes.ini", m_sim / "boxes.ini");
    }
    ~MainWindowTest() override {
        ::unsetenv("FLASHPRESS_SIM");
        sim::ScsiBus().Enumerate();
    }

    size_t Identities() const {
        size_t count = 0;
        for (const sim::LoggedCommand& command : sim::CommandLog::Read(m_sim.string())) {
            count += command.block.size() > 1 && command.block[1] == 0x22 ? 1 : 0;
        }
        return count;
    }

    // Space on the focused "Load..." button opens the chooser; the path is typed into it. A
    // chooser still being built may lose keys: the path is typed again (replacing what got in)
    // until the chooser takes it.
    static void ChooseFile(XWindowDriver& x, pid_t program, const std::string& mainWindow,
                           const std::string& path) {
        ASSERT_TRUE(x.Keys({"space"}));
        const auto chooser = x.WaitForWindow(program, "^Open File");
        ASSERT_TRUE(chooser) << "no file chooser";
        bool taken = false;
        for (int attempt = 0; attempt < 4 && !taken; ++attempt) {
            ASSERT_TRUE(x.Focus(*chooser));
            ASSERT_TRUE(x.Keys({"ctrl+a"}));
            ASSERT_TRUE(x.Type(path));
            ASSERT_TRUE(x.Keys({"Return"}));
            taken = x.WaitUntilGone(program, "^Open File", std::chrono::seconds(15));
        }
        ASSERT_TRUE(taken) << "the chooser stays";
        ASSERT_TRUE(x.Focus(mainWindow));
    }

    // The window, focused once the page's first box check has ended (its end re-enables the chip
    // page, whose grid then takes the focus).
    std::optional<std::string> OpenQuietWindow(XWindowDriver& x, HelperProcess& program) const {
        const auto window = x.WaitForWindow(program.Pid(), kMainWindow);
        if (!window || !WaitForQuietBox() || !x.Focus(*window)) {
            ADD_FAILURE() << "the window did not open and settle";
            return std::nullopt;
        }
        return window;
    }

    // The keyboard road: the rows (check box, combo, "Load...", open-folder button for APROM,
    // LDROM, SPI flash and data flash), the tab and the page; the two files into their rows, then
    // Start.
    void StartWithFiles(XWindowDriver& x, pid_t program, const std::string& window, const std::string& aprom,
                        const std::string& spiFile) const {
        // The check's end re-enables the chip page, whose grid then takes the focus: wait for it.
        ASSERT_TRUE(WaitForQuietBox());
        ASSERT_TRUE(x.Focus(window));
        // The APROM check box clicked twice: focused and still checked.
        ASSERT_TRUE(ClickControl("check1", true));
        ASSERT_TRUE(x.Keys({"Tab", "Tab"}));
        ASSERT_NO_FATAL_FAILURE(ChooseFile(x, program, window, aprom));
        // LDROM and data flash off; the SPI-flash file into its row.
        ASSERT_TRUE(x.Keys({"Tab", "Tab", "space", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab"}));
        ASSERT_NO_FATAL_FAILURE(ChooseFile(x, program, window, spiFile));
        ASSERT_TRUE(x.Keys({"Tab", "Tab", "space", "Tab", "Tab", "Tab", "Tab"}));
        // The tab's own page, then the writer page: Erase, Download, Verify, Store Middle Data,
        // the upload size and start, the SPIFlash choice, Upload, UpdateFW, Start.
        ASSERT_TRUE(
            x.Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"}));
    }
};

TEST_F(MainWindowTest, AUserProgramsTheSimulatedBoxThroughTheWindow) {
    if (!XWindowDriver::Available()) {
        GTEST_SKIP() << "needs a display and xdotool";
    }
    const fs::path root = m_module.Root();
    const std::string aprom = m_module.Write("../aprom-e2e.bin", std::string(40960, '\x5A'));
    std::string spi(1 << 20, '\0');
    for (size_t i = 0; i < spi.size(); ++i) {
        spi[i] = static_cast<char>((i * 7 + i / 511) & 0xFF);
    }
    const std::string spiFile = m_module.Write("../spiflash-e2e.bin", spi);

    HelperProcess program(m_module.ProgramPath(), {});
    XWindowDriver x;
    const auto window = x.WaitForWindow(program.Pid(), kMainWindow);
    ASSERT_TRUE(window) << "the window did not open";
    // The page checks its box 100 ms after the start.
    ASSERT_TRUE(PollFor([&] { return Identities() >= 1; }, std::chrono::seconds(30)));

    // Pulled out and plugged in: checked again at once.
    auto box = sim::DeviceBus::Instance().CurrentHost()->Find("K2XX");
    ASSERT_TRUE(box);
    const size_t before = Identities();
    const auto pulled = std::chrono::steady_clock::now();
    ASSERT_TRUE(box->PullOut(0));
    ASSERT_TRUE(box->PlugIn());
    ASSERT_TRUE(PollFor([&] { return Identities() > before; }, std::chrono::seconds(10)));
    const auto took = std::chrono::steady_clock::now() - pulled;
    RecordProperty("recheck_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    ASSERT_NO_FATAL_FAILURE(StartWithFiles(x, program.Pid(), *window, aprom, spiFile));

    const fs::path flash1 = m_sim / "state" / "K2XX" / "flash1.bin";
    const fs::path flash2 = m_sim / "state" / "K2XX" / "flash2.bin";
    EXPECT_TRUE(
        PollFor([&] { return ReadAll(flash1).compare(0, spi.size(), spi) == 0; }, std::chrono::seconds(120)))
        << "the SPI-flash file never landed";
    // The APROM goes into flash 2 after the SPI flash. Closing the window stops a run that is
    // still going (no chip-changing command follows it), so the run's last write is waited for.
    EXPECT_TRUE(PollFor(
        [&] {
            const std::string written = ReadAll(flash2);
            return written.size() >= 40960 && written.compare(0, 40960, std::string(40960, '\x5A')) == 0;
        },
        std::chrono::seconds(120)))
        << "the APROM never landed";
    EXPECT_EQ(CloseProgram(program), 0);
    EXPECT_EQ(ReadAll(flash1).compare(0, spi.size(), spi), 0);
    const std::string image = ReadAll(flash2);
    ASSERT_GE(image.size(), 40960u);
    EXPECT_EQ(image.compare(0, 40960, std::string(40960, '\x5A')), 0)
        << "the APROM at the start of the image";
}

// A run that the box's unplugging failed keeps saying so: the device checks after it (the box is
// back) show in a line of their own, and the failure's red text is still there 3 s later.
TEST_F(MainWindowTest, ARunFailedByAnUnplugStillShowsItsFailureLater) {
    if (!XWindowDriver::Available()) {
        GTEST_SKIP() << "needs a display and xdotool";
    }
    // The box drops out at the run's second SPI-flash write and is listed again two listings later.
    WriteAll(m_sim / "boxes.ini", ReadAll(m_sim / "boxes.ini") + "Fault1=32#2 unplug 2\n");
    const std::string aprom = m_module.Write("../aprom-unplug.bin", std::string(4096, '\x5A'));
    const std::string spiFile = m_module.Write("../spiflash-unplug.bin", std::string(256 * 1024, '\x33'));
    const auto red = [](XWindowPicture::Rgb p) { return p.r > 0xD0 && p.g < 0x40 && p.b < 0x40; };
    const auto green = [](XWindowPicture::Rgb p) { return p.r < 0x30 && p.g > 0xD0 && p.b > 0x20 && p.b < 0x70; };
    const auto pixels = [](const std::string& window, const std::function<bool(XWindowPicture::Rgb)>& colour) {
        const auto picture = XWindowPicture::Take(window);
        return picture ? picture->Count(colour) : 0;
    };
    constexpr size_t kTextPixels = 40;

    HelperProcess program(m_module.ProgramPath(), {});
    XWindowDriver x;
    const auto window = x.WaitForWindow(program.Pid(), kMainWindow);
    ASSERT_TRUE(window) << "the window did not open";
    ASSERT_TRUE(PollFor([&] { return Identities() >= 1; }, std::chrono::seconds(30)));
    ASSERT_NO_FATAL_FAILURE(StartWithFiles(x, program.Pid(), *window, aprom, spiFile));

    // The failure in red, and the box found again in green beside it.
    ASSERT_TRUE(PollFor(
        [&] { return pixels(*window, red) >= kTextPixels && pixels(*window, green) >= kTextPixels; },
        std::chrono::seconds(120)))
        << "no failure shown beside the box found again\n"
        << ProgramLog();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_GE(pixels(*window, red), kTextPixels) << "the failure went from the page";
    EXPECT_EQ(CloseProgram(program), 0);
}

// The menus open from the keyboard as a desktop program's do: Alt with a title's key, or F10 for
// the first title; the File menu's Exit, chosen by its own key, ends the program.
TEST_F(MainWindowTest, AltFAndF10OpenTheFileMenu) {
    if (!XWindowDriver::Available()) {
        GTEST_SKIP() << "needs a display and xdotool";
    }
    for (const char* key : {"alt+f", "F10"}) {
        SCOPED_TRACE(key);
        HelperProcess program(m_module.ProgramPath(), {});
        XWindowDriver x;
        const auto window = OpenQuietWindow(x, program);
        ASSERT_TRUE(window);
        const size_t shown = XWindowDriver::VisibleWindows(program.Pid());
        ASSERT_TRUE(x.Keys({key}));
        ASSERT_TRUE(x.WaitForMoreWindows(program.Pid(), shown)) << "no menu opened";
        ASSERT_TRUE(x.Keys({"e"}));
        EXPECT_TRUE(x.WaitUntilGone(program.Pid(), kMainWindow, std::chrono::seconds(30)));
        EXPECT_EQ(program.Wait(), 0);
    }
}

// The flat "Load..." button shows its tooltip while the pointer rests on it, as ordinary buttons do.
TEST_F(MainWindowTest, TheLoadButtonShowsItsTooltip) {
    if (!XWindowDriver::Available()) {
        GTEST_SKIP() << "needs a display and xdotool";
    }
    HelperProcess program(m_module.ProgramPath(), {});
    XWindowDriver x;
    const auto window = OpenQuietWindow(x, program);
    ASSERT_TRUE(window);
    const size_t shown = XWindowDriver::VisibleWindows(program.Pid());
    // The first row's "Load...", where the window's layout report places it; the pointer comes to
    // rest on it after a last small move.
    const auto load = testsupport::WaitForControl(m_layoutReport, "load1");
    ASSERT_TRUE(load) << "the layout report does not place Load...";
    const int x0 = load->x + load->w / 2;
    const int y0 = load->y + load->h / 2;
    ASSERT_TRUE(XWindowDriver::Run({"mousemove", "--sync", std::to_string(x0 - 2), std::to_string(y0 - 1)}));
    ASSERT_TRUE(XWindowDriver::Run({"mousemove", "--sync", std::to_string(x0), std::to_string(y0)}));
    EXPECT_TRUE(x.WaitForMoreWindows(program.Pid(), shown, std::chrono::seconds(10))) << "no tooltip";
    EXPECT_EQ(CloseProgram(program), 0);
}

TEST_F(MainWindowTest, ASecondStartClosesOrRaisesTheFirstAsTheUserAnswers) {
    if (!XWindowDriver::Available()) {
        GTEST_SKIP() << "needs a display and xdotool";
    }
    // The first instance: the helper under the program's name, with a window of the program's title.
    const fs::path other = m_module.Root() / "other";
    fs::create_directories(other);
    fs::copy_file(FLASHPRESS_PLATFORM_HELPER, other / "Flashpress");
    struct Case {
        const char* answer;
        const char* variant;
        const char* said;
        int exitCode; // of the second start, when it ends by itself
        bool opens;   // the second start goes on to its own window
        bool timeout;
    };
    const Case cases[] = {
        {"Return", nullptr, "closing", 0, true, false},
        {"Escape", nullptr, "raised", 1, false, false},
        {"Return", "ignore-close", "kept", 0, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.said);
        fs::remove(m_module.Folder() + "/Flashpress.log");
        std::vector<std::string> arguments = {"window", "UI_Flashpress_Mode_0", "Flashpress - V0.9"};
        if (test.variant != nullptr) {
            arguments.push_back(test.variant);
        }
        HelperProcess first((other / "Flashpress").string(), arguments);
        ASSERT_EQ(first.ReadLine(), std::optional<std::string>("first"));

        HelperProcess second(m_module.ProgramPath(), {});
        XWindowDriver x;
        const auto question = x.WaitForWindow(second.Pid(), "^Flashpress$");
        ASSERT_TRUE(question) << "no question";
        ASSERT_TRUE(x.Focus(*question));
        ASSERT_TRUE(x.Keys({test.answer}));
        EXPECT_EQ(first.ReadLine(std::chrono::seconds(60)), std::optional<std::string>(test.said));
        if (test.opens) {
            ASSERT_TRUE(x.WaitForWindow(second.Pid(), kMainWindow));
            EXPECT_EQ(CloseProgram(second), test.exitCode);
        } else {
            EXPECT_EQ(second.Wait(), test.exitCode);
        }
        const std::string log = ProgramLog();
        EXPECT_EQ(log.find("Wait the Handle close timeout.") != std::string::npos, test.timeout) << log;
        first.CloseInput();
        first.Wait();
    }
}

// A window that replaced an older one after "Yes" holds the single instance in its turn: a third
// start asks again, and "No" raises the second window and ends the third start.
TEST_F(MainWindowTest, AThirdStartAfterYesAsksAgain) {
    if (!XWindowDriver::Available()) {
        GTEST_SKIP() << "needs a display and xdotool";
    }
    XWindowDriver x;
    HelperProcess first(m_module.ProgramPath(), {});
    ASSERT_TRUE(x.WaitForWindow(first.Pid(), kMainWindow)) << "the first window did not open";

    HelperProcess second(m_module.ProgramPath(), {});
    const auto question = x.WaitForWindow(second.Pid(), "^Flashpress$");
    ASSERT_TRUE(question) << "no question at the second start";
    ASSERT_TRUE(x.Focus(*question));
    ASSERT_TRUE(x.Keys({"Return"}));
    EXPECT_EQ(first.Wait(), 0) << "the first window stays";
    ASSERT_TRUE(x.WaitForWindow(second.Pid(), kMainWindow)) << "the second window did not open";

    HelperProcess third(m_module.ProgramPath(), {});
    const auto again = x.WaitForWindow(third.Pid(), "^Flashpress$");
    ASSERT_TRUE(again) << "no question at the third start\n" << ProgramLog();
    EXPECT_FALSE(x.WaitForWindow(third.Pid(), kMainWindow, std::chrono::seconds(1)))
        << "a third window opened beside the question";
    ASSERT_TRUE(x.Focus(*again));
    ASSERT_TRUE(x.Keys({"Escape"}));
    EXPECT_EQ(third.Wait(), 1);
    EXPECT_EQ(CloseProgram(second), 0);
}

} // namespace
