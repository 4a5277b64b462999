#include "Platform/StopSource.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/RunOutcome.h"
#include "Settings/sGlobalSetting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct OutcomeCase {
    const char* name;
    std::function<void(RunOutcome&)> steps;
    bool succeeded;
    const char* shortfall; // a part of the shortfall's text
};

class RunOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {
protected:
    void SetUp() override { platform::StopSource::Process().Clear(); }
    void TearDown() override { platform::StopSource::Process().Clear(); }
};

TEST_P(RunOutcomeTest, SucceedsOnlyWhenNothingFailedAndEveryAskedOperationReported) {
    RunOutcome outcome;
    GetParam().steps(outcome);
    EXPECT_EQ(outcome.Succeeded(), GetParam().succeeded);
    const std::string shortfall = outcome.Shortfall();
    EXPECT_NE(shortfall.find(GetParam().shortfall), std::string::npos) << shortfall;
    EXPECT_EQ(shortfall.empty(), GetParam().succeeded) << shortfall;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunOutcomeTest,
    ::testing::Values(
        OutcomeCase{"NothingAsked", [](RunOutcome&) {}, true, ""},
        OutcomeCase{"EveryOperationReported",
                    [](RunOutcome& o) {
                        o.Ask("erase");
                        o.Ask("program");
                        o.Report("erase", "erased, blank");
                        o.Report("program", "0x0000-0x3FFF, 16384 bytes");
                    },
                    true, ""},
        OutcomeCase{"AnOperationNeverReported",
                    [](RunOutcome& o) {
                        o.Ask("erase");
                        o.Ask("verify");
                        o.Report("erase", "erased, blank");
                    },
                    false, "verify"},
        OutcomeCase{"TheFirstFailureIsKept",
                    [](RunOutcome& o) {
                        o.Fail("Flash verifying fail at 0x0010");
                        o.Fail("later");
                        o.Report("program", "done");
                    },
                    false, "0x0010"},
        OutcomeCase{"AStopFailsAnUnsealedRun",
                    [](RunOutcome& o) {
                        o.Report("program", "done");
                        platform::StopSource::Process().Request(platform::StopCause::OutsideFlag);
                    },
                    false, "the outside stop flag"},
        OutcomeCase{"AStopAfterTheSealChangesNothing",
                    [](RunOutcome& o) {
                        o.Report("program", "done");
                        EXPECT_TRUE(o.Seal());
                        platform::StopSource::Process().Request(platform::StopCause::OutsideFlag);
                    },
                    true, ""},
        OutcomeCase{"ASealedFailureStaysAFailure",
                    [](RunOutcome& o) {
                        o.Ask("verify");
                        EXPECT_FALSE(o.Seal());
                        o.Report("verify", "late");
                    },
                    false, "verify"},
        OutcomeCase{"BeginForgetsTheLastRun",
                    [](RunOutcome& o) {
                        o.Fail("old");
                        o.Ask("erase");
                        o.Begin();
                    },
                    true, ""}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// The console's one seam: an "Error: " line marks the console run's record, and no line that
// claims success goes out after it.
TEST(ConsoleRunOutcome, AnErrorLineMarksTheRunAndKeepsBackLaterSuccessLines) {
    platform::StopSource::Process().Clear();
    sCommandParam& param = g_GlobalSetting.CommandParam;
    const int console = param.Console;
    param.Console = 1;
    RunOutcome& outcome = RunOutcome::ConsoleRun();
    outcome.Begin();

    ::testing::internal::CaptureStdout();
    ConsolePrint("Information: Run KVD set reset level successfully. \r\n");
    ConsolePrint("Error: Flash verifying fail \r\n");
    ConsolePrint("Information: KVD ISP save user data success. \r\n");
    ConsolePrint("All Process Success!!!\r\n");
    ConsolePrint("Warning: write touch configuration file unsuccessfully \r\n");
    const std::string out = ::testing::internal::GetCapturedStdout();
    param.Console = console;

    EXPECT_TRUE(outcome.Failed());
    EXPECT_EQ(outcome.Shortfall(), "Flash verifying fail");
    EXPECT_NE(out.find("set reset level successfully"), std::string::npos) << out;
    EXPECT_EQ(out.find("save user data success"), std::string::npos) << out;
    EXPECT_EQ(out.find("All Process Success"), std::string::npos) << out;
    EXPECT_NE(out.find("unsuccessfully"), std::string::npos) << out;
    outcome.Begin();
}

// The run's last word waits for its record: an asked operation that never reported, or a stop
// that came first, keeps "All Process Success" back and leaves the record open for the run's end
// to say why; a record that succeeded lets it out and is sealed by it.
TEST(ConsoleRunOutcome, TheSuccessLineGoesOutOnlyWhenTheRecordSucceeded) {
    sCommandParam& param = g_GlobalSetting.CommandParam;
    const int console = param.Console;
    param.Console = 1;
    RunOutcome& outcome = RunOutcome::ConsoleRun();
    platform::StopSource& stop = platform::StopSource::Process();
    struct Case {
        const char* name;
        std::function<void()> before;
        bool printed;
    };
    const std::vector<Case> cases = {
        {"every asked operation reported",
         [&] {
             outcome.Ask("program");
             outcome.Report("program", "0x0-0xFF, 256 bytes written");
         },
         true},
        {"an asked verify that never reported", [&] { outcome.Ask("verify"); }, false},
        {"a stop before the last word", [&] { stop.Request(platform::StopCause::Signal); }, false},
    };
    for (const Case& c : cases) {
        stop.Clear();
        outcome.Begin();
        c.before();
        ::testing::internal::CaptureStdout();
        ConsolePrint("All Process Success...0.125 sec\r\n");
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("All Process Success") != std::string::npos, c.printed) << c.name;
        EXPECT_EQ(outcome.Sealed(), c.printed) << c.name;
    }
    param.Console = console;
    stop.Clear();
    outcome.Begin();
}

} // namespace
