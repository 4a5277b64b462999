// The program started for real in module folders of the test's own: settings and chip database
// beside it, the writer mode's lock, the command line, and what each start prints and returns.
#include "App/CQuadrixApp.h"
#include "Common/Cipher/C_EncryptNewPC1.h"
#include "Common/FileIO/C_CUIniFile.h"
#include "Platform/HelperProcess.h"
#include "Platform/ScopedEnvironment.h"
#include "Support/ProgramModule.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramModule;
using testsupport::ProgramResult;

std::string Settings(int mode) {
    return "[Main]\r\nVersion=1.02.003\r\n[DEFAULT_UI_SHOW]\r\nMode=" + std::to_string(mode) +
           "\r\nUIStyle=0\r\n";
}

// One chip in the section of each writer mode; a chip name is only known in its own mode.
constexpr const char* kChipDatabase = R"([QuadrixSonavel1]
AvailableSeries = {GangSeries}
[GangSeries]
AvailableChips = {GANG100}
[GANG100]
ApRomSize = 65536
ChipPID = 0x00243016
SeriesEnum = 0x500001
[QuadrixSonavel2]
AvailableSeries = {GangSeries2}
[GangSeries2]
AvailableChips = {GANG200}
[GANG200]
ApRomSize = 131072
ChipPID = 0x00243A16
SeriesEnum = 0x500002
[ICPToolSpeech]
AvailableSeries = {IcpSeries}
[IcpSeries]
AvailableChips = {ICP300}
[ICP300]
ApRomSize = 262144
ChipPID = 0x00D10300
SeriesEnum = 0x900001
[QuadrixSpeech]
AvailableSeries = {SpeechSeries}
[SpeechSeries]
AvailableChips = {SPEECH400}
[SPEECH400]
ApRomSize = 65536
ChipPID = 0x00D20400
SeriesEnum = 0x700001
[QuadrixOTP]
AvailableSeries = {OtpSeries}
[OtpSeries]
AvailableChips = {OTP500}
[OTP500]
SeriesEnum = 0x900006
)";

class StartupTest : public ::testing::Test {
protected:
    StartupTest() : m_module(FLASHPRESS_PROGRAM, "Flashpress") {
        // Second processes of the test (lock holders) share the program's run-time folder.
        m_env.Set("FLASHPRESS_RUNTIME_DIR", (m_module.Root() / "run").string());
    }

    void WriteModule(int mode) {
        m_module.Write("Flashpress.ini", Settings(mode));
        m_module.Write("ChipProperty.cfg", kChipDatabase);
    }

    // A second process whose executable is also named "Flashpress", holding a writer mode's claim.
    testsupport::HelperProcess OtherInstance(const std::vector<std::string>& arguments) {
        const fs::path other = m_module.Root() / "other";
        fs::create_directories(other);
        fs::copy_file(FLASHPRESS_PLATFORM_HELPER, other / "Flashpress", fs::copy_options::overwrite_existing);
        return testsupport::HelperProcess((other / "Flashpress").string(), arguments);
    }

    ProgramModule m_module;
    testsupport::ScopedEnvironment m_env;
};

TEST_F(StartupTest, PlainAndEncipheredSettingsBothStartTheConsoleRun) {
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        WriteModule(0);
        if (enciphered) {
            const std::string plain = m_module.Write("plain.ini", Settings(0));
            C_EncryptNewPC1 cipher;
            ASSERT_EQ(cipher.EncryptFile(plain.c_str(), (m_module.Folder() + "/Flashpress.ini").c_str(),
                                         C_CUIniFile::kPassPhrase, nullptr),
                      I_Encrypt::kDone);
            fs::remove(plain);
        }
        const ProgramResult run = m_module.Run({"/Help"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.HasLine("Information:  Start to help mode.")) << run.output;
        EXPECT_TRUE(run.HasLine("Example to use command:")) << run.output;
        EXPECT_TRUE(run.HasLine("Ex. \"Flashpress\" /")) << run.output;
        EXPECT_FALSE(run.HasLine("Loading setting fail")) << run.output;
        // The deciphered copy never stays behind.
        for (const auto& entry : fs::recursive_directory_iterator(m_module.Root() / "tmp")) {
            EXPECT_FALSE(entry.is_regular_file()) << entry.path();
        }
    }
}

TEST_F(StartupTest, SettingsThatCannotBeReadEndTheStart) {
    m_module.Write("ChipProperty.cfg", kChipDatabase);
    ProgramResult run = m_module.Run({"/Help"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.HasLine("Loading setting fail, please contact software engineer.")) << run.output;
    EXPECT_TRUE(run.HasLine("Error: No settings file at \"" + m_module.Folder() + "/Flashpress.ini\".")) << run.output;
    EXPECT_FALSE(run.HasLine("Start to help mode")) << run.output;

    const std::string plain = m_module.Write("plain.ini", Settings(0));
    C_EncryptNewPC1 cipher;
    ASSERT_EQ(cipher.EncryptFile(plain.c_str(), (m_module.Folder() + "/Flashpress.ini").c_str(), "WRONG123",
                                 nullptr),
              I_Encrypt::kDone);
    run = m_module.Run({"/Help"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.HasLine("Loading setting fail, please contact software engineer.")) << run.output;
    EXPECT_TRUE(run.HasLine("Error: The settings file \"" + m_module.Folder() + "/Flashpress.ini\" could not be read."))
        << run.output;

    // An enciphered file with one byte of its header changed is no plain INI with every default.
    const std::string settings = m_module.Folder() + "/Flashpress.ini";
    ASSERT_EQ(cipher.EncryptFile(plain.c_str(), settings.c_str(), C_CUIniFile::kPassPhrase, nullptr),
              I_Encrypt::kDone);
    std::string bytes = testsupport::ReadAll(settings);
    bytes[5] = static_cast<char>(bytes[5] ^ 0x01);
    m_module.Write("Flashpress.ini", bytes);
    run = m_module.Run({"/Help"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.HasLine("Loading setting fail, please contact software engineer.")) << run.output;
    EXPECT_TRUE(run.HasLine("Error: The settings file \"" + settings +
                            "\" begins as an enciphered file (\"WENC\") but its header fails its checks: the head of "
                            "record 1 at byte 4 does not add up (its check word is wrong); it is not read."))
        << run.output;
    EXPECT_FALSE(run.HasLine("Start to help mode")) << run.output;
}

TEST_F(StartupTest, TheUsualVersionSpellingsPrintTheVersionAndNothingElse) {
    // Before settings or boxes are looked at: a module folder without either answers too.
    for (const char* spelling : {"--version", "/Version", "-VERSION"}) {
        SCOPED_TRACE(spelling);
        const ProgramResult run = m_module.Run({spelling});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        ASSERT_EQ(run.Lines().size(), 1u) << run.output;
        EXPECT_TRUE(std::regex_match(run.Lines().front(), std::regex("Flashpress [0-9]+\\.[0-9]+\\.[0-9]+")))
            << run.output;
    }
}

TEST_F(StartupTest, ChipDatabaseProblemsAreReportedAndTheStartGoesOn) {
    m_module.Write("Flashpress.ini", Settings(0));
    ProgramResult run = m_module.Run({"/Help"});
    // The help still comes, but a run that printed an error never ends with success.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.HasLine("Can't find the chip config!!!")) << run.output;
    EXPECT_TRUE(run.HasLine("Error: No chip database at \"" + m_module.Folder() + "/ChipProperty.cfg\".")) << run.output;
    EXPECT_TRUE(run.HasLine("Chip Parser Failed!!!")) << run.output;
    const std::string database = m_module.Folder() + "/ChipProperty.cfg";
    EXPECT_TRUE(run.HasLine("Warning: " + database + ": No such file or directory")) << run.output;
    EXPECT_TRUE(run.HasLine("Start to help mode")) << run.output;

    // The line after the system's says why: a file that is no file, a mode without chips.
    ASSERT_EQ(::mkfifo(database.c_str(), 0600), 0);
    run = m_module.Run({"/Help"});
    EXPECT_TRUE(run.HasLine("Chip Parser Failed!!!")) << run.output;
    EXPECT_TRUE(run.HasLine("Warning: " + database + " is a pipe or FIFO, not a regular file")) << run.output;
    std::filesystem::remove(database);

    m_module.Write("ChipProperty.cfg", "[QuadrixSonavel1]\nAvailableSeries = {}\n");
    run = m_module.Run({"/Device:GANG100"});
    EXPECT_TRUE(run.HasLine("Chip Parser Failed!!!")) << run.output;
    EXPECT_TRUE(run.HasLine("Warning: " + database + ": no chip is listed for this writer mode in [QuadrixSonavel1]"))
        << run.output;
    EXPECT_TRUE(run.HasLine("Error:  Can't support to detect the chip item \"GANG100\"")) << run.output;
    EXPECT_EQ(run.exitCode, 1);
}

TEST_F(StartupTest, TheUsualHelpSpellingsPrintTheHelp) {
    WriteModule(0);
    for (const char* spelling : {"--help", "-h", "-?", "/?"}) {
        SCOPED_TRACE(spelling);
        const ProgramResult run = m_module.Run({spelling});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.HasLine("Information:  Start to help mode.")) << run.output;
        EXPECT_TRUE(run.HasLine("Example to use command:")) << run.output;
    }
}

TEST_F(StartupTest, EachWriterModeReadsOnlyItsOwnChips) {
    struct Case {
        int mode;
        const char* chip;
        const char* otherModesChip;
    };
    // Mode 7 is no writer mode: its chips are those of mode 0.
    const Case cases[] = {{0, "GANG200", "ICP300"},
                          {1, "ICP300", "GANG100"},
                          {2, "SPEECH400", "ICP300"},
                          {3, "OTP500", "SPEECH400"},
                          {7, "GANG100", "OTP500"}};
    for (const Case& test : cases) {
        SCOPED_TRACE("mode " + std::to_string(test.mode));
        WriteModule(test.mode);
        ProgramResult run = m_module.Run({std::string("/Device:") + test.chip});
        EXPECT_TRUE(run.HasLine(std::string("Support to detect the chip item \"") + test.chip + "\""))
            << run.output;
        EXPECT_FALSE(run.HasLine("Chip Parser Failed")) << run.output;
        // A chip without an operation runs nothing in any writer mode, and each says so.
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(run.HasLine("the command line asks for none of them"), test.mode == 0) << run.output;

        run = m_module.Run({std::string("/Device:") + test.otherModesChip});
        EXPECT_TRUE(
            run.HasLine(std::string("Can't support to detect the chip item \"") + test.otherModesChip + "\""))
            << run.output;
        EXPECT_EQ(run.exitCode, 1);
    }
}

TEST_F(StartupTest, CommandLineErrorsAndAWindowRunWithoutDisplayFail) {
    WriteModule(0);
    m_module.SetEnvironment("DISPLAY", std::nullopt);
    m_module.SetEnvironment("WAYLAND_DISPLAY", std::nullopt);
    struct Case {
        std::vector<std::string> arguments;
        const char* line;
    };
    const Case cases[] = {
        {{"/NoSuchOption"}, "Error: "},
        {{"/Operation:epv", "/CFG0:0xZZ"}, "Error: "},
        {{}, "Error: the window cannot open: no display"},
    };
    for (const Case& test : cases) {
        const ProgramResult run = m_module.Run(test.arguments);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(run.HasLine(test.line)) << run.output;
    }
}

// A script pays for every shared object a run loads: a console run loads none of the window's nor
// the device roads' (opened when a road is first used), and a window run that cannot load them
// says which file it lacks.
TEST_F(StartupTest, OnlyAWindowRunLoadsTheWindowModule) {
    WriteModule(0);
    m_module.SetEnvironment("LD_DEBUG", "files");
    ProgramResult run = m_module.Run({"/Help"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The loader's own report of each file it maps; some must be there, or it reported nothing.
    EXPECT_TRUE(run.HasLine("file=libc.so")) << run.output;
    for (const char* library : {"libwx_", "libgtk", ProgramModule::kWindowModule, "libhidapi", "libusb", "libudev",
                                "libz.so"}) {
        EXPECT_FALSE(run.HasLine(library)) << library << "\n" << run.output;
    }

    m_module.SetEnvironment("LD_DEBUG", std::nullopt);
    const std::string windowModule = m_module.Folder() + "/" + ProgramModule::kWindowModule;
    ASSERT_TRUE(fs::remove(windowModule));
    run = m_module.Run({});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.HasLine("Error: the window cannot open: " + windowModule)) << run.output;
}

TEST_F(StartupTest, ASimulatedRunSaysSoOnce) {
    WriteModule(0);
    const std::string sim = (m_module.Root() / "sim").string();
    fs::create_directories(sim);
    m_module.Write("../sim/boxes.ini", "[Simulation]\nKeepPauses=0\n");
    m_module.SetEnvironment("FLASHPRESS_SIM", sim);
    const ProgramResult run = m_module.Run({"/Device:GANG100", "/Help"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    int warnings = 0;
    for (const std::string& line : run.Lines()) {
        if (line.rfind("Warning: ", 0) == 0) {
            ++warnings;
            EXPECT_NE(line.find(sim), std::string::npos) << line;
        }
    }
    EXPECT_EQ(warnings, 1) << run.output;
}

TEST_F(StartupTest, AnInstanceOfTheSameModeWithItsWindowOpenKeepsAConsoleRunOff) {
    struct Case {
        int mode;
        std::vector<std::string> other;
        int exitCode; // 1: the start ends there; 0: the run goes on (to its own end)
    };
    const Case cases[] = {
        // The same mode with a window: the console run ends.
        {0, {"window", "UI_Flashpress_Mode_0", "Flashpress - gang writer"}, 1},
        // The same mode, no window: the page locks keep the two off one box, so it goes on.
        {0, {"instance", "UI_Flashpress_Mode_0"}, 0},
        // Another mode's window is no hindrance.
        {0, {"window", "UI_Flashpress_Mode_1", "Flashpress - ICP writer"}, 0},
        // The lock is named with the mode as written, even where the chips are those of mode 0.
        {7, {"window", "UI_Flashpress_Mode_7", "Flashpress"}, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.other[1] + " " + test.other[0]);
        WriteModule(test.mode);
        testsupport::HelperProcess other = OtherInstance(test.other);
        ASSERT_EQ(other.ReadLine(), std::optional<std::string>("first"));
        const ProgramResult run = m_module.Run({"/Device:GANG100", "/Help"});
        EXPECT_EQ(run.exitCode, test.exitCode) << run.output;
        EXPECT_EQ(run.HasLine("Error:  Previous instance of Flashpress is found"), test.exitCode == 1)
            << run.output;
        other.CloseInput();
        EXPECT_EQ(other.Wait(), 0);
    }
}

TEST(QuadrixAppExitTest, ThePendingFileStartsAtExitOnlyWhenItIsStillThere) {
    testsupport::TempDir dir;
    const std::string marker = dir / "started";
    const std::string script = dir.Write("update.sh", "#!/bin/sh\ntouch '" + marker + "'\n");
    fs::permissions(script, fs::perms::owner_all);

    CQuadrixApp removed;
    removed.PendingRunFile = dir / "gone.sh";
    removed.ExitInstance();

    CQuadrixApp app;
    app.PendingRunFile = script;
    app.ExitInstance();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(fs::exists(marker));
}

} // namespace

// Settings are read as they were written, and what reads as no settings is said before the
// defaults are used: each case names the file in its line.
TEST_F(StartupTest, SettingsAreReadAsWrittenAndWhatIsNoSettingsIsNamed) {
    m_module.Write("ChipProperty.cfg", kChipDatabase);
    const std::string settings = m_module.Folder() + "/Flashpress.ini";
    const std::string named = "The settings file \"" + settings + "\" ";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string line; // the line that names the file
        int exitCode; // 1: the start ends there; 0: the run goes on (to its own end)
    };
    const std::vector<Case> cases = {
        {"a byte-order mark before the first section",
         [&] { m_module.Write("Flashpress.ini", "\xEF\xBB\xBF[DEFAULT_UI_SHOW]\r\nMode=1\r\nUIStyle=0\r\n"); }, "", 0},
        {"empty", [&] { m_module.Write("Flashpress.ini", "\xEF\xBB\xBF\r\n"); },
         "Warning:  " + named + "is empty; the built-in settings are used.", 0},
        {"binary",
         [&] { m_module.Write("Flashpress.ini", std::string("[DEFAULT_UI_SHOW]\r\nMode=1\0\x01\x02", 28)); },
         "Warning:  " + named + "is not text (byte 25 is a control character)", 0},
        {"cut short before its first section", [&] { m_module.Write("Flashpress.ini", "; settings of the writ"); },
         "Warning:  " + named + "holds no [section] (is it cut short?)", 0},
        {"a folder",
         [&] {
             fs::remove(settings);
             fs::create_directory(settings);
         },
         "Error: " + named + "is a folder, not a regular file; it is not read.", 1},
        {"a link to nothing",
         [&] {
             fs::remove(settings);
             fs::create_symlink("gone.ini", settings);
         },
         "Error: " + named + "is a symbolic link to \"gone.ini\", which leads to no file; it is not read.", 1},
        {"a link loop",
         [&] {
             fs::remove(settings);
             fs::create_symlink("Flashpress.ini", settings);
         },
         "Error: " + named + "is a symbolic link that leads round in a loop", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove(settings, ignored);
        c.make();
        const ProgramResult run = m_module.Run({"/Device:ICP300"});
        if (c.line.empty()) {
            // Writer mode 1, as the file says: its chip is known.
            EXPECT_TRUE(run.HasLine("Support to detect the chip item \"ICP300\"")) << run.output;
            EXPECT_FALSE(run.HasLine("Warning:  The settings file")) << run.output;
        } else {
            EXPECT_TRUE(run.HasLine(c.line)) << run.output;
        }
        if (c.exitCode == 1) {
            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_FALSE(run.HasLine("No settings file")) << run.output;
        } else {
            // Said before the run goes on with what it read.
            const std::vector<std::string> lines = run.Lines();
            const auto warning = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find("Warning:  The settings file") == 0;
            });
            const auto detect = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                return l.find("detect the chip item") != std::string::npos;
            });
            EXPECT_TRUE(warning == lines.end() || warning < detect) << run.output;
        }
    }
}

// The version or the help beside an operation answers neither: the pair is refused, and
// nothing is done.
TEST_F(StartupTest, VersionOrHelpBesideAnOperationIsRefused) {
    WriteModule(0);
    const std::vector<std::vector<std::string>> lines = {
        {"/Operation:epv", "/Device:GANG100", "/Version"},
        {"--version", "/Operation:v", "/Device:GANG100"},
        {"/Operation:epv", "/Device:GANG100", "/Help"},
        {"/DecryptSetting", "-h"},
    };
    for (const auto& arguments : lines) {
        SCOPED_TRACE(arguments.front() + " " + arguments.back());
        const ProgramResult run = m_module.Run(arguments);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(run.HasLine("Error:  The option /")) << run.output;
        EXPECT_TRUE(run.HasLine("is not taken beside the operation /")) << run.output;
        EXPECT_FALSE(run.HasLine("Start to help mode")) << run.output;
        for (const std::string& line : run.Lines()) {
            EXPECT_FALSE(std::regex_match(line, std::regex("Flashpress [0-9]+\\.[0-9]+\\.[0-9]+"))) << run.output;
        }
    }
    // Alone (or beside what is no operation) each still answers.
    EXPECT_EQ(m_module.Run({"/Console", "--version"}).exitCode, 0);
    EXPECT_EQ(m_module.Run({"/Help", "/Console"}).exitCode, 0);
}

// A run-time folder that may not be used ends the start with a line that names it and why,
// before any box is asked for (which would only report itself busy).
TEST_F(StartupTest, ARefusedRunTimeFolderIsNamedWithItsReason) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a link to another user";
    }
    WriteModule(0);
    const fs::path elsewhere = m_module.Root() / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path theirs = m_module.Root() / "theirs";
    fs::create_symlink(elsewhere, theirs);
    ASSERT_EQ(::lchown(theirs.c_str(), 65534, 65534), 0);
    m_module.SetEnvironment("FLASHPRESS_RUNTIME_DIR", (theirs / "run").string());
    const ProgramResult run = m_module.Run({"/Device:GANG100"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.HasLine("Error:  run-time folder " + (theirs / "run").string() +
                            ": refusing to follow the symbolic link " + theirs.string() + " of uid 65534"))
        << run.output;
    EXPECT_FALSE(run.HasLine("Already other process access")) << run.output;
    EXPECT_TRUE(fs::is_empty(elsewhere));
}
