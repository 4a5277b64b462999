#include "Platform/Sleep.h"
#include "Platform/StopSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using platform::StopCause;
using platform::StopSource;
using Clock = std::chrono::steady_clock;

class StopSourceTest : public ::testing::Test {
protected:
    void SetUp() override { StopSource::Process().Clear(); }
    void TearDown() override { StopSource::Process().Clear(); }
};

bool Readable(int descriptor) {
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

// Every kind of wait ends as soon as another thread asks for the stop, not when its time is up.
TEST_F(StopSourceTest, EveryWaitEndsAtTheRequest) {
    struct Case {
        const char* name;
        bool (*wait)();
    };
    const Case cases[] = {
        {"StopSource::Wait", [] { return StopSource::Process().Wait(std::chrono::seconds(20)); }},
        {"ProgramWait", [] { return platform::ProgramWait(20000); }},
        {"ProtocolPause", [] { return platform::ProtocolPause(20000); }},
    };
    for (const Case& c : cases) {
        StopSource::Process().Clear();
        std::thread stopper([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            StopSource::Process().Request(StopCause::WindowClose);
        });
        const Clock::time_point start = Clock::now();
        const bool wholeTime = c.wait();
        const auto took = Clock::now() - start;
        stopper.join();
        EXPECT_FALSE(wholeTime) << c.name;
        EXPECT_LT(took, std::chrono::seconds(2)) << c.name;
        // Once asked, a wait that begins afterwards does not wait at all.
        const Clock::time_point again = Clock::now();
        EXPECT_FALSE(c.wait()) << c.name;
        EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(100)) << c.name;
    }
}

TEST_F(StopSourceTest, AWaitWithoutAStopTakesItsTime) {
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(StopSource::Process().Wait(std::chrono::milliseconds(60)));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
}

TEST_F(StopSourceTest, TheFirstCauseIsKeptAndTheWakeDescriptorFollowsTheRequest) {
    StopSource& stop = StopSource::Process();
    const int wake = stop.WakeDescriptor();
    ASSERT_GE(wake, 0);
    EXPECT_FALSE(Readable(wake));
    EXPECT_TRUE(stop.Describe().empty());

    stop.Request(StopCause::OutsideFlag);
    stop.Request(StopCause::WindowClose);
    EXPECT_EQ(stop.Cause(), StopCause::OutsideFlag);
    EXPECT_EQ(stop.Describe(), "the outside stop flag");
    EXPECT_TRUE(Readable(wake));

    stop.Clear();
    EXPECT_FALSE(stop.Requested());
    EXPECT_FALSE(Readable(wake));
}

TEST_F(StopSourceTest, ASignalIsAStopRequestAndASecondOneEndsTheProcess) {
    {
        platform::StopSignalHandlers handlers;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            StopSource::Process().Clear();
            ASSERT_EQ(::raise(signal), 0);
            EXPECT_TRUE(StopSource::Process().Requested());
            EXPECT_EQ(StopSource::Process().Signal(), signal);
            EXPECT_EQ(StopSource::Process().Describe(), StopSource::SignalName(signal));
        }
    }
    StopSource::Process().Clear();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::StopSignalHandlers handlers;
            ::raise(SIGTERM);
            ::raise(SIGINT);
            std::_Exit(0); // not reached when the second signal ends the process
        },
        ::testing::ExitedWithCode(128 + SIGINT), "");
    // After a stop of any other kind, whoever sends a signal does not wait for the run either.
    for (const StopCause first : {StopCause::OutsideFlag, StopCause::WindowClose}) {
        EXPECT_EXIT(
            {
                platform::StopSignalHandlers handlers;
                StopSource::Process().Request(first);
                ::raise(SIGHUP);
                std::_Exit(3);
            },
            ::testing::ExitedWithCode(128 + SIGHUP), "");
    }
}

// What a second signal leaves behind: nothing the run started outlives the process, neither a
// tool in its registered group nor a process in a session of its own that no one registered.
TEST_F(StopSourceTest, ASecondSignalTakesEveryDescendantWithIt) {
    // The death test runs in a fresh start of this program, whose parent is this process.
    const auto pidFileOf = [](pid_t testProcess) {
        return "/tmp/flashpress-stopsource-" + std::to_string(testProcess) + ".pid";
    };
    const std::string pidFile = pidFileOf(::getpid());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto runAndSignalTwice = [&pidFileOf] {
        platform::StopSignalHandlers handlers;
        std::ofstream pids(pidFileOf(::getppid()));
        for (const short flags : {short{POSIX_SPAWN_SETPGROUP}, short{POSIX_SPAWN_SETSID}}) {
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            posix_spawnattr_setflags(&attributes, flags);
            posix_spawnattr_setpgroup(&attributes, 0);
            char sleepProgram[] = "sleep";
            char seconds[] = "30";
            char* argv[] = {sleepProgram, seconds, nullptr};
            // Its output elsewhere, so the death test's pipe does not wait for it.
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            for (const int descriptor : {0, 1, 2}) {
                posix_spawn_file_actions_addopen(&actions, descriptor, "/dev/null", O_RDWR, 0);
            }
            posix_spawn_file_actions_addclosefrom_np(&actions, 3);
            pid_t child = 0;
            if (::posix_spawnp(&child, "sleep", &actions, &attributes, argv, environ) != 0) {
                std::_Exit(5);
            }
            pids << child << '\n';
            if (flags == POSIX_SPAWN_SETPGROUP) {
                StopSource::Process().AddChildGroup(child);
            }
        }
        pids.close();
        ::raise(SIGINT);
        ::raise(SIGINT);
        std::_Exit(0);
    };
    EXPECT_EXIT(runAndSignalTwice(), ::testing::ExitedWithCode(128 + SIGINT), "");
    std::ifstream list(pidFile);
    int count = 0;
    for (pid_t child = 0; list >> child; ++count) {
        // Killed: gone, or a zombie until whoever adopted it reaps it.
        bool ended = false;
        for (int attempt = 0; attempt < 200 && !ended; ++attempt) {
            std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
            std::string pid, name, state;
            ended = !(stat >> pid >> name >> state) || state == "Z";
            if (!ended) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_TRUE(ended) << "the process " << child << " still runs";
        if (!ended) {
            ::kill(child, SIGKILL);
        }
    }
    EXPECT_EQ(count, 2);
    std::remove(pidFile.c_str());
}

} // namespace
