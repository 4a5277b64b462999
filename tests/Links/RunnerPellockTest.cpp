#include "Links/CPellockCmd.h"

#include "RunnerStandIn.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace runnertest;
using namespace std::chrono_literals;
using Events = std::vector<std::string>;
using Images = std::vector<CPellockCmd::SpiImage>;

namespace {

// Members are built in the order they are declared and destroyed in reverse. The runner comes
// last, so TMPDIR already points into the test's own folder when it is made, and the handler and
// the folders still exist while its destructor removes the image folder.
class PellockRunner : public ::testing::Test {
protected:
    // The temporary folder is created here, before a test can call GenerateSPIFiles, which makes
    // its private folder inside it.
    PellockRunner() : m_runner(std::make_unique<CPellockCmd>(m_module.Path())) {
        fs::create_directories(m_temp);
        m_runner->SetHandler(&m_handler);
    }

    CPellockCmd& Runner() { return *m_runner; }

    // The kind has to be set before Execute, since it decides how the lines are read. The events
    // are cleared first, so a test that runs the tool twice sees those of the last run alone. The
    // result is 1 for a run that ended well and 0 for one that did not.
    int Run(int kind, const std::string& arguments) {
        m_runner->SetCommandKind(kind);
        m_handler.Events.clear();
        return m_runner->Execute(m_runner->GetToolPath() + " " + arguments);
    }

    int RunRaw(int kind, const std::string& output) {
        const std::string file = m_module.Write("output.txt", output);
        ScopedEnvironment env({{"STANDIN_SCENARIO", "raw"}, {"STANDIN_OUTPUT", file}});
        return Run(kind, "/OTP");
    }

    ModuleFolder m_module;
    // The user's temporary folder, where the runner makes its private folders.
    fs::path m_temp = m_module.Root() / "tmp";
    ScopedEnvironment m_tmpdir{{"TMPDIR", m_temp.string()}};
    RecordingHandler m_handler;
    std::unique_ptr<CPellockCmd> m_runner;
};

} // namespace

TEST_F(PellockRunner, DeviceInformation) {
    EXPECT_EQ(Runner().GetToolPath(), m_module.Path() + "/OTP_Writer/Pellock.exe");
    EXPECT_TRUE(Runner().IsToolExist());
    ASSERT_EQ(Run(CPellockCmd::kDeviceInfo, "/DeviceOption:c /INFO"), 1);
    EXPECT_EQ(Runner().IsDongleConnected(), 1);
    EXPECT_EQ(Runner().IsChipFound(), 1);
    EXPECT_EQ(Runner().GetChipName(), "KVD0501");
    EXPECT_EQ(Runner().GetVersion(), "2.01.003");
    EXPECT_EQ(Runner().GetOfflineLock(), 7);
    EXPECT_TRUE(m_handler.Events.empty());
    const auto runs = m_module.Runs(kPellock);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].WorkingFolder, m_module.ToolFolder(kPellock));
    EXPECT_EQ(runs[0].Args, (std::vector<std::string>{"/DeviceOption:c", "/INFO"}));
    ExpectGone(runs[0].Pid);

    // A box without a chip: what the last run found does not stand.
    ScopedEnvironment env({{"STANDIN_CHIP", "(None)"}});
    ASSERT_EQ(Run(CPellockCmd::kDeviceInfo, "/DeviceOption:c /INFO"), 1);
    EXPECT_EQ(Runner().IsDongleConnected(), 1);
    EXPECT_EQ(Runner().IsChipFound(), 0);
    EXPECT_EQ(Runner().GetChipName(), "");
}

TEST_F(PellockRunner, DeviceLines) {
    struct Case {
        const char* output;
        int dongle;
        int chip;
        const char* name;
        int lock;
        const char* version;
    };
    // Later lines work on what earlier ones left: "(None)" keeps the flag at 0 but leaves the name
    // "K211AB", and a lock value that is not a number leaves the 3 before it. "-2 " is read in
    // spite of its trailing space, while 99999999999 does not fit an int and gives 0. The version
    // text is kept as it comes, leading space included.
    const Case cases[] = {
        {"[DEVICE] Chip: K211AB\r\n[DEVICE] Chip: (None)\r\n", 0, 0, "K211AB", 0, ""},
        {"[DEVICE] Dongle: Connect\r\n[DEVICE] Dongle:Disconnect\r\n", 0, 0, "", 0, ""},
        {"[OTHER] Dongle: Connect\r\nDEVICE Dongle: Connect\r\n", 0, 0, "", 0, ""}, // the tag, literally
        {"[DEVICE] OfflineLock: 3\r\n[DEVICE] OfflineLock: locked\r\n[DEVICE] OfflineLock:\r\n", 0, 0, "", 3,
         ""},
        {"[DEVICE] OfflineLock: -2 \r\n", 0, 0, "", -2, ""},
        {"[DEVICE] OfflineLock: 99999999999\r\n", 0, 0, "", 0, ""},
        {"[DEVICE] Chip:KVD8\r\n[DEVICE] Version: 1.0\r\n", 0, 1, "KVD8", 0, " 1.0"},
    };
    // One runner goes through all the cases, so a value carried over from the case before would
    // show: the second case expects an empty name right after "K211AB".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ASSERT_EQ(RunRaw(CPellockCmd::kDeviceInfo, c.output), 1);
        EXPECT_EQ(Runner().IsDongleConnected(), c.dongle);
        EXPECT_EQ(Runner().IsChipFound(), c.chip);
        EXPECT_EQ(Runner().GetChipName(), c.name);
        EXPECT_EQ(Runner().GetOfflineLock(), c.lock);
        EXPECT_EQ(Runner().GetVersion(), c.version);
    }
}

TEST_F(PellockRunner, OtpWorkReportsItsPhasesAndPasses) {
    const std::string file = m_module.Write("my files/voice.obj", "data");
    // The path contains a space and is quoted in the command line. The arguments checked below
    // show that it reaches the tool as one argument with the quotes taken off.
    ASSERT_EQ(Run(CPellockCmd::kOtpWork, "/OTPOption:bpvl /ObjBinFile:\"" + file + "\" /OTP"), 1);
    EXPECT_EQ(m_handler.Events, (Events{"result:1",    "message:Blank Check Process",
                                        "progress:50", "progress:100",
                                        "result:0",    "message:[OTP] Blank Check: Done",
                                        "result:1",    "message:Program File Process",
                                        "progress:50", "progress:100",
                                        "result:0",    "message:[OTP] Program: Done",
                                        "result:1",    "message:Verify File Process",
                                        "progress:50", "progress:100",
                                        "result:0",    "message:[OTP] Verify: Done",
                                        "result:1",    "message:Lock Process",
                                        "result:0",    "message:[OTP] Lock: Done",
                                        "status:green"}));
    EXPECT_EQ(Runner().IsOtpWorkPassed(), 1);
    EXPECT_EQ(Runner().IsBlankCheckDone(), 0) << "the work run only reports progress";
    EXPECT_EQ(m_module.Runs(kPellock).back().Args,
              (std::vector<std::string>{"/OTPOption:bpvl", "/ObjBinFile:" + file, "/OTP"}));

    // The "(X)" line and the exit status 1 that ends the run: its lines are read, and it failed.
    ScopedEnvironment env({{"STANDIN_SCENARIO", "fail"}});
    // The runner passed just before, so the 0 read afterwards also shows that a failed run takes
    // back the earlier pass.
    ASSERT_EQ(Run(CPellockCmd::kOtpWork, "/OTPOption:bpvl /OTP"), 0);
    EXPECT_EQ(m_handler.Events,
              (Events{"result:1", "message:Program File Process", "progress:20", "status:red"}));
    EXPECT_EQ(Runner().IsOtpWorkPassed(), 0);
}

TEST_F(PellockRunner, SpiWorkReportsItsPhasesAndLocks) {
    ASSERT_EQ(Run(CPellockCmd::kSpiWork, "/SPIOption:dvl /ObjBinFile:\"a.bin\" /SPI"), 1);
    // The lock phase opens with "result:0" here, whereas the OTP run above opens its own with
    // "result:1". Code that handles these events cannot take "result:1" as the mark of every new
    // phase.
    EXPECT_EQ(m_handler.Events,
              (Events{"result:1", "message:Program File Process", "progress:30", "progress:100", "result:0",
                      "message:[SPI] Download: Done", "result:1", "message:Verify File Process",
                      "progress:30", "progress:100", "result:0", "message:[SPI] Verify: Done", "result:0",
                      "message:Lock Process", "result:0", "message:[SPI] Lock: Done", "status:green"}));
    EXPECT_EQ(Runner().IsSpiWorkPassed(), 1);
    EXPECT_EQ(Runner().IsSpiLockDone(), 1);
}

// The step kinds that no page uses yet, each with its own tag, phases and flag.
TEST_F(PellockRunner, StepKinds) {
    // `flag` points to the getter that belongs to the kind, so a single loop can check a different
    // result for each case.
    struct StepCase {
        int kind;
        const char* output;
        Events events;
        int (CPellockCmd::*flag)() const;
        int flagValue;
    };
    // The flag does not stand for the tool's verdict. A program step at 100 percent sets it
    // without a "Done" line, and the SPI verify case keeps it at 1 although "(X)" turned the
    // status red. A verify that stops at 60 leaves it at 0. The OTP lock kind does not read
    // percentages: it passes the line on as a message and takes its flag from "Lock: Done".
    const StepCase cases[] = {
        {CPellockCmd::kOtpBlankCheck,
         "[OTP] Blank Check: Start\r\n[OTP] PERCENT: 100\r\n[OTP] Blank Check: Done\r\n(O) OK\r\n",
         {"result:1", "message:[OTP] Blank Check: Start", "progress:100", "message:Blank Check Process",
          "result:0", "message:[OTP] Blank Check: Done", "status:green"},
         &CPellockCmd::IsBlankCheckDone,
         1},
        {CPellockCmd::kOtpBlankCheck,
         "[OTP] PERCENT: abc\r\n[OTP] PERCENT: -5\r\n[SPI] PERCENT: 100\r\nuntagged\r\n[OTP] other\r\n",
         {"message:[OTP] other"},
         &CPellockCmd::IsBlankCheckDone,
         0},
        {CPellockCmd::kOtpProgram,
         "[OTP] Program: Start\r\n[OTP] PERCENT:  100 \r\n",
         {"result:1", "message:[OTP] Program: Start", "progress:100", "message:Program File Process"},
         &CPellockCmd::IsProgramDone,
         1},
        {CPellockCmd::kOtpVerify,
         "[OTP] Verify: Start\r\n[OTP] PERCENT: 60\r\n",
         {"result:1", "message:[OTP] Verify: Start", "progress:60", "message:Verify File Process"},
         &CPellockCmd::IsVerifyOrLockDone,
         0},
        {CPellockCmd::kOtpLock,
         "[OTP] Lock: Start\r\n[OTP] PERCENT: 50\r\n[OTP] Lock: Done\r\n",
         {"result:1", "message:[OTP] Lock: Start", "message:[OTP] PERCENT: 50", "result:0",
          "message:[OTP] Lock: Done"},
         &CPellockCmd::IsVerifyOrLockDone,
         1},
        {CPellockCmd::kSpiProgram,
         "[SPI] Download: Start\r\n[SPI] PERCENT: 100\r\n[SPI] Download: Done\r\n",
         {"result:1", "message:[SPI] Download: Start", "progress:100", "message:Program File Process",
          "result:0", "message:[SPI] Download: Done"},
         &CPellockCmd::IsProgramDone,
         1},
        {CPellockCmd::kSpiVerify,
         "[SPI] Verify: Start\r\n[SPI] PERCENT: 100\r\n(X) Verify fail\r\n",
         {"result:1", "message:[SPI] Verify: Start", "progress:100", "message:Verify File Process",
          "status:red"},
         &CPellockCmd::IsVerifyOrLockDone,
         1},
        {CPellockCmd::kSpiDownload,
         "[SPI] Download: Start\r\n[SPI] PERCENT: 100\r\n[SPI] Lock: Start\r\n[SPI] Lock: Done\r\n",
         {"result:1", "message:[SPI] Download: Start", "progress:100", "message:Download Process", "result:0",
          "message:[SPI] Lock: Start", "result:0", "message:[SPI] Lock: Done"},
         &CPellockCmd::IsSpiLockDone,
         1},
        {CPellockCmd::kSpiStatistics,
         "[SPI] ResetStatistics: Start\r\n[SPI] ResetStatistics: Done\r\n[SPI] ResetStatistics: Done.3\r\n",
         {"result:0", "message:[SPI] ResetStatistics: Start", "result:0",
          "message:[SPI] ResetStatistics: Done", "result:0", "message:[SPI] ResetStatistics: Done.3"},
         &CPellockCmd::IsStatisticsResetDone,
         1},
        {CPellockCmd::kSpiStatistics,
         "[SPI] ResetStatistics: Done\r\n",
         {"result:0", "message:[SPI] ResetStatistics: Done"},
         &CPellockCmd::IsStatisticsResetDone,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ASSERT_EQ(RunRaw(c.kind, c.output), 1);
        EXPECT_EQ(m_handler.Events, c.events);
        EXPECT_EQ((Runner().*c.flag)(), c.flagValue);
    }
}

TEST_F(PellockRunner, ResetStatusClearsEverything) {
    ASSERT_EQ(Run(CPellockCmd::kDeviceInfo, "/INFO"), 1);
    ASSERT_EQ(Run(CPellockCmd::kSpiWork, "/SPIOption:dvl /ObjBinFile:\"a.bin\" /SPI"), 1);
    Runner().ResetStatus();
    EXPECT_EQ(Runner().GetCommandKind(), 0);
    EXPECT_EQ(Runner().IsDongleConnected() + Runner().IsChipFound() + Runner().GetOfflineLock() +
                  Runner().IsSpiLockDone() + Runner().IsSpiWorkPassed(),
              0);
    EXPECT_EQ(Runner().GetChipName() + Runner().GetVersion(), "");
}

TEST_F(PellockRunner, TheConsoleKindPrintsEveryLine) {
    // The capture must be in place before the run, because the lines are printed while the tool
    // works. They are expected with their "\r\n" ends.
    ConsoleCapture console;
    ASSERT_EQ(Run(CPellockCmd::kConsole, "/DeviceOption:c /INFO"), 1);
    EXPECT_EQ(console.Text(), "[DEVICE] Dongle: Connect\r\n[DEVICE] Version:2.01.003\r\n"
                              "[DEVICE] OfflineLock: 7\r\n[DEVICE] Chip: KVD0501\r\n");
    EXPECT_TRUE(m_handler.Events.empty());
    EXPECT_EQ(Runner().IsDongleConnected(), 0) << "printed, not parsed";
}

TEST_F(PellockRunner, GenerateSPIFilesListsTheImagesTheToolWrote) {
    const std::string file = m_module.Write("my files/voice.obj", "data");
    // The list starts with a made-up entry, which must be gone after the call: the images found
    // replace the list and are not added to it.
    Images images{{"stale", 1}};
    ASSERT_EQ(Runner().GenerateSPIFiles(0, file, images), 1);
    const std::string folder = Runner().GetSpiImageFolder();
    EXPECT_EQ(fs::path(folder).parent_path(), m_temp);
    // `rfind` with position 0 can match only at the start, so this tests for a prefix. The rest of
    // the name is left open, since it differs from call to call.
    EXPECT_EQ(fs::path(folder).filename().string().rfind("OTP_Writer", 0), 0u);
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // `st_mode` also holds the file type, so the permission bits are masked out before they are
    // compared.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the folder is ours alone";
    EXPECT_EQ(Runner().GetInfoIniPath(), folder + "/QuadrelInfo.ini");
    EXPECT_EQ(images, (Images{{folder + "/spi_0.bin", 0}, {folder + "/spi_1.bin", 0x10000}}));
    EXPECT_EQ(Runner().GetCommandKind(), CPellockCmd::kSpiImages);
    EXPECT_EQ(
        m_module.Runs(kPellock).back().Args,
        (std::vector<std::string>{"/SPIOption:gp", "/ObjBinFile:" + file, "/OutputPath:" + folder, "/SPI"}));

    // Option 1 asks for more; the images of the last call are gone.
    ASSERT_EQ(Runner().GenerateSPIFiles(1, file, images), 1);
    EXPECT_EQ(m_module.Runs(kPellock).back().Args[0], "/SPIOption:lgp");
    EXPECT_NE(Runner().GetSpiImageFolder(), folder);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(images.size(), 2u);
}

TEST_F(PellockRunner, GenerateSPIFilesKeepsOnlyImagesThatExist) {
    struct Case {
        const char* images;
        const char* missing;
        const char* count;
        std::vector<int> listed;
    };
    // A missing file is left out without renumbering the others: with image 1 of 3 gone, images 0
    // and 2 keep the addresses 0 and 0x20000. The count limits how many entries are looked at, so
    // 1 takes the first of two and -1 takes none.
    const Case cases[] = {
        {"3", "1", "", {0, 2}},
        {"2", "", "1", {0}},
        {"2", "", "2147483647", {0, 1}}, // a count far beyond the list costs nothing
        {"2", "", "-1", {}},
        {"0", "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.images) + "/" + c.missing + "/" + c.count);
        // Held by pointer because the variable is set for some cases only, yet must stay set
        // beyond the `if` block until the tool has run.
        std::unique_ptr<ScopedEnvironment> count;
        ScopedEnvironment env({{"STANDIN_IMAGES", c.images}, {"STANDIN_MISSING", c.missing}});
        if (c.count[0] != '\0') {
            count = std::make_unique<ScopedEnvironment>(
                std::initializer_list<std::pair<const char*, std::string>>{{"STANDIN_FILECOUNT", c.count}});
        }
        Images images;
        ASSERT_EQ(Runner().GenerateSPIFiles(0, "x.obj", images), 1);
        // The expected list can be built only after the call, because the folder's name is not
        // known before.
        Images expected;
        for (const int index : c.listed) {
            expected.emplace_back(Runner().GetSpiImageFolder() + "/spi_" + std::to_string(index) + ".bin",
                                  static_cast<DWORD>(index * 0x10000));
        }
        EXPECT_EQ(images, expected);
    }
}

// A fail line, a crash after the pass line, a tool that writes no list or is not there: no
// success, whatever was listed.
TEST_F(PellockRunner, GenerateSPIFilesFailures) {
    Images images;
    {
        // Each scenario has its own block, so its variables are gone before the next one sets its
        // own.
        ScopedEnvironment env({{"STANDIN_SCENARIO", "fail"}});
        EXPECT_EQ(Runner().GenerateSPIFiles(0, "x.obj", images), 0);
        EXPECT_EQ(images.size(), 2u) << "the list is read all the same";
    }
    {
        ScopedEnvironment env({{"STANDIN_SCENARIO", "crash"}});
        EXPECT_EQ(Runner().GenerateSPIFiles(0, "x.obj", images), 0);
        EXPECT_EQ(Runner().IsSpiImagesPassed(), 0);
    }
    {
        ScopedEnvironment env({{"STANDIN_SCENARIO", "silent"}});
        EXPECT_EQ(Runner().GenerateSPIFiles(0, "x.obj", images), 0);
        // `images` has been through earlier calls that listed files. Empty here means that a call
        // without a list clears it and does not leave old paths to the caller.
        EXPECT_TRUE(images.empty());
    }
    {
        const std::string output = m_module.Write("output.txt", "(O) PASS\r\n");
        ScopedEnvironment env({{"STANDIN_SCENARIO", "raw"}, {"STANDIN_OUTPUT", output}});
        EXPECT_EQ(Runner().GenerateSPIFiles(0, "x.obj", images), 0) << "no list was written";
    }
    for (const auto& run : m_module.Runs(kPellock)) {
        ExpectGone(run.Pid);
    }
    // A file whose quote would hand the tool other arguments never reaches it.
    const size_t runs = m_module.Runs(kPellock).size();
    // Set between quotes, this name would close the first quote and add a second /OutputPath
    // argument. The unchanged number of runs proves that it was refused before the tool was
    // started.
    EXPECT_EQ(Runner().GenerateSPIFiles(0, "x.obj\" /OutputPath:\"/elsewhere", images), 0);
    EXPECT_EQ(m_module.Runs(kPellock).size(), runs);
    // Without a tool the call must also leave no image folder behind, hence the check for an empty
    // folder name.
    CPellockCmd missing(m_module.Path() + "/elsewhere");
    EXPECT_FALSE(missing.IsToolExist());
    EXPECT_EQ(missing.GenerateSPIFiles(0, "x.obj", images), 0);
    EXPECT_TRUE(missing.GetSpiImageFolder().empty());
}

// The image folder goes with the runner; a link the tool left in it goes too, but not what it
// points to.
TEST_F(PellockRunner, TheImageFolderIsRemovedWithoutFollowingLinks) {
    const std::string kept = m_module.Write("outside/keep.bin", "keep");
    ScopedEnvironment env({{"STANDIN_LINK", fs::path(kept).parent_path().string()}});
    Images images;
    ASSERT_EQ(Runner().GenerateSPIFiles(0, "x.obj", images), 1);
    const std::string folder = Runner().GetSpiImageFolder();
    ASSERT_TRUE(fs::is_symlink(folder + "/outside"));
    // Destroying the runner is what removes the folder. Its name was copied beforehand, as there
    // is no runner left to ask.
    m_runner.reset();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(testsupport::ReadAll(kept), "keep");
    EXPECT_TRUE(fs::is_empty(m_temp)) << "nothing of ours is left in the temporary folder";
}

TEST_F(PellockRunner, DeleteDirectoryRemovesATreeButNotWhatItsLinksPointTo) {
    const std::string kept = m_module.Write("outside/keep.bin", "keep");
    const fs::path tree = m_module.Root() / "tree";
    m_module.Write("tree/a.bin", "a");
    m_module.Write("tree/sub/deeper/b.bin", "b");
    // One link leads to a folder from deep in the tree, the other to a file from its top. Deleting
    // through either would destroy keep.bin, which is read back at the end.
    fs::create_directory_symlink(fs::path(kept).parent_path(), tree / "sub" / "link");
    fs::create_symlink(kept, tree / "file link");
    EXPECT_TRUE(CPellockCmd::DeleteDirectory(tree.string()));
    // `symlink_status` looks at the entry itself, so even a link to nothing at this path would
    // count as still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(testsupport::ReadAll(kept), "keep");
    EXPECT_TRUE(CPellockCmd::DeleteDirectory(tree.string())) << "gone already";
}

TEST_F(PellockRunner, FailedRunsClearTheirResults) {
    // A good run comes first, so that the zeros after the crash show results being cleared and not
    // merely never set.
    ASSERT_EQ(Run(CPellockCmd::kDeviceInfo, "/INFO"), 1);
    ASSERT_EQ(Runner().IsDongleConnected(), 1);
    ScopedEnvironment env({{"STANDIN_SCENARIO", "crash"}});
    EXPECT_EQ(Run(CPellockCmd::kDeviceInfo, "/INFO"), 0);
    EXPECT_EQ(Runner().IsDongleConnected(), 0);
    EXPECT_EQ(Runner().GetChipName(), "");
    EXPECT_EQ(Run(CPellockCmd::kSpiWork, "/SPIOption:dvl /ObjBinFile:\"a.bin\" /SPI"), 0);
    // Events go out while the output is read and cannot be taken back, so a green status is no
    // proof of success. The result of Execute and the flags are settled after the process has
    // ended, and those are what a caller should rely on.
    EXPECT_EQ(m_handler.Events.back(), "status:green") << "the pass line came before the crash";
    EXPECT_EQ(Runner().IsSpiWorkPassed(), 0);
    EXPECT_EQ(Runner().IsSpiLockDone(), 0);
    for (const auto& run : m_module.Runs(kPellock)) {
        ExpectGone(run.Pid);
    }
}

TEST_F(PellockRunner, AStopEndsAHungTool) {
    ScopedEnvironment env({{"STANDIN_SCENARIO", "hang"}});
    // Set by one thread and read through the stop check, so it has to be atomic. The runner keeps
    // a check that refers to this local variable, so no run may follow once the test body has
    // ended.
    std::atomic<bool> stop{false};
    Runner().SetStopCheck([&] { return stop.load(); });
    // The delay gives the tool time to start and hang. A stop that came before the start would
    // leave no run to inspect, and the count of one below would fail.
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop = true;
    });
    EXPECT_EQ(Run(CPellockCmd::kOtpWork, "/OTPOption:p /OTP"), 0);
    stopper.join();
    EXPECT_EQ(Runner().IsOtpWorkPassed(), 0);
    const auto runs = m_module.Runs(kPellock);
    ASSERT_EQ(runs.size(), 1u);
    ExpectGone(runs[0].Pid);
    // Processes the tool started itself must end too, not just the tool, or a stopped run would
    // leave them working in the background.
    for (const pid_t child : runs[0].Children) {
        EXPECT_TRUE(BecomesGone(child));
    }
}
