#include "Platform/Sleep.h"
#include "Platform/StopSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <thread>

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
    // After a stop of another kind the first signal is only a request.
    EXPECT_EXIT(
        {
            platform::StopSignalHandlers handlers;
            StopSource::Process().Request(StopCause::WindowClose);
            ::raise(SIGINT);
            std::_Exit(StopSource::Process().Requested() ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
}

} // namespace
