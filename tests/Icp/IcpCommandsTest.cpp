// The ICP page's command field, its stop, its console process and the Start and Upload handlers.
#include "IcpPageTestSupport.h"

#include "App/QuadrixConstants.h"
#include "Platform/HelperProcess.h"
#include "Platform/PrivateProfile.h"

#include <algorithm>
#include <filesystem>

using icptest::IcpBox;
using icptest::IcpPageTest;

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST_F(IcpPageTest, EveryCommandRunsOnceAndLeavesTheCheckBehind) {
    Simulate("[Simulation]\n", "");
    g_GlobalSetting.CheckDeviceInterval = 0;
    env.UseConsole();
    struct Case {
        int command;
        int after;
        const char* failure; // the run's one failure line with no box attached, or null
    };
    const std::vector<Case> cases = {{0, 0, nullptr},
                                     {1, 1, nullptr},
                                     {2, 1, nullptr},
                                     {3, 1, "Error: Open Device Fail!!!"},
                                     {4, 1, "Error: Open device fail"},
                                     {5, 1, nullptr},
                                     // The object check says nothing when the box does not open.
                                     {6, 1, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto page = MakePage();
        const size_t before = env.StatusLines().size();
        page->Frame().SetCommand(c.command);
        page->Frame().WorkerStep();
        EXPECT_EQ(page->Frame().GetCommand(), c.after);
        const auto all = env.StatusLines();
        const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        const auto errors = std::count_if(lines.begin(), lines.end(),
                                          [](const std::string& line) { return line.rfind("Error: ", 0) == 0; });
        EXPECT_EQ(errors, c.failure != nullptr ? 1 : 0);
        if (c.failure != nullptr) {
            EXPECT_TRUE(Contains(lines, c.failure));
        }
    }
}

TEST_F(IcpPageTest, StopAllResetsTheFlagsItOwns) {
    struct Case {
        const char* name;
        int updateFlagOnStop;
        bool iniFiles;
        int upgradeFlag; // -1: no file
        int interrupt;   // -1: no file
    };
    const std::vector<Case> cases = {
        {"main dialog's page", 1, true, 1, 0},
        {"console page", 0, true, 2, 0},
        {"no INI files: none made", 1, false, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(env.dir.Path() / "exe" / "Diag");
        std::filesystem::remove(g_GlobalSetting.InterruptIniPath);
        if (c.iniFiles) {
            WriteIceIni("[K210]\nUpgradeFWFlag=2\n");
            env.dir.Write("exe/ZoInterrupt.ini", "[Interrupt]\nIsInterrupt=1\n");
        }
        auto page = MakePage(c.updateFlagOnStop);
        page->StopAll();
        if (c.upgradeFlag < 0) {
            EXPECT_FALSE(std::filesystem::exists(g_GlobalSetting.IceIniPath));
            EXPECT_FALSE(std::filesystem::exists(g_GlobalSetting.InterruptIniPath));
            continue;
        }
        EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("K210", "UpgradeFWFlag", 0, g_GlobalSetting.IceIniPath.c_str())),
                  c.upgradeFlag);
        EXPECT_EQ(static_cast<int>(
                      GetPrivateProfileIntA("Interrupt", "IsInterrupt", 9, g_GlobalSetting.InterruptIniPath.c_str())),
                  c.interrupt);
    }
}

TEST_F(IcpPageTest, ConsoleProcessRefusedWhileAnotherProcessHoldsThePage) {
    Simulate("[Simulation]\n", "");
    env.UseConsole();
    testsupport::HelperProcess holder({"lock", std::string(kMutexK210Tessaron)});
    ASSERT_EQ(holder.ReadLine(), "locked");
    auto page = MakePage(0);
    EXPECT_EQ(page->ConsoleProcess(1), 0);
    EXPECT_TRUE(Contains(env.StatusLines(), "Error: Already other process access"));
}

TEST_F(IcpPageTest, StartAndUploadNeedTheDeviceOfThePath) {
    struct Case {
        const char* name;
        int path;
        std::string boxes;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"offline: the dongle alone", 2, IcpBox("disk", "Flash1Size=1M\nFlash2Size=1M\n"), true},
        {"online: dongle without a board", 1, IcpBox("disk", "Cid=0x777\n"), false},
        {"online: dongle and board", 1, IcpBox("disk", "Cid=0x2101\n"), true},
        {"nothing attached", 2, "[Simulation]\n", false},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulate(c.boxes, "", "sim" + std::to_string(folder++));
        auto page = MakePage();
        page->SetICPMode(c.path);
        page->CheckDevice();
        const size_t asked = Questions().size();
        EXPECT_EQ(page->OnStart(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(page->Frame().GetCommand(), CDialogWriterForK210Tessaron::kCommandProcess);
            EXPECT_EQ(Questions().size(), asked);
            // A second Start while the first is pending is refused without a word.
            EXPECT_FALSE(page->OnStart());
            EXPECT_FALSE(page->OnUpload((env.dir.Path() / "up.txt").string()));
        } else {
            ASSERT_EQ(Questions().size(), asked + 1);
            EXPECT_EQ(Questions().back(), "Please check device exists.");
            EXPECT_FALSE(page->OnUpload((env.dir.Path() / "up.bin").string()));
            EXPECT_EQ(Questions().back(), "Please check device exists.");
        }
    }
}

TEST_F(IcpPageTest, LimitOutsideItsRangeRefusesTheRun) {
    Simulate(IcpBox("disk"), "");
    struct Case {
        const char* limit;
        bool accepted;
    };
    const std::vector<Case> cases = {{"0", false}, {"4294967295", false}, {"99999999999999999999", false},
                                     {"1", true},  {"4294967294", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        auto page = MakePage();
        page->SetICPMode(2);
        page->CheckDevice();
        page->SetControlChecked(sIcpPageShown::SetLimit, true);
        page->SetEditText(sIcpPageShown::LimitEdit, c.limit);
        const size_t asked = Questions().size();
        EXPECT_EQ(page->OnStart(), c.accepted);
        if (!c.accepted) {
            ASSERT_EQ(Questions().size(), asked + 1);
            EXPECT_EQ(Questions().back(), "Limit Number Range 1 ~ 4294967294");
        }
    }
}
