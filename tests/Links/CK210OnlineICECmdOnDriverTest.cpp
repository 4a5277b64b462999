// The emulator binding on the real driver, loaded from a module folder of the test's own over a
// simulated emulator box: the operations' codes for success and for the box's failures, and the
// driver's firmware question reaching the program's prompt through the binding's main window.
#include "Links/CK210OnlineICECmd.h"
#include "Platform/Prompt.h"
#include "Platform/ScopedEnvironment.h"
#include "Settings/sGlobalSetting.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>

using testsupport::TempDir;

namespace {

// Gives the driver a module folder, a simulated box and a runtime folder of its own, so a test
// needs no emulator and leaves the program's global settings as they were.
class IceBindingOnDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before anything is changed, so that TearDown has the earlier values to put back.
        m_saved = {g_GlobalSetting.Mode, g_GlobalSetting.IsEnforceHIDConnection, g_GlobalSetting.ExeFolder};
        std::filesystem::copy_file(FLASHPRESS_HALCYD, m_module.Path() / "Halcyd.so");
        std::filesystem::copy_file(FLASHPRESS_VANTRY_STANDIN, m_module.Path() / "Vantry.so");
        m_module.Write("ChipProperty.cfg", "[SpeechSupportedMainBody]\nAvailableMainBodys={K210L}\n"
                                           "[K210L]\nICE_ID=2101\n");
        m_module.Write("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=IceFw.bin\r\n");
        std::string image(0x400, '\x11');
        image.replace(image.size() - 12, 4, std::string("\x01\x02\x03\x05", 4));
        m_module.Write("IceFw.bin", image);
        m_box.Write("boxes.ini", "[ICE]\nKind=icebox\nFaces=disk\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\n"
                                 "HidProduct=0x5025\nFirmware=01.02.03.04\nChipId=0x2101\nPdid=0x00002101\n"
                                 "ApromSize=512K\nCfgSize=16\n");
        // A valid settings file that lists no box; Unplug points the simulation at it.
        m_noBox.Write("boxes.ini", "[Simulation]\nKeepPauses=0\n");
        m_env.Set("FLASHPRESS_SIM", m_box.Path().string());
        m_env.Set("FLASHPRESS_RUNTIME_DIR", m_runtime.Path().string());
        g_GlobalSetting.Mode = 1;
        g_GlobalSetting.IsEnforceHIDConnection = 0;
        // Has to be set before a CK210OnlineICECmd is made, as the tests expect the library to be
        // bound right after construction.
        g_GlobalSetting.ExeFolder = m_module.Path().string();
    }
    void TearDown() override {
        g_GlobalSetting.Mode = std::get<0>(m_saved);
        g_GlobalSetting.IsEnforceHIDConnection = std::get<1>(m_saved);
        g_GlobalSetting.ExeFolder = std::get<2>(m_saved);
    }
    void Unplug() { m_env.Set("FLASHPRESS_SIM", m_noBox.Path().string()); }

    TempDir m_module;
    TempDir m_box;
    TempDir m_noBox;
    TempDir m_runtime;
    testsupport::ScopedEnvironment m_env;
    platform::ScriptedPrompt m_prompt;
    // Declared after m_prompt, so it is destroyed first and does not refer to a prompt that is
    // gone.
    platform::ScopedPrompt m_scope{m_prompt};
    std::tuple<int32_t, BYTE, std::string> m_saved;
};

TEST_F(IceBindingOnDriverTest, OperationsSucceedOnTheBoxAndTheFirmwareQuestionReachesThePrompt) {
    CK210OnlineICECmd cmd;
    ASSERT_TRUE(cmd.IsLibraryBound());
    // The question comes up inside OpenICE, so its answer must be waiting beforehand.
    m_prompt.PushAnswer(IDNO);
    ASSERT_EQ(cmd.OpenICE("K210L"), 1);
    const auto questions = m_prompt.Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text,
              "F/W Versions are different.\nUpdate F/W with the bundled F/W file?\n\nF/W of "
              "USB: 1020304.\nF/W of IDE: 1020305.");
    EXPECT_EQ(questions[0].style, static_cast<UINT>(MB_YESNO));
    BYTE word[4] = {};
    EXPECT_EQ(cmd.ReadConfigWord(word), 1);
    BYTE block[8] = {};
    int32_t n = 8;
    EXPECT_EQ(cmd.ReadConfigBlock(block, &n), 1);
    DWORD pdid = 0;
    EXPECT_EQ(cmd.GetChipPDID(&pdid), 1);
    // The Pdid written into boxes.ini, read back through the driver.
    EXPECT_EQ(pdid, 0x2101u);
    EXPECT_EQ(cmd.EnterICP(), 1);
    EXPECT_EQ(cmd.LeaveICP(), 1);
    // The No was kept: the programming open does not ask again.
    EXPECT_EQ(cmd.OpenICP("K210L"), 1);
    EXPECT_EQ(m_prompt.Questions().size(), 1u);
}

TEST_F(IceBindingOnDriverTest, FailuresOfTheBoxGiveTheOperationsCodes) {
    using Operation = std::function<int(CK210OnlineICECmd&)>;
    // code is what the operation returns when it fails. name is more than a label: the loop picks
    // by it which cases get an OpenICE first.
    struct Case {
        const char* name;
        int code;
        Operation run;
    };
    const Case cases[] = {
        {"OpenICE of an unknown chip", 4, [](CK210OnlineICECmd& c) { return c.OpenICE("Ghost"); }},
        {"OpenICP", 22, [](CK210OnlineICECmd& c) { return c.OpenICP("K210L"); }},
        {"EnterICP", 64, [](CK210OnlineICECmd& c) { return c.EnterICP(); }},
        {"LeaveICP", 65, [](CK210OnlineICECmd& c) { return c.LeaveICP(); }},
        {"ReadConfigWord", 16,
         [](CK210OnlineICECmd& c) {
             BYTE word[4];
             return c.ReadConfigWord(word);
         }},
        {"GetChipPDID", 17,
         [](CK210OnlineICECmd& c) {
             DWORD pdid = 0;
             return c.GetChipPDID(&pdid);
         }},
    };
    Unplug();
    for (const Case& c : cases) {
        // A new object for each case, so a failed open in one cannot change the code of the next.
        CK210OnlineICECmd cmd;
        ASSERT_TRUE(cmd.IsLibraryBound());
        // The two open cases make their own attempt. For the others OpenICE fails with 4 but
        // leaves a driver object behind, so that the operation answers with its own code, such as
        // 64 for EnterICP, and not with the 0 given without a driver object.
        if (std::string(c.name) != "OpenICE of an unknown chip" && std::string(c.name) != "OpenICP") {
            // A driver object without an open box.
            EXPECT_EQ(cmd.OpenICE("K210L"), 4) << c.name;
        }
        EXPECT_EQ(c.run(cmd), c.code) << c.name;
    }
    // Without a driver object there is nothing to ask: 0.
    g_GlobalSetting.IsEnforceHIDConnection = 1;
    // Made after the setting was changed, because the object above was bound without it; TearDown
    // puts the setting back.
    CK210OnlineICECmd forced;
    EXPECT_EQ(forced.EnterICP(), 0);
}

} // namespace
