#include "App/Update/CVersionChecker.h"

#include "App/Update/CDlgVersionUpdate.h"
#include "App/Update/VersionCheckMessage.h"

#include "Platform/MessageTarget.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Message;
using platform::MessageRecorder;
using testsupport::ReadAll;
using testsupport::TempDir;

namespace {

const fs::path kTools = fs::path(FLASHPRESS_TESTS_DIR) / "App/Update/tools";
constexpr int64_t kStartTime = 1'700'000'000;
const std::string kListUrl = "https://updates.example/tools/Versions.txt";

std::string Installer(const std::string& marker) {
    return "#!/bin/sh\necho " + marker + "\n";
}

class VersionCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.Path() / "module/wget");
        fs::copy_file(kTools / "DownloaderStandIn.sh", dir.Path() / "module/wget/wget.exe");
        fs::copy_file(kTools / "UnpackerStandIn.sh", dir.Path() / "module/wget/7z.exe");
        fs::create_directories(dir.Path() / "serve");
        setenv("STANDIN_SERVE_DIR", (dir / "serve").c_str(), 1);
        setenv("STANDIN_LOG", (dir / "tools.log").c_str(), 1);
        unsetenv("STANDIN_FAIL_NAME");
        unsetenv("STANDIN_UNPACK_EXIT");
        unsetenv("STANDIN_HANG");
        // A pause moves the clock on by its length, so a day's wait passes at once.
        pause = [this](DWORD ms) {
            now += ms / 1000;
            std::this_thread::sleep_for(1ms);
        };
    }

    void TearDown() override {
        checker.reset();
        unsetenv("STANDIN_SERVE_DIR");
        unsetenv("STANDIN_LOG");
        unsetenv("STANDIN_FAIL_NAME");
        unsetenv("STANDIN_UNPACK_EXIT");
        unsetenv("STANDIN_HANG");
    }

    CVersionChecker& MakeChecker() {
        checker = std::make_unique<CVersionChecker>(dir / "module");
        checker->SetClock([this] { return now.load(); });
        checker->SetSleep([this, sleep = pause](DWORD ms) {
            sleep(ms);
            ++pauses;
        });
        checker->SetInstallBase(dir / "home");
        checker->SetVersionListUrl(kListUrl);
        return *checker;
    }

    BOOL Start(const std::string& version = "1.00.000") {
        return MakeChecker().Start(&recorder, version, "Flashpress");
    }

    std::string InstallFolder() const { return dir / "home/Veltrane/Install/Flashpress"; }

    // Serves an archive holding the given files (name, content), made with tar as the stand-in
    // unpacker expects.
    void ServeArchive(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& files) {
        const std::string staging = dir / ("staging-" + name);
        fs::create_directories(staging);
        std::string command = "tar -cf '" + (dir / ("serve/" + name)) + "' -C '" + staging + "'";
        for (const auto& [file, content] : files) {
            dir.Write("staging-" + name + "/" + file, content);
            command += " '" + file + "'";
        }
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    bool WaitFinished() {
        for (int i = 0; i < 2000 && !checker->IsFinished(); ++i) {
            std::this_thread::sleep_for(5ms);
        }
        return checker->IsFinished();
    }

    // The checker's thread went round its loop `rounds` more times, or ended: what it would do by
    // the clock as it stands, it has done.
    bool WaitRounds(int rounds) {
        const int until = pauses.load() + rounds;
        for (int i = 0; i < 2000 && pauses.load() < until && !checker->IsFinished(); ++i) {
            std::this_thread::sleep_for(5ms);
        }
        return pauses.load() >= until || checker->IsFinished();
    }

    bool WaitState(int32_t state) {
        for (int i = 0; i < 2000 && checker->GetState() != state; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        return checker->GetState() == state;
    }

    std::vector<std::string> Payloads(WPARAM code) const {
        std::vector<std::string> texts;
        for (const auto& message : recorder.MessagesWithId(CVersionChecker::kMessage)) {
            if (message.wParam == code) {
                texts.push_back(message.payload);
            }
        }
        return texts;
    }

    std::string ToolLog() const { return fs::exists(dir / "tools.log") ? ReadAll(dir / "tools.log") : ""; }

    void WriteTimeFile(int64_t time, size_t length = 8) {
        std::string bytes(8, '\0');
        for (int i = 0; i < 8; ++i) {
            bytes[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint64_t>(time) >> (8 * i));
        }
        dir.Write("home/Veltrane/Install/Flashpress/check_version_time.dat", bytes.substr(0, length));
    }

    TempDir dir;
    std::atomic<int64_t> now{kStartTime};
    // The checker's pause; a test replaces it before it makes its checker.
    std::function<void(DWORD)> pause;
    std::atomic<int> pauses{0};
    // What the notice answers when the update is offered.
    std::function<void(CVersionChecker&)> answer;
    MessageRecorder recorder{[this](const Message& message) -> LRESULT {
        if (message.wParam == CVersionChecker::CodeUpdateAvailable && answer) {
            answer(*checker);
        }
        return 0;
    }};
    std::unique_ptr<CVersionChecker> checker;
};

TEST_F(VersionCheckerTest, YesDownloadsBothPendingUpdatesAndLeavesTheScript) {
    dir.Write(
        "serve/Versions.txt",
        "; tool | name | - | version | archive | installer\r\n"
        "3 | FLASHPRESS | x | 1.2.0 | https://updates.example/v120/Pack120.7z | setup-120.sh\r\n"
        "\r\n"
        "short | line\r\n"
        "1 | Flashpress | x | 1.00.000 | https://updates.example/v100/Pack100.7z | setup-100.sh\r\n"
        "2 | flashpress | x | 1.0.1 | https://updates.example/v101/Pack101.7z | setup-101.sh | extra\r\n"
        "4 | Other | x | 9.0 | https://updates.example/o/Other.7z | other.sh\r\n");
    dir.Write("serve/README.md", "Line one\nLine two\n");
    ServeArchive("Pack101.7z", {{"setup-101.sh", Installer("101")}});
    ServeArchive("Pack120.7z", {{"setup-120.sh", Installer("120")}, {"extra.txt", "x"}});
    answer = [](CVersionChecker& c) { c.RequestUpdate(); };

    ASSERT_EQ(Start(), 1) << checker->GetMessage();
    ASSERT_TRUE(WaitFinished());

    const auto notices = Payloads(CVersionChecker::CodeUpdateAvailable);
    ASSERT_EQ(notices.size(), 1u);
    const auto notice = sVersionNotice::Unpack(notices[0]);
    EXPECT_EQ(notice.ToolName, "Flashpress");
    EXPECT_EQ(notice.CurrentVersion, "1.00.000");
    EXPECT_EQ(notice.LatestVersion, "1.2.0");
    EXPECT_EQ(notice.Note, "Line one\r\nLine two\r\n");

    const std::string script = InstallFolder() + "/AutoRun.bat";
    EXPECT_EQ(Payloads(CVersionChecker::CodeBatchReady), std::vector<std::string>{script});
    EXPECT_EQ(checker->GetBatchFile(), script);
    const std::string text = ReadAll(script);
    const size_t first = text.find("'" + InstallFolder() + "/setup-101.sh' || exit $?");
    const size_t second = text.find("'" + InstallFolder() + "/setup-120.sh' || exit $?");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second) << "installers run oldest first";
    EXPECT_EQ(text.rfind("#!/bin/sh\n", 0), 0u);
    EXPECT_NE(text.find("kill -0 " + std::to_string(::getpid())), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat(script.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    EXPECT_FALSE(fs::exists(InstallFolder() + "/Pack101.7z")) << "archives go once unpacked";
    EXPECT_FALSE(fs::exists(InstallFolder() + "/Version.txt"));
    EXPECT_FALSE(fs::exists(InstallFolder() + "/README.md"));
    EXPECT_EQ(checker->GetState(), CVersionChecker::StateFinished);
    EXPECT_TRUE(Payloads(CVersionChecker::CodeError).empty()) << Payloads(CVersionChecker::CodeError)[0];

    // Progress of the archive downloads only, parsed from the downloader's lines.
    std::vector<int> percents;
    for (const auto& payload : Payloads(CVersionChecker::CodeProgress)) {
        const auto progress = sVersionProgress::Unpack(payload);
        percents.push_back(progress.Percent);
        EXPECT_TRUE(progress.Text == "Download [Pack101.7z]..." ||
                    progress.Text == "Download [Pack120.7z]...")
            << progress.Text;
    }
    EXPECT_EQ(percents, (std::vector<int>{50, 100, 50, 100}));

    // The tools got argument vectors and ran in their folder.
    const std::string tools = dir / "module/wget";
    const std::string log = ToolLog();
    EXPECT_NE(log.find("cwd=" + tools + " [" + kListUrl + "] [--output-document=" + InstallFolder() +
                       "/Version.txt]"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("cwd=" + tools + " [x] [" + InstallFolder() + "/Pack120.7z] [-o" + InstallFolder() +
                       "] [-p730264] [-y]"),
              std::string::npos)
        << log;
    const auto logs = Payloads(CVersionChecker::CodeLog);
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Everything is Ok"), logs.end());
}

TEST_F(VersionCheckerTest, NoWaitsADayWithTheTimeFileAndARestartDoesNotCheck) {
    dir.Write("serve/Versions.txt", "1|Flashpress|x|1.1|https://updates.example/a/P.7z|setup.sh\n");
    dir.Write("serve/README.md", "notes");
    // The clock moves only on the checker's thread, which is where the notice is answered.
    std::atomic<int64_t> answered{0};
    answer = [&](CVersionChecker& c) {
        answered = now.load();
        c.RemindLater();
    };
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitState(CVersionChecker::StateWaiting));
    const int64_t answeredAt = answered.load();
    EXPECT_EQ(checker->GetNextCheckTime(), answeredAt + 86400);
    const std::string bytes = ReadAll(InstallFolder() + "/check_version_time.dat");
    ASSERT_EQ(bytes.size(), 8u);
    uint64_t stored = 0;
    for (int i = 7; i >= 0; --i) {
        stored = stored << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(static_cast<int64_t>(stored), answeredAt + 86400);
    checker->Stop();

    // Restarted within the day: it waits (and the clock does not move on its own here).
    fs::remove(dir / "tools.log");
    pause = [](DWORD) { std::this_thread::sleep_for(1ms); };
    now = answeredAt + 3600;
    answer = nullptr;
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(checker->GetState(), CVersionChecker::StateWaiting);
    ASSERT_TRUE(WaitRounds(2));
    EXPECT_EQ(ToolLog(), "");
    EXPECT_TRUE(fs::exists(InstallFolder() + "/check_version_time.dat")) << "the clean keeps the time file";

    // Past the day it checks.
    now = answeredAt + 86400;
    ASSERT_TRUE(WaitState(CVersionChecker::StateOffered));
    EXPECT_NE(ToolLog().find("Versions.txt"), std::string::npos);
}

TEST_F(VersionCheckerTest, TheTimeFileDecidesWhenTheFirstCheckRuns) {
    struct Case {
        const char* name;
        std::optional<std::pair<int64_t, size_t>> timeFile; // time and bytes written
        int32_t state;
    };
    const std::vector<Case> cases{
        {"none", std::nullopt, CVersionChecker::StateCheck},
        {"8 bytes, a day ahead", std::make_pair(kStartTime + 86400, 8), CVersionChecker::StateWaiting},
        {"8 bytes, passed", std::make_pair(kStartTime - 1, 8), CVersionChecker::StateWaiting},
        {"7 bytes", std::make_pair(kStartTime + 86400, 7), CVersionChecker::StateCheck},
    };
    pause = [](DWORD) { std::this_thread::sleep_for(1ms); };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        checker.reset();
        fs::remove_all(dir / "home");
        if (test.timeFile) {
            WriteTimeFile(test.timeFile->first, test.timeFile->second);
        }
        // No version list is served: a check shows up as the downloader's run.
        fs::remove(dir / "tools.log");
        ASSERT_EQ(Start(), 1);
        if (test.state == CVersionChecker::StateWaiting) {
            EXPECT_EQ(checker->GetNextCheckTime(), test.timeFile->first);
        }
        if (test.state == CVersionChecker::StateWaiting && test.timeFile->first > kStartTime) {
            EXPECT_EQ(checker->GetState(), test.state);
            ASSERT_TRUE(WaitRounds(2));
            EXPECT_EQ(ToolLog(), "");
        } else {
            ASSERT_TRUE(WaitFinished());
            EXPECT_NE(ToolLog().find("Versions.txt"), std::string::npos);
        }
    }
}

TEST_F(VersionCheckerTest, FailuresEndTheRunWithOneErrorCode) {
    const std::string list = "1|Flashpress|x|1.1|https://updates.example/a/P.7z|setup.sh\n";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
        bool offered; // the update was offered before it failed
    };
    const std::vector<Case> cases{
        {"no version list", [] {}, "Can't download file from URL. URL Path:\"" + kListUrl + "\"", false},
        {"empty version list", [&] { dir.Write("serve/Versions.txt", "; nothing\n"); },
         "Can't collect any version information on file path \"" + InstallFolder() + "/Version.txt\"", false},
        {"download fails leaving a file",
         [&] {
             dir.Write("serve/Versions.txt", list);
             ServeArchive("P.7z", {{"setup.sh", Installer("1")}});
             setenv("STANDIN_FAIL_NAME", "P.7z", 1);
         },
         "Can't download file from URL. URL Path:\"https://updates.example/a/P.7z\"", true},
        {"unpack fails",
         [&] {
             dir.Write("serve/Versions.txt", list);
             ServeArchive("P.7z", {{"setup.sh", Installer("1")}});
             setenv("STANDIN_UNPACK_EXIT", "2", 1);
         },
         "Unzip file fail. File Path:\"" + InstallFolder() + "/P.7z\"", true},
        {"installer missing",
         [&] {
             dir.Write("serve/Versions.txt", list);
             ServeArchive("P.7z", {{"other.sh", Installer("1")}});
         },
         "Can't find unzip file \"" + InstallFolder() + "/setup.sh\" from zip file \"" + InstallFolder() +
             "/P.7z\"",
         true},
        {"installer is a link",
         [&] {
             dir.Write("serve/Versions.txt", list);
             dir.Write("elsewhere.sh", Installer("x"));
             fs::create_directories(dir / "staging-P.7z");
             fs::create_symlink(dir / "elsewhere.sh", dir / "staging-P.7z/setup.sh");
             ASSERT_EQ(std::system(("tar -cf '" + (dir / "serve/P.7z") + "' -C '" + (dir / "staging-P.7z") +
                                    "' setup.sh")
                                       .c_str()),
                       0);
         },
         "Can't find unzip file \"" + InstallFolder() + "/setup.sh\" from zip file \"" + InstallFolder() +
             "/P.7z\"",
         true},
    };
    answer = [](CVersionChecker& c) { c.RequestUpdate(); };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        checker.reset();
        recorder.Clear();
        fs::remove_all(dir / "serve");
        fs::remove_all(dir / "staging-P.7z");
        fs::create_directories(dir / "serve");
        dir.Write("serve/README.md", "notes");
        unsetenv("STANDIN_FAIL_NAME");
        unsetenv("STANDIN_UNPACK_EXIT");
        test.arrange();
        ASSERT_EQ(Start(), 1);
        ASSERT_TRUE(WaitFinished());
        EXPECT_EQ(Payloads(CVersionChecker::CodeError), std::vector<std::string>{test.error});
        EXPECT_EQ(Payloads(CVersionChecker::CodeUpdateAvailable).size(), test.offered ? 1u : 0u);
        EXPECT_TRUE(Payloads(CVersionChecker::CodeBatchReady).empty());
        EXPECT_FALSE(fs::exists(InstallFolder() + "/AutoRun.bat"));
        EXPECT_EQ(checker->GetState(), CVersionChecker::StateFinished);
    }
}

TEST_F(VersionCheckerTest, EntriesWithUnsafeAddressesOrNamesAreRefused) {
    struct Case {
        const char* url;
        const char* installer;
        std::string error;
    };
    const std::vector<Case> cases{
        {"ftp://updates.example/a/P.7z", "setup.sh",
         "Refuse the download address of version 1.1. URL Path:\"ftp://updates.example/a/P.7z\""},
        {"https://updates.example/a b/P.7z", "setup.sh",
         "Refuse the download address of version 1.1. URL Path:\"https://updates.example/a b/P.7z\""},
        {"https://updates.example/a/P\".7z", "setup.sh",
         "Refuse the download address of version 1.1. URL Path:\"https://updates.example/a/P\".7z\""},
        {"https://updates.example/a/-rf", "setup.sh", "Refuse the file name \"-rf\" of version 1.1."},
        {"https://updates.example/a/", "setup.sh", "Refuse the file name \"\" of version 1.1."},
        {"https://updates.example/a/..", "setup.sh", "Refuse the file name \"..\" of version 1.1."},
        {"https://updates.example/a/P.7z", "../../bin/sh",
         "Refuse the file name \"../../bin/sh\" of version 1.1."},
        {"https://updates.example/a/P.7z", "dir\\setup.exe",
         "Refuse the file name \"dir\\setup.exe\" of version 1.1."},
        {"https://updates.example/a/P.7z", "-x", "Refuse the file name \"-x\" of version 1.1."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.url + std::string(" ") + test.installer);
        checker.reset();
        recorder.Clear();
        dir.Write("serve/Versions.txt",
                  "1|Flashpress|x|1.1|" + std::string(test.url) + "|" + test.installer + "\n");
        ASSERT_EQ(Start(), 1);
        ASSERT_TRUE(WaitFinished());
        EXPECT_EQ(Payloads(CVersionChecker::CodeError), std::vector<std::string>{test.error});
        EXPECT_TRUE(Payloads(CVersionChecker::CodeUpdateAvailable).empty());
    }
}

// Whoever sits on the network path could swap a plain-http archive and have its installer run:
// such an entry is skipped with its line, the https one beside it still goes through.
TEST_F(VersionCheckerTest, AnHttpArchiveIsNeverDownloaded) {
    dir.Write("serve/Versions.txt",
              "1|Flashpress|x|1.1|https://updates.example/a/P.7z|setup.sh\n"
              "2|Flashpress|x|1.2|http://updates.example/b/Q.7z|evil.sh\n"
              "3|Flashpress|x|1.3|HTTP://updates.example/c/R.7z|evil.sh\n");
    dir.Write("serve/README.md", "notes");
    ServeArchive("P.7z", {{"setup.sh", Installer("1")}});
    ServeArchive("Q.7z", {{"evil.sh", Installer("evil")}});
    ServeArchive("R.7z", {{"evil.sh", Installer("evil")}});
    answer = [](CVersionChecker& c) { c.RequestUpdate(); };
    ASSERT_EQ(Start(), 1) << checker->GetMessage();
    ASSERT_TRUE(WaitFinished());

    EXPECT_EQ(Payloads(CVersionChecker::CodeError),
              (std::vector<std::string>{
                  "Refuse the download address of version 1.2. URL Path:\"http://updates.example/b/Q.7z\"",
                  "Refuse the download address of version 1.3. URL Path:\"HTTP://updates.example/c/R.7z\""}));
    const auto notices = Payloads(CVersionChecker::CodeUpdateAvailable);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(sVersionNotice::Unpack(notices[0]).LatestVersion, "1.1");
    const std::string log = ToolLog();
    EXPECT_EQ(log.find("Q.7z"), std::string::npos) << log;
    EXPECT_EQ(log.find("R.7z"), std::string::npos) << log;
    EXPECT_NE(log.find("https://updates.example/a/P.7z"), std::string::npos) << log;
    const std::string script = ReadAll(InstallFolder() + "/AutoRun.bat");
    EXPECT_EQ(script.find("evil.sh"), std::string::npos) << script;
}

// Someone who can write to a level of the install folder could swap the installer between its
// check and its run: such a level is refused, and nothing in it is touched.
TEST_F(VersionCheckerTest, TheInstallFolderRefusesALevelOthersCouldWriteOrOwn) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string level;
        std::string reason;
        bool needsRoot;
    };
    const std::string install = "home/Veltrane/Install";
    const std::vector<Case> cases{
        {"world-writable base", [&] { fs::permissions(dir / "home", fs::perms::all); }, dir / "home",
         "group or others may write to it (mode 0777)", false},
        {"world-writable level",
         [&] { fs::permissions(dir / "home/Veltrane", fs::perms::all); }, dir / "home/Veltrane",
         "group or others may write to it (mode 0777)", false},
        {"group-writable level",
         [&] { fs::permissions(dir / install, fs::perms::owner_all | fs::perms::group_write); }, dir / install,
         "group or others may write to it (mode 0720)", false},
        {"level through a link",
         [&] {
             fs::rename(dir / install, dir / "elsewhere");
             fs::create_directory_symlink(dir / "elsewhere", dir / install);
         },
         dir / install, "it is a symbolic link", false},
        {"foreign level", [&] { ASSERT_EQ(::chown(InstallFolder().c_str(), 54321, -1), 0); }, InstallFolder(),
         "it belongs to uid 54321", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.needsRoot && ::geteuid() != 0) {
            continue;
        }
        checker.reset();
        recorder.Clear();
        fs::remove_all(dir / "home");
        fs::remove_all(dir / "elsewhere");
        const std::string planted = dir.Write(install + "/Flashpress/setup.sh", "planted");
        fs::permissions(dir / "home", fs::perms::owner_all, fs::perm_options::replace);
        test.spoil();
        EXPECT_EQ(Start(), 0);
        const std::string error = "Refuse the installer folder \"" + test.level + "\": " + test.reason;
        EXPECT_EQ(Payloads(CVersionChecker::CodeError), std::vector<std::string>{error});
        EXPECT_EQ(checker->GetMessage(), error);
        EXPECT_TRUE(fs::exists(InstallFolder() + "/setup.sh")) << "a refused folder is not cleaned";
    }

    // Levels the checker makes are private.
    checker.reset();
    fs::remove_all(dir / "home");
    fs::remove_all(dir / "elsewhere");
    ASSERT_EQ(Start(), 1) << checker->GetMessage();
    checker->Stop();
    for (const std::string& level :
         std::vector<std::string>{"home", "home/Veltrane", install, install + "/Flashpress"}) {
        EXPECT_EQ(fs::status(dir / level).permissions(), fs::perms::owner_all) << level;
    }
}

// The time file replaces a link put in its place, never writes through it.
TEST_F(VersionCheckerTest, TheTimeFileIsNotWrittenThroughALink) {
    const std::string precious = dir.Write("precious", "mine");
    dir.Write("serve/Versions.txt", "1|Flashpress|x|1.1|https://updates.example/a/P.7z|setup.sh\n");
    dir.Write("serve/README.md", "notes");
    answer = [this, precious](CVersionChecker& c) {
        fs::create_symlink(precious, c.GetTimeFile());
        c.RemindLater();
    };
    ASSERT_EQ(Start(), 1) << checker->GetMessage();
    ASSERT_TRUE(WaitState(CVersionChecker::StateWaiting));
    EXPECT_EQ(ReadAll(precious), "mine");
    EXPECT_TRUE(fs::is_symlink(checker->GetTimeFile()));
}

// The main dialog's side on its own thread: the notice shows the update, Yes shows the download
// and ends with the script kept for the exit and the window closed.
TEST_F(VersionCheckerTest, TheWindowShowsTheNoticeAndOnYesKeepsTheScriptAndCloses) {
    dir.Write("serve/Versions.txt", "1|Flashpress|x|1.1|https://updates.example/a/P.7z|setup.sh\n");
    dir.Write("serve/README.md", "What is new");
    ServeArchive("P.7z", {{"setup.sh", Installer("1")}});
    std::unique_ptr<CDlgVersionUpdate> notice;
    std::string printed;
    std::string pending;
    bool closed = false;
    const sVersionCheckHost host{[&](std::string_view text) { printed += text; },
                                 [&](const std::string& path) { pending = path; },
                                 [&] { closed = true; },
                                 {}};
    platform::ThreadMessageTarget window([&](const Message& message) -> LRESULT {
        return message.id == CVersionChecker::kMessage ? OnVersionCheckMsg(message, *notice, host) : 0;
    });
    auto pumpUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            window.Pump();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    };

    MakeChecker();
    notice = std::make_unique<CDlgVersionUpdate>(checker.get());
    notice->OnInitDialog();
    ASSERT_EQ(checker->Start(&window, "1.00.000", "Flashpress"), 1);
    ASSERT_TRUE(pumpUntil([&] { return notice->IsVisible(); }));
    EXPECT_EQ(notice->GetLabel(CDlgVersionUpdate::IdToolName), "Flashpress");
    EXPECT_EQ(notice->GetLabel(CDlgVersionUpdate::IdCurrentVersion), "V1.00.000");
    EXPECT_EQ(notice->GetLabel(CDlgVersionUpdate::IdLatestVersion), "V1.1");
    EXPECT_EQ(notice->GetLabel(CDlgVersionUpdate::IdNote), "What is new");
    EXPECT_FALSE(notice->IsProgressVisible());

    notice->OnOK();
    ASSERT_TRUE(pumpUntil([&] { return closed; }));
    EXPECT_TRUE(notice->IsProgressVisible());
    EXPECT_EQ(notice->GetProgressPos(), 100);
    EXPECT_EQ(notice->GetProgressText(), "Download [P.7z]...");
    EXPECT_EQ(pending, InstallFolder() + "/AutoRun.bat");
    EXPECT_NE(printed.find("[Install Batch File] \"" + pending + "\"\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("[Information] [Run Command] "), std::string::npos) << printed;
    checker.reset();
}

TEST_F(VersionCheckerTest, DestroyingTheCheckerEndsARunningDownload) {
    setenv("STANDIN_HANG", "1", 1);
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(recorder.WaitFor(
        [](const std::vector<Message>& messages) {
            return std::any_of(messages.begin(), messages.end(),
                               [](const Message& m) { return m.payload == "Connecting..."; });
        },
        10s));
    const auto begin = std::chrono::steady_clock::now();
    checker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

TEST_F(VersionCheckerTest, StartPreparesTheInstallFolderAndNeedsBothTools) {
    // The clean keeps exactly the time file and never follows a link out of the folder.
    dir.Write("outside/keep.txt", "mine");
    dir.Write("home/Veltrane/Install/Flashpress/old.7z", "x");
    dir.Write("home/Veltrane/Install/Flashpress/sub/check_version_time.dat.bak", "x");
    dir.Write("home/Veltrane/Install/Flashpress/version_time", "x");
    WriteTimeFile(kStartTime + 86400);
    fs::create_directory_symlink(dir / "outside", InstallFolder() + "/link");
    pause = [](DWORD) { std::this_thread::sleep_for(1ms); };
    ASSERT_EQ(Start(), 1);
    checker->Stop();
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(InstallFolder())) {
        left.push_back(fs::relative(entry.path(), InstallFolder()).string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"check_version_time.dat", "sub"}));
    EXPECT_EQ(ReadAll(dir / "outside/keep.txt"), "mine");

    struct Case {
        const char* remove;
        std::string message;
    };
    const std::vector<Case> cases{
        {"module/wget/7z.exe",
         "Unzip tool doesn't exist. Tool Path:\"" + (dir / "module/wget/7z.exe") + "\""},
        {"module/wget/wget.exe",
         "Socket tool doesn't exist. Tool Path:\"" + (dir / "module/wget/wget.exe") + "\""},
    };
    for (const auto& test : cases) {
        fs::remove(dir / test.remove);
        EXPECT_EQ(Start(), 0);
        EXPECT_EQ(checker->GetMessage(), test.message);
    }

    // A level of the folder that cannot be made is reported as code 1.
    recorder.Clear();
    fs::remove_all(dir / "home");
    dir.Write("home/Veltrane", "a file in the way");
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(Payloads(CVersionChecker::CodeError),
              std::vector<std::string>{"Create directory fail. [" + (dir / "home/Veltrane") + "]"});
    EXPECT_EQ(checker->GetMessage(),
              "Installer folder doesn't exist and create fail. Folder Path:\"" + InstallFolder() + "\"");
}

} // namespace
