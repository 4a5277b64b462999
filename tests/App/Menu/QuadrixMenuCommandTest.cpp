// The menu's commands through the main window: ignored while the controls are off, a chip item,
// a recent project, a related tool started beside the window, and the desktop opener (a stand-in
// that logs its arguments) for folders, files and help.
#include "App/CQuadrixDlg.h"
#include "Platform/MessageTarget.h"
#include "Platform/PrivateProfile.h"
#include "Platform/Prompt.h"
#include "Platform/ScopedEnvironment.h"
#include "Platform/UserProfile.h"
#include "Settings/sGlobalSetting.h"
#include "Support/TempDir.h"
#include "Writers/ChipDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using Menu = CQuadrixMenu;

// Takes the place of the real window: dialogs return at once with preset answers, and the calls
// that tests care about are counted or recorded. The rest do nothing.
class RecordingWindow : public IQuadrixDlgWindow {
public:
    void SetTimer(UINT, UINT) override {}
    void KillTimer(UINT) override {}
    void ShowState() override {}
    void CreatePageWindow(const sWriterPageRow&, CMyDialog&) override {}
    // Answers as if the user had cancelled, so no test waits on the writer selection.
    int RunWriterSelect(CDlgWriterSelect&) override { return IDCANCEL; }
    // Keeps the filter text so a test can check which file types were offered, then returns
    // openAnswer, which is empty unless a test sets it.
    std::string AskOpenFile(std::string_view, std::string_view filter) override {
        filters.push_back(std::string(filter));
        return openAnswer;
    }
    std::string AskSaveFile(std::string_view, std::string_view filter) override {
        filters.push_back(std::string(filter));
        return saveAnswer;
    }
    void ShowMenu() override { ++menus; }
    void CloseMainWindow() override { ++closes; }
    void Raise() override {}

    std::vector<std::string> filters;
    std::string openAnswer, saveAnswer;
    int menus = 0;
    int closes = 0;
};

// Gives the chip 32 KiB of APROM in 512-byte pages; the tests vary only the name and the series.
sChipInfo ChipWithRom(const std::string& name, DWORD series) {
    sChipInfo chip;
    chip.ChipName = name;
    chip.SeriesEnum = series;
    chip.ApRomSize = 0x8000;
    chip.ErasePageSize = 0x200;
    return chip;
}

// The first item of the model with that text.
int IdOf(const std::vector<sMenuItem>& items, const std::string& text) {
    // Depth first, in menu order. A popup's own text is not matched, but its items are searched. 0
    // means not found, so an item whose id is 0 could not be told from a missing one.
    for (const sMenuItem& item : items) {
        if (!item.popup && item.text == text) {
            return item.id;
        }
        if (const int id = IdOf(item.items, text); id != 0) {
            return id;
        }
    }
    return 0;
}

// Waits for a file the stand-ins write.
std::string WaitFor(const std::string& path, size_t lines) {
    // Polls 500 times at 10 ms, about five seconds at most, because the scripts run in processes
    // of their own. Counting newlines rather than bytes keeps a half-written line from being taken
    // as complete.
    for (int n = 0; n < 500; ++n) {
        const std::string text = std::filesystem::exists(path) ? testsupport::ReadAll(path) : std::string();
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) {
            return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After the time is up the text so far is returned, so the caller's comparison fails and shows
    // what did arrive.
    return testsupport::ReadAll(path);
}

// Points the configuration, runtime folder and opener at a temporary folder and fills the global
// settings with known values. Tests add their own settings first and call Start() last, because
// the menu reflects what is set when the dialog initialises.
class QuadrixMenuCommandTest : public ::testing::Test {
protected:
    QuadrixMenuCommandTest() {
        m_env.Set("XDG_CONFIG_HOME", m_dir / "config");
        m_env.Set("XDG_CONFIG_DIRS", m_dir / "system");
        m_env.Set("FLASHPRESS_RUNTIME_DIR", m_dir / "run");
        // A value set in the shell that runs the tests would otherwise carry over into them.
        m_env.Unset("FLASHPRESS_SIM");
        m_log = m_dir / "opened.log";
        const std::string opener =
            m_dir.Write("opener", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" + m_log + "'; done\n");
        ::chmod(opener.c_str(), 0755);
        // The script writes each argument on a line of its own, so the number of lines in the log
        // tells how many arguments have arrived over all commands.
        m_env.Set("FLASHPRESS_OPENER", opener);
        sGlobalSetting& s = g_GlobalSetting;
        s.Mode = 0;
        s.WriterId = 0;
        s.SupportWriter.clear();
        s.DefaultChip = "K243S16";
        s.ExeFolder = m_dir.Path().string();
        s.ExePath = m_dir.Write("Flashpress", "");
        g_ChipInfoList = {ChipWithRom("K243S16", 0x500001), ChipWithRom("K243W", 0x500002)};
    }
    // The settings and the chip list are globals shared by the whole test process, so what a test
    // changed must not stay for the next one.
    ~QuadrixMenuCommandTest() override {
        g_GlobalSetting.CurrentChip.Reset();
        g_GlobalSetting.FlashFile.clear();
        g_GlobalSetting.Tools = {};
        g_GlobalSetting.ProgramLogFolder.clear();
        g_GlobalSetting.IsSupportProgramLogToExcel = 0;
        g_ChipInfoList.clear();
    }
    // Uses EXPECT because the fatal ASSERT macros can only be used in functions returning void.
    // The dialog starts with no writer pages.
    std::unique_ptr<CQuadrixDlg> Start() {
        auto dialog = std::make_unique<CQuadrixDlg>(std::vector<sWriterPageRow>{});
        EXPECT_TRUE(dialog->OnInitDialog(m_window));
        return dialog;
    }

    // Declared first so that it outlives the members after it, which hold paths or settings that
    // point into it.
    testsupport::TempDir m_dir;
    testsupport::ScopedEnvironment m_env;
    RecordingWindow m_window;
    std::string m_log;
};

// The recent project names K243W while the default chip is K243S16, so a chip change shows whether
// a command took effect. The recent entry is written before Start() so that the menu has it.
TEST_F(QuadrixMenuCommandTest, ChipAndRecentItemsActOnlyWhileTheControlsAreOn) {
    const std::string project = m_dir.Write("k243w.ini", "[CHIP_INFO]\r\nChip_Name=K243W\r\n");
    platform::UserProfile().WriteProfileString("Recent File", "FilePath_0", project.c_str());
    std::unique_ptr<CQuadrixDlg> dialog = Start();
    const int chipItem = IdOf(dialog->Menu().Bar(), "K243W");
    const int recentItem = IdOf(dialog->Menu().Bar(), project);
    // IdOf gives 0 for a missing item, so this also proves that both items exist before they are
    // used.
    ASSERT_GE(chipItem, 5000);
    ASSERT_GE(recentItem, 5000);
    EXPECT_GT(m_window.menus, 0);

    // SendMessageA returns after the message has been handled, so the menu state can be checked on
    // the next line.
    SendMessageA(dialog->Window(), CQuadrixDlg::kEnableControlsMessage, 0, 0);
    EXPECT_FALSE(dialog->Menu().Bar()[1].enabled);
    EXPECT_FALSE(dialog->OnCommand(chipItem));
    EXPECT_EQ(g_GlobalSetting.CurrentChip.ChipName, "K243S16");

    SendMessageA(dialog->Window(), CQuadrixDlg::kEnableControlsMessage, 1, 0);
    EXPECT_TRUE(dialog->OnCommand(chipItem));
    EXPECT_EQ(g_GlobalSetting.CurrentChip.ChipName, "K243W");
    EXPECT_TRUE(dialog->Menu().FindItem(chipItem)->checked);

    // Moves away from K243W first; otherwise the recent item would select the chip that is already
    // current and the check would prove nothing.
    dialog->SelectChip("K243S16");
    EXPECT_FALSE(dialog->Menu().FindItem(chipItem)->checked);
    EXPECT_TRUE(dialog->OnCommand(recentItem));
    EXPECT_EQ(g_GlobalSetting.CurrentChip.ChipName, "K243W");
    // Opening a project that is already in the list must not add it a second time.
    EXPECT_EQ(dialog->RecentProjects().Paths(), std::vector<std::string>{project});
}

// The answer "saved" has no extension, and the file, the recent list and the menu must all use
// "saved.ini".
TEST_F(QuadrixMenuCommandTest, SaveAddsTheExtensionAndRemembersTheProject) {
    std::unique_ptr<CQuadrixDlg> dialog = Start();
    m_window.saveAnswer = m_dir / "saved";
    EXPECT_TRUE(dialog->OnCommand(Menu::kSave));
    EXPECT_EQ(m_window.filters.back(), "Ini Files (*.ini)|*.ini");
    EXPECT_EQ(platform::PrivateProfile(m_dir / "saved.ini").Read("CHIP_INFO", "Chip_Name"), "K243S16");
    EXPECT_EQ(dialog->RecentProjects().Paths(), std::vector<std::string>{m_dir / "saved.ini"});
    // The project went under its chip's series in File > Recent.
    EXPECT_NE(IdOf(dialog->Menu().Bar(), m_dir / "saved.ini"), 0);
}

TEST_F(QuadrixMenuCommandTest, ARelatedToolRunsBesideTheWindow) {
    const std::string marker = m_dir / "tool.ran";
    // The tool leaves its mark at once and then stays alive for a second, which is what makes a
    // window that waits for it measurable.
    const std::string tool = m_dir.Write("bin/tool", "#!/bin/sh\necho ran > '" + marker + "'\nsleep 1\n");
    ::chmod(tool.c_str(), 0755);
    platform::UserProfile().WriteProfileString("Tool A", "Install", tool.c_str());
    // Slot 2 is filled while the slots before it are empty, yet the item gets id 9000: ids count
    // the tools shown, not their slots.
    g_GlobalSetting.Tools[2].ToolName = "Tool A";
    std::unique_ptr<CQuadrixDlg> dialog = Start();
    const int item = IdOf(dialog->Menu().Bar(), "Tool A");
    ASSERT_EQ(item, 9000);
    EXPECT_TRUE(dialog->OnCommand(item));
    // The command only stores the path; the tool is started when the thread's messages are pumped,
    // after which the stored path is empty again.
    EXPECT_EQ(dialog->RelatedToolCommand(), tool);
    const auto started = std::chrono::steady_clock::now();
    platform::PumpThreadMessages();
    // The limit lies below the tool's one-second sleep, so waiting for the tool to end would
    // exceed it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900))
        << "the window does not wait for the tool";
    EXPECT_EQ(dialog->RelatedToolCommand(), "");
    EXPECT_EQ(WaitFor(marker, 1), "ran\n");
}

// The log grows over the whole test, so each step waits for one line more than the step before.
// Waiting before the next command also fixes the order of the lines, since each opener runs on its
// own.
TEST_F(QuadrixMenuCommandTest, TheOpenerGetsEachCommandsPath) {
    const std::string aprom = m_dir.Write("files/a.bin", "x");
    const std::string logs = (m_dir.Path() / "logs").string();
    std::filesystem::create_directories(logs);
    const std::string help = m_dir.Write("ZoOTP_Gang_Writer_UserGuide.pdf", "");
    g_GlobalSetting.ProgramLogFolder = logs;
    g_GlobalSetting.IsSupportProgramLogToExcel = 1;
    std::unique_ptr<CQuadrixDlg> dialog = Start();
    dialog->SetRowFile(1, aprom);
    ASSERT_TRUE(dialog->OnCommand(Menu::kApplicationFolder));
    ASSERT_EQ(WaitFor(m_log, 1), m_dir.Path().string() + "\n");
    // The opener gets the folder that holds the row's file, not the file itself.
    ASSERT_TRUE(dialog->OnCommand(CQuadrixDlg::kOpenFolderIds[0]));
    ASSERT_EQ(WaitFor(m_log, 2), m_dir.Path().string() + "\n" + (m_dir / "files") + "\n");
    ASSERT_TRUE(dialog->OnCommand(Menu::kProgramLogFolder));
    ASSERT_TRUE(WaitFor(m_log, 3).ends_with(logs + "\n"));
    // The OTP gang writer's guide.
    g_GlobalSetting.Mode = 3;
    // The mode is changed just for this command, because it decides which guide is opened; the
    // file found lies in the application folder.
    ASSERT_TRUE(dialog->OnCommand(Menu::kViewHelp));
    g_GlobalSetting.Mode = 0;
    ASSERT_TRUE(WaitFor(m_log, 4).ends_with(help + "\n"));

    // Missing paths are named, nothing opens.
    platform::ScriptedPrompt prompt;
    platform::ScopedPrompt scope(prompt);
    g_GlobalSetting.ProgramLogFolder = m_dir / "nologs";
    dialog->OnCommand(Menu::kProgramLogFolder);
    std::filesystem::remove(aprom);
    dialog->OnCommand(CQuadrixDlg::kOpenFolderIds[0]);
    // One question for each missing path. The second names the file even though the command would
    // have opened its folder.
    ASSERT_EQ(prompt.Questions().size(), 2u);
    EXPECT_EQ(prompt.Questions()[0].text,
              "Directory is not exist. Pleace check it.\nPath:\"" + (m_dir / "nologs") + "\"");
    EXPECT_EQ(prompt.Questions()[1].text, "File is not exist. Pleace check it.\nPath:\"" + aprom + "\"");
}

// The firmware marks follow the box settings file: at start and after each choice, and a choice
// whose firmware file is missing leaves both as they were.
TEST_F(QuadrixMenuCommandTest, TheIcpFirmwareMarkFollowsEachChoice) {
    // The marked item is derived from UsbFwPath in the box settings file, so the file and the menu
    // are checked together after each choice.
    sGlobalSetting& s = g_GlobalSetting;
    s.ICPFirmwareCheck = 1;
    s.IceIniPath = m_dir.Write("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=./Diag/KVDIceFw.bin\r\n");
    m_dir.Write("Diag/KVDAutoFw.bin", "");
    m_dir.Write("Diag/KVDIceFw.bin", "");
    std::unique_ptr<CQuadrixDlg> dialog = Start();
    // Collects the ids of all checked items under the popup, so a second mark left behind would
    // fail the comparison just as a missing one would.
    const auto checked = [&] {
        std::vector<int> ids;
        for (const sMenuItem& menu : dialog->Menu().Bar()) {
            for (const sMenuItem& popup : menu.items) {
                for (const sMenuItem& item : popup.items) {
                    if (popup.text == "ICP Firmware Check" && item.checked) {
                        ids.push_back(item.id);
                    }
                }
            }
        }
        return ids;
    };
    EXPECT_EQ(checked(), std::vector<int>{Menu::kNormalFirmware});
    struct Step {
        int choice;
        int marked;
        const char* path;
    };
    // The steps build on each other. Factory moves both mark and path to KVDAutoFw.bin; Auto has
    // no firmware file here, so the result of the first step must still stand; Normal then moves
    // both back.
    for (const Step step : {Step{Menu::kFactoryFirmware, Menu::kFactoryFirmware, "./Diag/KVDAutoFw.bin"},
                            Step{Menu::kAutoFirmware, Menu::kFactoryFirmware, "./Diag/KVDAutoFw.bin"},
                            Step{Menu::kNormalFirmware, Menu::kNormalFirmware, "./Diag/KVDIceFw.bin"}}) {
        SCOPED_TRACE(step.choice);
        const int menus = m_window.menus;
        ASSERT_TRUE(dialog->OnCommand(step.choice));
        EXPECT_EQ(checked(), std::vector<int>{step.marked});
        // Holds for the choice that changes nothing too, which is why the count is taken anew
        // before each step.
        EXPECT_GT(m_window.menus, menus) << "the bar is drawn again";
        EXPECT_EQ(platform::PrivateProfile(s.IceIniPath).Read("K210", "UsbFwPath"), step.path);
    }
    // The fixture's destructor does not reset these two globals, so the test that sets them does.
    s.ICPFirmwareCheck = 0;
    s.IceIniPath.clear();
}

} // namespace
