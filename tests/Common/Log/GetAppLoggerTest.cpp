/*
 * Checks that GetAppLogger gives one logger to all threads, even when their first calls coincide,
 * and that DebugPrint writes to the same log. Each test writes the settings and then forks: the
 * child makes the calls and leaves with _exit, and the parent waits for it before reading the log
 * file. The child inherits the module set by LogModule and so finds the same ZoLog.ini.
 */
#include "Common/Log/GetAppLogger.h"
#include "Common/Msg/MsgOutput.h"
#include "LogModule.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace logtest;

namespace {

// Runs in a child process, since the accessor's logger lives as long as the process.
// Exit code 0 when every thread got the same logger.
int FirstCallsFromManyThreads() {
    constexpr int kThreads = 16;
    std::atomic<bool> go{false};
    std::vector<C_ZoMultiLogger*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The threads spin until all are started, so that their first calls fall close together.
        // The index is captured by value because the loop goes on changing it, and each thread
        // writes only its own element.
        threads.emplace_back([&, i] {
            while (!go) {
            }
            seen[static_cast<size_t>(i)] = GetAppLogger();
        });
    }
    go = true;
    for (auto& thread : threads) {
        thread.join();
    }
    for (C_ZoMultiLogger* logger : seen) {
        if (logger == nullptr || logger != seen[0]) {
            return 1;
        }
    }
    GetAppLogger()->LogAt("%s", 5, "Drv.cpp", 12, "C_WIce::OpenIce");
    // The argument's own % signs must come out unchanged in the log.
    DebugPrint("debug %s", "100% %s");
    return 0;
}

} // namespace

TEST(GetAppLogger, OneLoggerForConcurrentFirstCallsThatAlsoLogsDebugOutput) {
    const LogModule module;
    module.Settings("Level=5\r\nType=1\r\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child here, so it does not go on to run the remaining tests.
    if (child == 0) {
        ::_exit(FirstCallsFromManyThreads());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "threads got different loggers";
    EXPECT_EQ(Bodies(module.Read("PlatformProbe.log")),
              (std::vector<std::string>{"TRACE:C_WIce::OpenIce(Drv.cpp:12)", "DEBUG:debug 100% %s"}));
}

TEST(GetAppLogger, DebugOutputIsLeftOutBelowTheDebugLevel) {
    const LogModule module;
    // Debug output is logged as DEBUG, which is level 4, so a limit of 3 drops it but keeps INFO.
    module.Settings("Level=3\r\nType=1\r\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        GetAppLogger()->Log("%s", 3, "info");
        DebugPrint("%s", "debug");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(Bodies(module.Read("PlatformProbe.log")), std::vector<std::string>{"INFO:info"});
}
