// The firmware offer of the online box over HID: who is asked, what Yes writes into the simulated
// box, a read-back that differs, and a No that is remembered.
#include "IcpPageTestSupport.h"

#include "Common/Log/GetAppLogger.h"
#include "Common/Sys/ModuleInstance.h"
#include "Links/CK210OnlineICPCmd.h"
#include "Platform/PrivateProfile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

using icptest::IcpBox;
using icptest::IcpPageTest;

namespace {

constexpr BYTE kMarker[6] = {0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};
const char* kQuestion = "F/W Version is different.\nUpdate F/W with the bundled F/W file?\n\n"
                        "F/W of USB: 1020304.\nF/W of Tessaron: 2000001.";

// A firmware image of version 02.00.00.01 whose bytes never hold 0x5A.
std::string FirmwareImage() {
    std::string image(4096, '\0');
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>(0x10 + (i * 7) % 0x40);
    }
    const BYTE version[4] = {0x02, 0x00, 0x00, 0x01};
    std::copy(version, version + 4, image.begin() + 16);
    std::copy(kMarker, kMarker + 6, image.begin() + 22);
    return image;
}

class IcpFirmwareTest : public IcpPageTest {
protected:
    void SetUpFiles(const std::string& flag = "") {
        env.dir.Write("exe/fw/Hid_Tessaron.bin", FirmwareImage());
        WriteIceIni("[K210]\nUsbHIDFwPath=fw/Hid_Tessaron.bin\n" + flag);
    }
    int UpgradeFlag() const {
        return static_cast<int>(
            GetPrivateProfileIntA("K210", "UpgradeFWFlag", 0, g_GlobalSetting.IceIniPath.c_str()));
    }
    DWORD BoxVersion() {
        CK210OnlineICPCmd box;
        EXPECT_EQ(box.OpenDevice(), 1);
        std::string text;
        DWORD version = 0;
        box.GetFirmwareVersion(text, version);
        box.CloseDevice();
        return version;
    }
};

} // namespace

TEST_F(IcpFirmwareTest, NoOfferForFlagTwoOrADiskBox) {
    struct Case {
        const char* name;
        std::string faces;
        std::string flag;
    };
    const std::vector<Case> cases = {
        {"flag 2 skips a HID box", "hid", "UpgradeFWFlag=2\n"},
        {"a disk box is never offered", "disk", ""},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpFiles(c.flag);
        Simulate(IcpBox(c.faces), "", "sim" + std::to_string(folder++));
        auto page = MakePage();
        page->CheckFirmwareOnlyThread();
        EXPECT_TRUE(Questions().empty());
        EXPECT_EQ(BoxVersion(), 0x01020304u);
    }
}

TEST_F(IcpFirmwareTest, YesWritesTheBundledFirmwareIntoTheBox) {
    SetUpFiles();
    Simulate(IcpBox("hid"), "");
    env.UseConsole();
    m_prompt.PushAnswer(IDYES);
    auto page = MakePage();
    page->CheckFirmwareOnlyThread();
    ASSERT_EQ(Questions(), std::vector<std::string>{kQuestion});
    EXPECT_EQ(BoxVersion(), 0x02000001u);
    const auto lines = env.StatusLines();
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.rfind("Error:", 0) == 0; }));
}

TEST_F(IcpFirmwareTest, FlippedReadBackByteFailsTheCompareAndKeepsTheVersion) {
    SetUpFiles();
    Simulate(IcpBox("hid", "FaultRead=E1#1+ byte 5 0x5A\n"), "");
    env.UseConsole();
    m_prompt.PushAnswer(IDYES);
    auto page = MakePage();
    page->CheckFirmwareOnlyThread();
    const auto lines = env.StatusLines();
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "Error: Compare Firmware File Fail") != lines.end());
    EXPECT_EQ(BoxVersion(), 0x01020304u);
}

TEST_F(IcpFirmwareTest, NoIsWrittenOnceAndKeptForThePagesLife) {
    SetUpFiles("UpgradeFWFlag=1\n");
    Simulate(IcpBox("hid"), "");
    m_prompt.PushAnswer(IDNO);
    auto page = MakePage();
    page->CheckFirmwareOnlyThread();
    EXPECT_EQ(Questions().size(), 1u);
    EXPECT_EQ(UpgradeFlag(), 2);
    // As if the write had failed (a read-only program folder): the page still asks no more.
    WriteIceIni("[K210]\nUsbHIDFwPath=fw/Hid_Tessaron.bin\nUpgradeFWFlag=1\n");
    page->CheckFirmwareOnlyThread();
    EXPECT_EQ(Questions().size(), 1u);
    EXPECT_EQ(BoxVersion(), 0x01020304u);
    // A page of the main dialog puts the question back when it stops.
    page->StopAll();
    EXPECT_EQ(UpgradeFlag(), 1);
}

TEST_F(IcpFirmwareTest, ConsoleAutomaticNoWritesNothing) {
    SetUpFiles("UpgradeFWFlag=1\n");
    Simulate(IcpBox("hid"), "");
    env.UseConsole();
    auto page = MakePage(0);
    page->CheckFirmwareOnlyThread();
    EXPECT_EQ(Questions().size(), 1u);
    EXPECT_EQ(UpgradeFlag(), 1);
    EXPECT_TRUE(page->IsFirmwareDeclined());
}

namespace {

// Answers Yes and notes the thread that asked.
class ThreadNotingPrompt final : public platform::IPrompt {
public:
    int Ask(HWND, std::string_view, std::string_view, UINT) override {
        asker = std::this_thread::get_id();
        return IDYES;
    }
    std::thread::id asker;
};

} // namespace

TEST_F(IcpFirmwareTest, WorkersQuestionIsAskedOnTheWindowThread) {
    ThreadNotingPrompt prompt;
    platform::ScopedPrompt scoped(prompt);
    auto page = MakePage();
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = page->Frame().Ask("F/W?", "", MB_YESNO); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (answer.load() == 0 && std::chrono::steady_clock::now() < end) {
        platform::PumpThreadMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker.join();
    EXPECT_EQ(answer.load(), IDYES);
    EXPECT_EQ(prompt.asker, std::this_thread::get_id());
    // A window that went answers as a console would: the cautious No.
    page->Frame().WindowTarget().Detach();
    std::thread late([&] { answer = page->Frame().Ask("F/W?", "", MB_YESNO); });
    late.join();
    EXPECT_EQ(answer.load(), IDNO);
}

// The window's device check asks for the firmware file's version on every poll (every two
// seconds): a missing Diag/mUsbIce.ini, or a firmware file it names that is not there, is logged
// once for as long as it stays so, not on every check.
TEST_F(IcpFirmwareTest, AFirmwareFileProblemIsLoggedOnceNotOnEveryCheck) {
    Simulate(IcpBox("hid"), "");
    const std::filesystem::path exe = env.dir.Path() / "exe";
    env.dir.Write("exe/ZoLog.ini", "[Halcyd]\r\nLevel=3\r\nType=1\r\n");
    // In a process of its own, whose log is that of a module in the test's program folder (the
    // logger takes its settings and its file from beside its module, as the driver's does).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        void* library = ::dlopen((exe / "Halcyd.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        g_hInstance = library != nullptr ? ::dlsym(library, "LoadWIce") : nullptr;
        if (g_hInstance == nullptr || GetAppLogger()->Init() != 1) {
            ::_exit(2);
        }
        auto page = MakePage();
        for (int i = 0; i < 3; ++i) {
            page->CheckFirmwareOnlyThread();
        }
        WriteIceIni("[K210]\nUsbHIDFwPath=fw/none.bin\n");
        for (int i = 0; i < 3; ++i) {
            page->CheckFirmwareOnlyThread();
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string log = ReadFile((exe / "Halcyd.log").string());
    const auto count = [&log](const std::string& text) {
        size_t found = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_EQ(count(g_GlobalSetting.IceIniPath + " is missing"), 1u) << log;
    EXPECT_EQ(count("fw/none.bin: "), 1u) << log;
}
