// The real program's window laid out from the screen and its font, as a table: each row a window
// opened on an X server of its own with a window manager (windows cascaded 50 pixels in and 40
// down, not kept inside the screen; a panel's strip at the top of the screen), in one writer mode,
// with the desktop's font scaled (GDK_DPI_SCALE), with an empty profile or with ten long
// remembered paths in every file row.
// From the geometry the window reports (FLASHPRESS_LAYOUT_REPORT), at the opening size:
//  - the window stands inside the work area;
//  - every file row's control, every chip-page field, every control of the writer page and
//    Start lie inside the visible window; below 1024 pixels of width, and on a screen 768 pixels
//    high with a larger font, a window taller than the work area scrolls, but only vertically, so
//    there they lie inside its width;
//  - no label or value is cut: every text is no wider than its control.
// Two tests per screen size and writer mode, one for each profile, their windows (one per font
// scale) side by side, so the table's tests run beside each other. The profile does not change a
// width (a row's box takes what its row leaves, whatever its paths), so each row of screen, mode
// and font takes one of the two profiles in turn, and every screen and every mode sees both.
#include "App/Project/RowFileLists.h"
#include "LayoutReport.h"
#include "Platform/HelperProcess.h"
#include "Sim/CommandLog.h"
#include "Support/ProgramModule.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Chip;
using testsupport::HelperProcess;
using testsupport::LayoutReport;
using testsupport::ProgramModule;
using testsupport::ReadAll;
using testsupport::Rect;
using testsupport::WriteAll;
using testsupport::XServer;

constexpr double kFontScales[] = {1.0, 1.3, 1.5};
// Below this width the window may scroll (vertically only).
constexpr int kWideScreen = 1024;
// On a screen this low a larger font may make the window scroll (vertically only).
constexpr int kLowScreen = 768;
// What may lie between a file row's end and the window's right edge: the borders of the rows'
// frame and a vertical scroll bar.
constexpr int kRowSlack = 32;

struct Case {
    int width, height;
    int mode;
    double fontScale;
    bool longPaths;

    std::string Name() const {
        std::ostringstream name;
        name << width << "x" << height << " mode " << mode << " font x" << fontScale
             << (longPaths ? " ten long paths" : " empty profile");
        return name.str();
    }
};

// One window of the table: its module folder, X server and program.
class Window {
public:
    explicit Window(const Case& c) : m_case(c), m_module(FLASHPRESS_PROGRAM, "Flashpress") {}

    // Prepares the module and opens the window; false (with a failure) when it cannot.
    bool Open() {
        const fs::path root = m_module.Root();
        m_sim = root / "sim";
        for (const char* folder : {"run", "tmp", "sim"}) {
            fs::create_directories(root / folder);
        }
        m_module.Write("ZoLog.ini", "[Flashpress]\r\nType=1\r\nLevel=1\r\n");
        PrepareMode();
        if (m_case.longPaths) {
            WriteProfile();
        }
        const std::optional<std::string> display = m_server.Start(m_case.width, m_case.height);
        if (!display) {
            ADD_FAILURE() << m_case.Name() << ": no X server started";
            return false;
        }
        if (!m_server.StartWindowManager(root.string())) {
            ADD_FAILURE() << m_case.Name() << ": the window manager did not start";
            return false;
        }
        m_report = root / "layout.txt";
        std::ostringstream scale;
        scale << m_case.fontScale;
        m_program.emplace("/usr/bin/env",
                          std::vector<std::string>{"DISPLAY=" + *display,
                                                   "GDK_DPI_SCALE=" + scale.str(),
                                                   "FLASHPRESS_LAYOUT_REPORT=" + m_report.string(),
                                                   "FLASHPRESS_RUNTIME_DIR=" + (root / "run").string(),
                                                   "XDG_CONFIG_HOME=" + (root / "config").string(),
                                                   "TMPDIR=" + (root / "tmp").string(),
                                                   "FLASHPRESS_SIM=" + m_sim.string(),
                                                   m_module.ProgramPath()});
        m_program->CloseInput();
        return true;
    }

    // True once the page has checked its box and the window's report has rested since: the
    // window writes it twice a second while its layout changes. (A page may go on checking its
    // box every few seconds.)
    bool Settled() {
        const bool checked = !sim::CommandLog::Read(m_sim.string()).empty();
        const std::string report = ReadAll(m_report);
        const auto now = std::chrono::steady_clock::now();
        if (!checked || report != m_lastReport) {
            m_lastReport = report;
            m_changed = now;
        }
        return LayoutReport::Parse(report).has_value() && now - m_changed > std::chrono::seconds(3);
    }

    std::optional<LayoutReport> Report() const { return LayoutReport::Parse(m_lastReport); }

    void Close() {
        if (m_program) {
            m_program->Kill(SIGTERM);
            m_program->Wait();
            m_program.reset();
        }
    }

    const Case& GetCase() const { return m_case; }

private:
    void PrepareMode() {
        std::string ui = "UIStyle=0\r\nErase=1\r\nDownload=1\r\nVerify=1\r\nUpdateFW=1\r\n";
        std::string sections;
        std::string database;
        std::string chip;
        switch (m_case.mode) {
        case 0: {
            database = testsupport::Database({{"QuadrixSonavel1", {{"K243S16", "K243 Series", "0x500001"}}},
                                              {"QuadrixSonavel2", {{"K243W16", "K243W Series", "0x500002"}}}});
            ui += "SupportWriter=0\r\nSPIFlashID=1\r\n";
            sections = "[SupportSeries]\r\nChipSeries0=K243 Series\r\nChipSeries1=K243W Series\r\n";
            chip = "K243S16";
            fs::copy_file(std::string(FLASHPRESS_SAMPLES_DIR) + "/boxes.ini", m_sim / "boxes.ini");
            break;
        }
        case 1:
            database = testsupport::Database({{"ICPToolSpeech", {{"K210L", "K210 Series", "0x900001"}}}});
            ui += "SupportWriter=1\r\n";
            chip = "K210L";
            fs::copy_file(std::string(FLASHPRESS_SAMPLES_DIR) + "/icp/boxes.ini", m_sim / "boxes.ini");
            WriteAll(m_sim / "halcyd.ini", "[Driver]\n");
            m_module.Copy(FLASHPRESS_HALCYD_STANDIN, "Halcyd.so");
            break;
        case 2:
            database = testsupport::Database({{"QuadrixSpeech", {{"K210L", "K210 Series", "0x900001"}}}});
            chip = "K210L";
            WriteAll(m_sim / "boxes.ini", "[Simulation]\nKeepPauses=0\n[K210]\nKind=gangbox\nProfile=K210\n"
                                          "Vendor=Veltrane\nProduct=K210 Gang Writer\nFirmware=01.02.03.04\n"
                                          "Flash1Id=EF 40\nFlash1Size=1M\nFlash2Id=EF 40\nFlash2Size=4M\n"
                                          "MaxTransfer=64K\n");
            m_module.Copy(FLASHPRESS_HALCYD_STANDIN, "Halcyd.so");
            break;
        default: {
            database = testsupport::Database({{"QuadrixOTP", {{"KVD0501", "KVD OTP Series", "0x900006"}}}});
            chip = "KVD0501";
            WriteAll(m_sim / "boxes.ini", "[Simulation]\nKeepPauses=0\n[OTP]\nKind=gangbox\nProfile=OTP\n"
                                          "Vendor=Veltrane\nProduct=ZoOTP Quadrix\nFirmware=04.00.00.01\n"
                                          "Flash1Id=EF 40\nFlash1Size=1M\nMaxTransfer=64K\n");
            const std::string tool = m_module.Copy(FLASHPRESS_TOOL_STANDIN, "OTP_Writer/Pellock.exe");
            fs::permissions(tool, fs::perms::owner_exec, fs::perm_options::add);
            break;
        }
        }
        m_module.Write("ChipProperty.cfg", database);
        m_module.Write("Flashpress.ini", "[Main]\r\nVersion=1.00.000\r\n[DEFAULT_UI_SHOW]\r\nMode=" +
                                             std::to_string(m_case.mode) + "\r\n" + ui + "DefaultChip=" + chip +
                                             "\r\n" + sections);
    }

    // Ten files in each row's list, 200 characters each, of one name in folders that differ only
    // near their ends.
    void WriteProfile() const {
        std::string folder = (m_module.Root() / "files").string();
        while (folder.size() < 170) {
            folder += "/" + std::string(std::min<size_t>(40, 170 - folder.size()), 'p');
        }
        std::string profile;
        for (const char* section : rowfiles::kSections) {
            profile += std::string("[") + section + "]\r\n";
            for (int n = 0; n < rowfiles::kMaxEntries; ++n) {
                const std::string file = folder + "/build-" + std::to_string(n) + "/" + section + ".bin";
                WriteAll(file, "x");
                profile += rowfiles::EntryKey(n) + "=" + file + "\r\n";
            }
        }
        WriteAll(m_module.Root() / "config" / "Flashpress" / "Flashpress.ini", profile);
    }

    Case m_case;
    ProgramModule m_module;
    XServer m_server;
    fs::path m_sim;
    fs::path m_report;
    std::optional<HelperProcess> m_program;
    std::string m_lastReport;
    std::chrono::steady_clock::time_point m_changed = std::chrono::steady_clock::now();
};

// The table's checks on one window's report.
void CheckReport(const Case& c, const LayoutReport& report) {
    SCOPED_TRACE(c.Name());
    const auto rect = [&](const std::string& name) {
        const auto found = report.rects.find(name);
        return found != report.rects.end() ? found->second : Rect{};
    };
    const Rect screen = rect("screen");
    const Rect area = rect("workarea");
    const Rect window = rect("window");
    EXPECT_EQ(screen.w, c.width);
    EXPECT_EQ(screen.h, c.height);
    EXPECT_LT(area.h, screen.h) << "the window manager's panel is not in the work area";
    EXPECT_TRUE(area.Contains(window)) << "window " << window << " outside the work area " << area;
    if (window.w == area.w) {
        EXPECT_TRUE(window.x == area.x && window.y == area.y)
            << "window " << window << " as wide as the work area " << area << " but not at its origin";
    }
    // What of the window's content is on the screen.
    const Rect visible = rect("content").Intersection(area);
    // A window taller than the work area scrolls, only vertically, and only where it must: on a
    // screen narrower than 1024 pixels, or one 768 pixels high with a larger font (there the
    // rows, the chip page's fields and the writer page are taller together than the screen).
    // Such a window takes the work area's whole height.
    const bool taller = rect("virtual").h > rect("content").h;
    const bool mayScroll = c.width < kWideScreen || (c.height <= kLowScreen && c.fontScale > 1.0);
    const bool scrolls = taller && mayScroll;
    EXPECT_TRUE(!taller || mayScroll) << "the window scrolls: its content is " << rect("virtual").h
                                      << " high in a view of " << rect("content").h;
    if (scrolls) {
        EXPECT_EQ(window.y + window.h, area.y + area.h) << "a scrolling window short of the work area's height";
    }
    EXPECT_LE(rect("virtual").w, rect("content").w) << "the window scrolls sideways";
    for (const char* needed : {"load1", "open1", "check1", "combo1", "start"}) {
        EXPECT_TRUE(report.rects.contains(needed)) << needed << " not reported";
    }
    if (c.mode != 3) {
        EXPECT_TRUE(report.rects.contains("chipfield0")) << "no chip page field reported";
    }
    // The file rows take the window's width, whatever their boxes hold: each row's last button
    // ends at the window's right edge, less the borders of the rows' frame and a scroll bar.
    for (int row = 1; row <= 4; ++row) {
        const auto open = report.rects.find("open" + std::to_string(row));
        if (open != report.rects.end()) {
            EXPECT_GE(open->second.x + open->second.w, visible.x + visible.w - kRowSlack)
                << "row " << row << " ends at " << open->second << ", short of the window's view " << visible;
        }
    }
    for (const auto& [name, r] : report.rects) {
        if (!(name.starts_with("check") || name.starts_with("combo") || name.starts_with("load") ||
              name.starts_with("open") || name.starts_with("chipfield") || name.starts_with("chipgroup") ||
              name.starts_with("pagecontrol") || name == "start")) {
            continue;
        }
        EXPECT_TRUE(r.w > 0 && r.h > 0) << name << " " << r;
        if (scrolls) {
            EXPECT_TRUE(r.x >= visible.x && r.x + r.w <= visible.x + visible.w)
                << name << " " << r << " beside the window's view " << visible;
            EXPECT_TRUE(r.y >= visible.y) << name << " " << r << " above the window's view " << visible;
        } else {
            EXPECT_TRUE(visible.Contains(r)) << name << " " << r << " out of the window's view " << visible;
        }
        if (name.starts_with("chipfield") || name.starts_with("chipgroup")) {
            EXPECT_TRUE(rect("chipgrid").Contains(r)) << name << " " << r << " scrolled out of its grid";
        }
    }
    for (const auto& [name, fit] : report.fits) {
        EXPECT_LE(fit.need, fit.have) << name << " cut: \"" << fit.text << "\" needs " << fit.need;
    }
}

// One screen and one writer mode, in each font scale: its windows open side by side.
struct Screen {
    int width, height;
    int mode;
};

class LayoutTableWindowTest : public ::testing::TestWithParam<Screen> {
protected:
    // Opens the windows of this screen and mode whose turn gives them the profile, waits until
    // each has settled and checks its report.
    void CheckWindows(bool longPaths) {
        if (!XServer::Available() || !XServer::WindowManagerAvailable()) {
            GTEST_SKIP() << "needs Xvfb, fluxbox and xprop";
        }
        const Screen screen = GetParam();
        std::vector<std::unique_ptr<Window>> windows;
        int turn = screen.width / 100 + screen.mode * static_cast<int>(std::size(kFontScales));
        for (double scale : kFontScales) {
            const Case c{screen.width, screen.height, screen.mode, scale, turn++ % 2 == 0};
            if (c.longPaths != longPaths) {
                continue;
            }
            windows.push_back(std::make_unique<Window>(c));
            if (!windows.back()->Open()) {
                windows.pop_back();
            }
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        std::vector<bool> settled(windows.size(), false);
        while (std::chrono::steady_clock::now() < end) {
            bool all = true;
            for (size_t n = 0; n < windows.size(); ++n) {
                settled[n] = settled[n] || windows[n]->Settled();
                all = all && settled[n];
            }
            if (all) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        for (size_t n = 0; n < windows.size(); ++n) {
            windows[n]->Close();
            const std::optional<LayoutReport> report = windows[n]->Report();
            if (!settled[n] || !report) {
                ADD_FAILURE() << windows[n]->GetCase().Name() << ": the window never settled with its report";
                continue;
            }
            CheckReport(windows[n]->GetCase(), *report);
        }
    }
};

TEST_P(LayoutTableWindowTest, EveryControlInViewAndNoTextCut) {
    CheckWindows(false);
}

TEST_P(LayoutTableWindowTest, EveryControlInViewAndNoTextCutWithTenLongPaths) {
    CheckWindows(true);
}

std::vector<Screen> Screens() {
    std::vector<Screen> screens;
    for (const auto& [width, height] : {std::pair{800, 600}, {1024, 768}, {1280, 1024}, {1366, 768}, {1920, 1080}}) {
        for (int mode = 0; mode <= 3; ++mode) {
            screens.push_back({width, height, mode});
        }
    }
    return screens;
}

INSTANTIATE_TEST_SUITE_P(Screens, LayoutTableWindowTest, ::testing::ValuesIn(Screens()),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                    "Mode" + std::to_string(info.param.mode);
                         });

} // namespace
