#include "Common/Log/C_ZoFileLogger.h"
#include "LogModule.h"
#include "Common/Log/ZoLogSupport.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>

#include <string>
#include <vector>

using namespace logtest;

TEST(ZoFileLogger, FileNameRules) {
    const LogModule module;
    const testsupport::TempDir elsewhere;
    std::filesystem::create_directory(module.Folder() / "logs");
    const std::string absolute = elsewhere / "abs.log";
    const struct {
        const char* name;
        std::string file;        // the "File" line, empty for none
        const char* constructed; // the name given at construction, null for none
        std::string expected;    // where the log lands
    } cases[] = {
        {"absent", "", nullptr, module / "PlatformProbe.log"},
        {"empty", "File=\r\n", nullptr, module / "PlatformProbe.log"},
        {"empty over a given name", "File=\r\n", "given.log", module / "PlatformProbe.log"},
        {"relative", "File=my.log\r\n", nullptr, module / "my.log"},
        {"relative with a backslash", "File=logs\\sub.log\r\n", nullptr, module / "logs/sub.log"},
        {"relative with ./", "File=./dot.log\r\n", nullptr, module / "dot.log"},
        {"absolute", "File=" + absolute + "\r\n", nullptr, absolute},
        {"absent, given name", "", "given.log", module / "given.log"},
        {"setting over a given name", "File=my.log\r\n", "given.log", module / "my.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(c.expected);
        module.Settings("Level=5\r\n" + c.file);
        C_ZoFileLogger logger = c.constructed != nullptr ? C_ZoFileLogger(c.constructed) : C_ZoFileLogger();
        ASSERT_TRUE(std::filesystem::exists(c.expected)) << "the log is created, empty, at the start";
        EXPECT_EQ(testsupport::ReadAll(c.expected), "");
        logger.LogAt("%s", 5, "x.cpp", 3, "text");
        EXPECT_EQ(Bodies(testsupport::ReadAll(c.expected)), std::vector<std::string>{"TRACE:text(x.cpp:3)"});
        std::filesystem::remove(c.expected);
    }
}

TEST(ZoFileLogger, SetFileNameMovesTheLog) {
    const LogModule module;
    module.Settings("Level=5\r\n");
    C_ZoFileLogger logger;
    logger.Log("%s", 1, "first");
    EXPECT_EQ(logger.SetFileName("second.log"), 1);
    logger.Log("%s", 1, "second");
    EXPECT_EQ(Bodies(module.Read("PlatformProbe.log")), std::vector<std::string>{"ERROR:first"});
    EXPECT_EQ(Bodies(module.Read("second.log")), std::vector<std::string>{"ERROR:second"});
}

TEST(ZoFileLogger, LineThatCannotBeWrittenIsLostAndTheNextTriesAgain) {
    const LogModule module;
    module.Settings("Level=5\r\nFile=a.log\r\n");
    C_ZoFileLogger logger;
    logger.Log("%s", 1, "one");
    // A folder in the log's place makes the next open fail.
    std::filesystem::remove(module / "a.log");
    std::filesystem::create_directory(module / "a.log");
    logger.Log("%s", 1, "lost");
    std::filesystem::remove(module / "a.log");
    logger.Log("%s", 1, "two");
    EXPECT_EQ(Bodies(module.Read("a.log")), std::vector<std::string>{"ERROR:two"});
}

// A log that cannot be a log (a FIFO nobody reads, a folder) does not hold the start: the sink
// is off and says so in one line naming the file and why.
TEST(ZoFileLogger, ALogThatIsNoFileTurnsTheSinkOffWithOneWarning) {
    const LogModule module;
    ASSERT_EQ(::mkfifo((module / "fifo.log").c_str(), 0600), 0);
    std::filesystem::create_directory(module / "folder.log");
    for (const char* name : {"fifo.log", "folder.log"}) {
        SCOPED_TRACE(name);
        module.Settings(std::string("Level=5\r\nFile=") + name + "\r\n");
        StderrCapture console;
        const auto start = std::chrono::steady_clock::now();
        C_ZoFileLogger logger;
        logger.Log("%s", 1, "lost");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        const std::string said = console.Stop();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(said.rfind("Warning: " + (module / name) + " is ", 0), 0u) << said;
    }
}

TEST(ZoFileLogger, LinesOfSeveralProcessesNeverMix) {
    const LogModule module;
    module.Settings("Level=5\r\n");
    C_ZoFileLogger logger;
    // Lines far longer than a stdio buffer: written in pieces they would interleave.
    constexpr int kProcesses = 4;
    constexpr int kLines = 100;
    constexpr size_t kLength = 20000;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string text(kLength, static_cast<char>('a' + p));
            for (int i = 0; i < kLines; ++i) {
                logger.Log("%s", 1, text.c_str());
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<int> counts(kProcesses);
    for (const auto& body : Bodies(module.Read("PlatformProbe.log"))) {
        ASSERT_EQ(body.size(), 6 + kLength);
        ASSERT_EQ(body.substr(0, 6), "ERROR:");
        const char letter = body[6];
        ASSERT_TRUE(letter >= 'a' && letter < 'a' + kProcesses);
        ASSERT_EQ(body.find_first_not_of(letter, 6), std::string::npos) << "lines of two processes mixed";
        ++counts[static_cast<size_t>(letter - 'a')];
    }
    EXPECT_EQ(counts, std::vector<int>(kProcesses, kLines));
}

// Every line of the log goes through the one output open: a hard link, or a FIFO with a reader
// waiting, under the log's name takes nothing, and the refusal names it.
TEST(ZoFileLoggerOutput, AHardLinkOrAFifoUnderTheLogsNameTakesNothing) {
    testsupport::TempDir dir;
    const std::string victim = dir.Write("victim.txt", "keep me");
    const std::string linked = dir / "linked.log";
    ASSERT_EQ(::link(victim.c_str(), linked.c_str()), 0);
    const std::string fifo = dir / "fifo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    for (const std::string& path : {linked, fifo}) {
        SCOPED_TRACE(path);
        std::string reason;
        bool refused = false;
        EXPECT_FALSE(zolog::AppendToFile(path, "a line\n", &reason, &refused));
        // A hard link may be another user's doing and fails the run; a FIFO is only no log.
        EXPECT_EQ(refused, path == linked);
        EXPECT_NE(reason.find(path), std::string::npos) << reason;
    }
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO's reader got a line";
    ::close(reader);
    EXPECT_EQ(testsupport::ReadAll(victim), "keep me");
}
