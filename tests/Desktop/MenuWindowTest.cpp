// The real program's menu bar on the test display, driven through X input events as a user
// drives it: a recent project loaded and a chip chosen from their menus (both shown by the
// projects saved after them), the help commands handing their paths to the desktop opener (a
// stand-in that logs them), the ICP firmware choice written to the box settings, and a related
// tool that runs while the window keeps answering.
#include "LayoutReport.h"
#include "Platform/HelperProcess.h"
#include "Platform/PrivateProfile.h"
#include "Platform/ScopedEnvironment.h"
#include "Sim/CommandLog.h"
#include "Sim/DeviceBus.h"
#include "Support/ProgramModule.h"
#include "XWindowDriver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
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
using testsupport::XWindowDriver;

constexpr const char* kMainWindow = "^Flashpress - V";

// The sample chip database with a second chip in the K243 series.
std::string ChipDatabase() {
    std::string text = ReadAll(std::string(FLASHPRESS_SAMPLES_DIR) + "/ChipProperty.cfg");
    const std::string list = "AvailableChips = {K243S16}";
    const size_t at = text.find(list);
    if (at == std::string::npos) {
        ADD_FAILURE() << "the sample database changed";
        return text;
    }
    text.replace(at, list.size(), "AvailableChips = {K243S16, K243S08}");
    return text +
           "\n[K243S08]\nApRomSize = 32768\nLdRomSize = 4096\nChipPID = 0x00243008\n"
           "ChipIDMask = 0xFFFFFFFF\nDefaultCfg = {0xFFFFFF7E, 0x0000C000}\nEmbeddedSPIFSize = 16777216\n"
           "SPIFlashID = 0xEF4018\nHasExtSPIFlash = 1\nHasDataFlash = 1\nBYPASS = 0\n"
           "SeriesEnum = 0x500001\nErasePageSize = 512\n";
}

bool PollFor(const std::function<bool()>& condition, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string ProjectValue(const std::string& project, const char* section, const char* key) {
    return platform::PrivateProfile(project).Read(section, key).value_or("<none>");
}

class MenuWindowTest : public ::testing::Test {
protected:
    MenuWindowTest() : m_module(FLASHPRESS_PROGRAM, "Flashpress") {
        m_root = m_module.Root();
        m_module.Write("ChipProperty.cfg", ChipDatabase());
        m_module.Write(
            "Flashpress.ini",
            "[Main]\r\nVersion=1.00.000\r\n[DEFAULT_UI_SHOW]\r\nMode=0\r\nUIStyle=0\r\n"
            "SupportWriter=0\r\nDefaultChip=K243S16\r\n[DEFAULT_MENU_SHOW]\r\nICPFirmwareCheck=1\r\n"
            "[ADVANCE]\r\nIsSupportProgramLogToExcel=1\r\n[TOOL]\r\nTool0=Pin Planner\r\n"
            "[SupportSeries]\r\nChipSeries0=K243 Series\r\n");
        m_module.Write("ZoLog.ini", "[Flashpress]\r\nType=1\r\nLevel=1\r\n");
        m_module.Write("QuadrixType1.pdf", "%PDF");
        m_module.Write("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=./Diag/KVDIceFw.bin\r\n");
        m_module.Write("Diag/KVDAutoFw.bin", "");
        m_module.Write("Diag/Hid_Tessaron_AutoProg.bin", "");

        m_env.Set("FLASHPRESS_RUNTIME_DIR", (m_root / "run").string());
        m_env.Set("XDG_CONFIG_HOME", (m_root / "config").string());
        m_env.Set("XDG_CONFIG_DIRS", (m_root / "system").string());
        m_env.Set("TMPDIR", (m_root / "tmp").string());
        m_env.Set("HOME", (m_root / "home").string());
        fs::create_directories(m_root / "tmp");
        fs::create_directories(m_root / "home");
        m_sim = m_root / "sim";
        fs::create_directories(m_sim);
        fs::copy_file(std::string(FLASHPRESS_SAMPLES_DIR) + "/boxes.ini", m_sim / "boxes.ini");
        m_env.Set("FLASHPRESS_SIM", m_sim.string());
        m_layoutReport = m_root / "layout.txt";
        m_env.Set("FLASHPRESS_LAYOUT_REPORT", m_layoutReport.string());

        m_opened = m_root / "opened.log";
        WriteScript("opener", "for a in \"$@\"; do echo \"$a\" >> '" + m_opened.string() + "'; done\n");
        m_env.Set("FLASHPRESS_OPENER", (m_root / "opener").string());
        const std::string tool = WriteScript(
            "tools/planner", "echo started > '" + (m_root / "tool.started").string() + "'\ni=0\n" +
                                 "while [ ! -e '" + (m_root / "tool.release").string() +
                                 "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n" +
                                 "echo ended > '" + (m_root / "tool.ended").string() + "'\n");

        // A recent project of chip K243S08 with one APROM file, and where the tool is installed.
        m_aprom = (m_root / "files/aprom.bin").string();
        fs::create_directories(m_root / "files");
        std::ofstream(m_aprom) << std::string(4096, 'A');
        m_project = (m_root / "projects/first.ini").string();
        fs::create_directories(m_root / "projects");
        std::ofstream(m_project) << "[CHIP_INFO]\r\nChip_Name=K243S08\r\n[APROM_FILE]\r\nFILE0=" << m_aprom
                                 << "\r\nEnable=1\r\n";
        fs::create_directories(m_root / "config/Flashpress");
        std::ofstream(m_root / "config/Flashpress/Flashpress.ini")
            << "[Recent File]\r\nFilePath_0=" << m_project << "\r\n[Pin Planner]\r\nInstall=" << tool
            << "\r\n";
    }
    ~MenuWindowTest() override {
        ::unsetenv("FLASHPRESS_SIM");
        sim::ScsiBus().Enumerate();
    }

    std::string WriteScript(const std::string& name, const std::string& body) const {
        const fs::path path = m_root / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    // The page's box check has ended (it turns the controls, menus included, off while it runs):
    // no box command for a second.
    bool WaitForQuietBox() const {
        size_t seen = sim::CommandLog::Read(m_sim.string()).size();
        auto quietSince = std::chrono::steady_clock::now();
        return PollFor(
            [&] {
                const size_t now = sim::CommandLog::Read(m_sim.string()).size();
                if (now != seen) {
                    seen = now;
                    quietSince = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - quietSince > std::chrono::seconds(1);
            },
            std::chrono::seconds(60));
    }

    // The program's visible windows; an open menu adds its own.
    size_t VisibleWindows() const {
        const auto found = XWindowDriver::Run({"search", "--onlyvisible", "--pid", std::to_string(m_pid)});
        return found ? static_cast<size_t>(std::count(found->begin(), found->end(), '\n')) : 0;
    }

    // Opens menu `index` of the bar (0 File, 1 Chip, 2 Help) and walks it with the keys: the
    // File button is clicked (it takes the focus), and the others are reached from it by Tab.
    void Menu(XWindowDriver& x, size_t index, const std::vector<std::string>& keys) {
        const size_t closed = VisibleWindows();
        const auto opened = [&] { return VisibleWindows() > closed; };
        ASSERT_TRUE(x.Focus(m_window));
        // Not synchronous: that waits for a pointer that is there already, for seconds.
        ASSERT_TRUE(XWindowDriver::Run({"mousemove", "--window", m_window, "14", "14"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(XWindowDriver::Run({"click", "1"}));
        ASSERT_TRUE(PollFor(opened, std::chrono::seconds(20))) << "the File menu did not open";
        if (index > 0) {
            ASSERT_TRUE(x.Keys({"Escape"}));
            ASSERT_TRUE(PollFor([&] { return !opened(); }, std::chrono::seconds(20)));
            for (size_t tab = 0; tab < index; ++tab) {
                ASSERT_TRUE(x.Keys({"Tab"}));
            }
            ASSERT_TRUE(x.Keys({"space"}));
            ASSERT_TRUE(PollFor(opened, std::chrono::seconds(20))) << "menu " << index << " did not open";
        }
        // The menu takes the keys once it is drawn.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Home: the first item, whatever the pointer hovers.
        std::vector<std::string> walk = {"Home"};
        walk.insert(walk.end(), keys.begin(), keys.end());
        ASSERT_TRUE(x.Keys(walk));
    }

    // File > Save into `path`, through the save dialog.
    void SaveAs(XWindowDriver& x, pid_t program, const std::string& path) {
        ASSERT_NO_FATAL_FAILURE(Menu(x, 0, {"Down", "Return"}));
        const auto chooser = x.WaitForWindow(program, "^Save File");
        ASSERT_TRUE(chooser) << "no save dialog";
        bool taken = false;
        for (int attempt = 0; attempt < 4 && !taken; ++attempt) {
            ASSERT_TRUE(x.Focus(*chooser));
            ASSERT_TRUE(x.Keys({"ctrl+a"}));
            ASSERT_TRUE(x.Type(path));
            ASSERT_TRUE(x.Keys({"Return"}));
            taken = x.WaitUntilGone(program, "^Save File", std::chrono::seconds(15));
        }
        ASSERT_TRUE(taken) << "the save dialog stays";
        ASSERT_TRUE(PollFor([&] { return fs::exists(path); }, std::chrono::seconds(10))) << path;
    }

    std::vector<std::string> Opened() const {
        std::vector<std::string> lines;
        std::ifstream in(m_opened);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    ProgramModule m_module;
    testsupport::ScopedEnvironment m_env;
    fs::path m_root;
    fs::path m_sim;
    fs::path m_layoutReport;
    fs::path m_opened;
    std::string m_aprom;
    std::string m_project;
    std::string m_window;
    pid_t m_pid = 0;
};

TEST_F(MenuWindowTest, TheMenusChooseProjectsChipsToolsAndFolders) {
    if (!XWindowDriver::Available()) {
        GTEST_SKIP() << "needs a display and xdotool";
    }
    HelperProcess program(m_module.ProgramPath(), {});
    XWindowDriver x;
    const auto window = x.WaitForWindow(program.Pid(), kMainWindow);
    ASSERT_TRUE(window) << "the window did not open";
    m_window = *window;
    m_pid = program.Pid();
    ASSERT_TRUE(WaitForQuietBox());

    // File > Recent > K243 Series > the project: its chip and its APROM file come back.
    ASSERT_NO_FATAL_FAILURE(Menu(x, 0, {"Down", "Down", "Right", "Right", "Return"}));
    ASSERT_TRUE(WaitForQuietBox());
    const std::string loaded = (m_root / "projects/loaded.ini").string();
    ASSERT_NO_FATAL_FAILURE(SaveAs(x, program.Pid(), loaded));
    EXPECT_EQ(ProjectValue(loaded, "CHIP_INFO", "Chip_Name"), "K243S08");
    EXPECT_EQ(ProjectValue(loaded, "APROM_FILE", "FILE0"), m_aprom);

    // Chip > K243 Series > K243S16.
    ASSERT_NO_FATAL_FAILURE(Menu(x, 1, {"Right", "Return"}));
    ASSERT_TRUE(WaitForQuietBox());
    const std::string chosen = (m_root / "projects/chosen.ini").string();
    ASSERT_NO_FATAL_FAILURE(SaveAs(x, program.Pid(), chosen));
    EXPECT_EQ(ProjectValue(chosen, "CHIP_INFO", "Chip_Name"), "K243S16");
    EXPECT_EQ(ProjectValue(chosen, "APROM_FILE", "FILE0"), m_aprom);

    // Help: Application Folder, Program Log Folder, View Help; then the APROM row's open-folder
    // button, the step before the LDROM row's check box (clicked twice: focused, unchanged).
    ASSERT_NO_FATAL_FAILURE(Menu(x, 2, {"Down", "Return"}));
    ASSERT_NO_FATAL_FAILURE(Menu(x, 2, {"Down", "Down", "Return"}));
    ASSERT_NO_FATAL_FAILURE(Menu(x, 2, {"Down", "Down", "Down", "Return"}));
    ASSERT_TRUE(x.Focus(m_window));
    const auto ldrom = testsupport::WaitForControl(m_layoutReport, "check2");
    ASSERT_TRUE(ldrom) << "the layout report does not place the LDROM row's check box";
    ASSERT_TRUE(XWindowDriver::ClickTwice(ldrom->x + ldrom->w / 2, ldrom->y + ldrom->h / 2));
    ASSERT_TRUE(x.Keys({"shift+Tab", "space"}));
    const std::vector<std::string> expected = {
        m_module.Folder(), (m_root / "home/ProgramExcelLog/Sonavel Gang Writer").string(),
        m_module.Folder() + "/QuadrixType1.pdf", (m_root / "files").string()};
    ASSERT_TRUE(PollFor([&] { return Opened().size() >= expected.size(); }, std::chrono::seconds(20)))
        << ReadAll(m_opened);
    EXPECT_EQ(Opened(), expected);

    // Help > ICP Firmware Check > Factory Version.
    ASSERT_NO_FATAL_FAILURE(Menu(x, 2, {"Down", "Down", "Down", "Down", "Right", "Down", "Return"}));
    // The two paths are written one after the other: both are waited for.
    const auto firmware = [&](const char* key) {
        return platform::PrivateProfile(m_module.Folder() + "/Diag/mUsbIce.ini").Read("K210", key);
    };
    EXPECT_TRUE(PollFor(
        [&] {
            return firmware("UsbFwPath") == "./Diag/KVDAutoFw.bin" &&
                   firmware("UsbHIDFwPath") == "./Diag/Hid_Tessaron_AutoProg.bin";
        },
        std::chrono::seconds(10)))
        << firmware("UsbFwPath").value_or("(none)") << ", " << firmware("UsbHIDFwPath").value_or("(none)");

    // Help > Related Tool > Pin Planner: while it runs, the window still takes a command.
    ASSERT_NO_FATAL_FAILURE(Menu(x, 2, {"Right", "Return"}));
    ASSERT_TRUE(PollFor([&] { return fs::exists(m_root / "tool.started"); }, std::chrono::seconds(20)))
        << "the tool did not start";
    ASSERT_NO_FATAL_FAILURE(Menu(x, 2, {"Down", "Return"}));
    EXPECT_TRUE(PollFor([&] { return Opened().size() == expected.size() + 1; }, std::chrono::seconds(20)))
        << "the window did not answer while the tool ran";
    EXPECT_FALSE(fs::exists(m_root / "tool.ended"));
    std::ofstream(m_root / "tool.release") << "";
    EXPECT_TRUE(PollFor([&] { return fs::exists(m_root / "tool.ended"); }, std::chrono::seconds(20)));

    // File > Exit.
    ASSERT_NO_FATAL_FAILURE(Menu(x, 0, {"End", "Return"}));
    EXPECT_EQ(program.Wait(), 0);
}

} // namespace
