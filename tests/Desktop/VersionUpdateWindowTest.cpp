// The real program with its window on the test display, checking for a newer version with the
// stand-in downloader and unpacker beside it and the version list served from a test folder (no
// network): the notice comes up, Yes downloads and unpacks the installer, the window closes by
// itself, and the script the program starts at its exit runs the installer once the program has
// ended.
#include "Platform/HelperProcess.h"
#include "Platform/ScopedEnvironment.h"
#include "Support/ProgramModule.h"
#include "XWindowDriver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testsupport::HelperProcess;
using testsupport::ProgramModule;
using testsupport::ReadAll;
using testsupport::XWindowDriver;

const fs::path kTools = fs::path(FLASHPRESS_TESTS_DIR) / "App/Update/tools";

bool PollFor(const std::function<bool()>& condition, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Lays out the module folder and the environment the program starts with; the test adds the served
// files before it starts the program. m_env is declared after m_module, so it is destroyed first,
// while the object that owns the folder still exists.
class VersionUpdateWindowTest : public ::testing::Test {
protected:
    VersionUpdateWindowTest() : m_module(FLASHPRESS_PROGRAM, "Flashpress") {
        m_module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/ChipProperty.cfg", "ChipProperty.cfg");
        m_module.Write("Flashpress.ini",
                       "[Main]\r\nVersion=1.00.000\r\n[DEFAULT_UI_SHOW]\r\nMode=0\r\nUIStyle=0\r\n"
                       "SupportWriter=0\r\nDefaultChip=K243S16\r\n[ADVANCE]\r\nIsCheckVersion=1\r\n");
        m_module.Write("ZoLog.ini", "[Flashpress]\r\nType=1\r\nLevel=3\r\n");
        // Each script is copied to the path under wget/ where the program's folder holds that
        // tool. Mode 0755 makes it executable whatever mode the copy got.
        for (const auto& [from, to] : {std::pair{"DownloaderStandIn.sh", "wget/wget.exe"},
                                       std::pair{"UnpackerStandIn.sh", "wget/7z.exe"}}) {
            const std::string tool = m_module.Copy((kTools / from).string(), to);
            ::chmod(tool.c_str(), 0755);
        }
        const fs::path root = m_module.Root();
        m_env.Set("FLASHPRESS_RUNTIME_DIR", (root / "run").string());
        m_env.Set("XDG_CONFIG_HOME", (root / "config").string());
        m_env.Set("TMPDIR", (root / "tmp").string());
        // The test expects AutoRun.bat under HOME, in Veltrane/Install/Flashpress; moving HOME
        // puts it inside the module's root.
        m_env.Set("HOME", (root / "home").string());
        m_env.Set("STANDIN_SERVE_DIR", (root / "serve").string());
        m_env.Set("STANDIN_LOG", (root / "tools.log").string());
        // Values set in the shell that runs the tests would otherwise stay in the environment.
        m_env.Unset("STANDIN_FAIL_NAME");
        m_env.Unset("STANDIN_UNPACK_EXIT");
        m_env.Unset("STANDIN_HANG");
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "sim");
        // copy_file makes no folders, so sim has to exist by now.
        fs::copy_file(std::string(FLASHPRESS_SAMPLES_DIR) + "/boxes.ini", root / "sim/boxes.ini");
        m_env.Set("FLASHPRESS_SIM", (root / "sim").string());
    }

    ProgramModule m_module;
    testsupport::ScopedEnvironment m_env;
};

TEST_F(VersionUpdateWindowTest, YesDownloadsTheInstallerClosesTheWindowAndRunsItAfterTheProgram) {
    if (!XWindowDriver::Available()) {
        GTEST_SKIP() << "needs a display and xdotool";
    }
    const fs::path root = m_module.Root();
    const fs::path serve = root / "serve";
    fs::create_directories(serve);
    fs::create_directories(root / "staging");
    // The served names equal the last parts of the addresses looked for below: Versions.txt,
    // README.md and new.tar. Each temporary stream closes at the end of its statement, so the
    // files are complete before the program starts. The last column names the file inside the
    // archive, and the notes are expected from the archive's own folder: tools/new.tar leads to
    // tools/README.md.
    std::ofstream(serve / "Versions.txt")
        << "; number | tool | - | version | archive | installer\n"
        << "1|Flashpress|x|1.2.0|https://updates.example/tools/new.tar|setup.sh\n";
    std::ofstream(serve / "README.md") << "fixes\n";
    const fs::path installed = root / "installed";
    {
        // The inner block closes the stream, so the script is fully written before tar packs it.
        // Running it leaves a marker file, the test's proof that the installer ran.
        std::ofstream setup(root / "staging/setup.sh");
        setup << "#!/bin/sh\necho installed > '" << installed.string() << "'\n";
    }
    ::chmod((root / "staging/setup.sh").c_str(), 0755);
    // With -C the member is stored as plain setup.sh, the name in the list's last column, and not
    // with its folder path.
    ASSERT_EQ(std::system(("tar -cf '" + (serve / "new.tar").string() + "' -C '" +
                           (root / "staging").string() + "' setup.sh")
                              .c_str()),
              0);

    HelperProcess program(m_module.ProgramPath(), {});
    XWindowDriver x;
    ASSERT_TRUE(x.WaitForWindow(program.Pid(), "^Flashpress - V")) << "the window did not open";
    // The notice belongs to the same process as the main window, so only the title pattern tells
    // them apart.
    const auto notice = x.WaitForWindow(program.Pid(), "^Version Update$");
    ASSERT_TRUE(notice) << "no notice\n" << ReadAll(root / "tools.log");
    // Yes has the focus.
    ASSERT_TRUE(x.Focus(*notice));
    ASSERT_TRUE(x.Keys({"space"}));

    // The test sends no close request: the window has to go as a result of the key press alone.
    ASSERT_TRUE(x.WaitUntilGone(program.Pid(), "^Flashpress - V", std::chrono::seconds(60)))
        << "the window stays: Yes never reached the notice\n"
        << ReadAll(root / "tools.log");
    // Reaping the program comes first because the installer runs only after it has ended. The
    // marker can therefore appear later than the exit, which is why it is polled for.
    EXPECT_EQ(program.Wait(), 0);
    ASSERT_TRUE(PollFor([&] { return fs::exists(installed); }, std::chrono::seconds(60)))
        << "the installer never ran\n"
        << ReadAll(m_module.Folder() + "/Flashpress.log");
    EXPECT_EQ(ReadAll(installed), "installed\n");

    // The version list, the notes and the archive were fetched; the archive was unpacked with
    // the password.
    const std::string tools = ReadAll(root / "tools.log");
    // The brackets are part of the searched text, so an address that merely begins with one of
    // these does not match.
    for (const char* fetched : {"[https://github.com/OpenVeltrane/ZoSpeech-Tools/raw/master/Versions.txt]",
                                "[https://updates.example/tools/README.md]",
                                "[https://updates.example/tools/new.tar]", "[-p730264]"}) {
        EXPECT_NE(tools.find(fetched), std::string::npos) << fetched << "\n" << tools;
    }
    const std::string script = (root / "home/Veltrane/Install/Flashpress/AutoRun.bat").string();
    // Read after Wait has returned, when the program can add no more lines. The quoted path in the
    // expected entry is built from the moved HOME.
    const std::string log = ReadAll(m_module.Folder() + "/Flashpress.log");
    EXPECT_NE(log.find("[Install Batch File] \"" + script + "\""), std::string::npos) << log;
}

} // namespace
