#include "Links/CSonavelWriterCmd.h"

#include "RunnerStandIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace runnertest;
using namespace std::chrono_literals;
using Events = std::vector<std::string>;

namespace {

class SonavelRunner : public ::testing::Test {
protected:
    SonavelRunner() : m_runner(m_module.Path()) { m_runner.SetHandler(&m_handler); }

    // Runs "<tool> <arguments>" with the tool path unquoted, as the page builds it.
    int Run(int kind, const std::string& arguments) {
        m_runner.SetCommandKind(kind);
        m_runner.SetLastPercent(0);
        m_handler.Events.clear();
        return m_runner.Execute(m_runner.GetToolPath() + " " + arguments);
    }

    // Runs the kind with the output given byte for byte.
    int RunRaw(int kind, const std::string& output, const std::string& arguments = "-e APROM") {
        const std::string file = m_module.Write("output.txt", output);
        ScopedEnvironment env({{"STANDIN_SCENARIO", "raw"}, {"STANDIN_OUTPUT", file}});
        return Run(kind, arguments);
    }

    ModuleFolder m_module;
    RecordingHandler m_handler;
    CSonavelWriterCmd m_runner;
};

} // namespace

TEST_F(SonavelRunner, TheToolIsLookedForBesideTheModule) {
    EXPECT_EQ(m_runner.GetToolPath(), m_module.Path() + "/ZoLinkCommandTool/ZoLink.exe");
    EXPECT_EQ(m_runner.GetWorkFolder(), m_module.Path() + "/ZoLinkCommandTool");
    EXPECT_TRUE(m_runner.IsToolExist());
    EXPECT_FALSE(CSonavelWriterCmd(m_module.Path() + "/elsewhere").IsToolExist());
}

// The list run and the probe run together give the adapter and the chip; the tool runs in its
// own folder with the page's arguments, although the unquoted tool path has a blank in it.
TEST_F(SonavelRunner, ListAndProbeFindTheAdapterAndTheChip) {
    ASSERT_EQ(Run(CSonavelWriterCmd::kDeviceList, "-l"), 1);
    EXPECT_TRUE(m_runner.IsAdapterFound());
    EXPECT_FALSE(m_runner.IsChipFound());
    ASSERT_EQ(Run(CSonavelWriterCmd::kDeviceList, "-p"), 1);
    EXPECT_TRUE(m_runner.IsAdapterFound()) << "the probe keeps what the list found";
    EXPECT_TRUE(m_runner.IsChipFound());
    EXPECT_EQ(m_runner.GetChipName(), "K243XX30");
    EXPECT_TRUE(m_handler.Events.empty()) << "the device lines are not reported";

    const auto runs = m_module.Runs(kZoLink);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].WorkingFolder, m_module.ToolFolder(kZoLink));
    EXPECT_EQ(runs[0].Args, (std::vector<std::string>{"-l"}));
    EXPECT_EQ(runs[1].Args, (std::vector<std::string>{"-p"}));
    for (const auto& run : runs) {
        ExpectGone(run.Pid);
    }

    // A new list run starts from nothing: what an earlier pair found does not carry over.
    ScopedEnvironment env({{"STANDIN_ADAPTERS", "0"}, {"STANDIN_CHIP", "no chip"}});
    ASSERT_EQ(Run(CSonavelWriterCmd::kDeviceList, "-l"), 1);
    ASSERT_EQ(Run(CSonavelWriterCmd::kDeviceList, "-p"), 1);
    EXPECT_FALSE(m_runner.IsAdapterFound());
    EXPECT_FALSE(m_runner.IsChipFound());
    EXPECT_EQ(m_runner.GetChipName(), "");
}

TEST_F(SonavelRunner, DeviceLines) {
    struct Case {
        const char* line;
        bool adapter;
        bool chip;
        const char* name;
    };
    const Case cases[] = {
        {"Find ZoLink amount = 0", false, false, ""},
        {"Find ZoLink amount=2", true, false, ""},
        {"Find ZoLink amount = 99999999999999999999", false, false, ""}, // not a number we can hold
        {"[0x00235400]", false, true, "PDID[0x00235400]"},
        {" K2XX30", false, true, "K2XX30"},
        {"K2XX30", false, false, ""},
        {"*** K247B618", false, true, "K247B618"}, // the decoration goes first
        {"Q07333AE", false, true, "Q07333AE"},
        {"Chip: KVD501A", false, true, "KVD501A"},
        {"Probe chip", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(RunRaw(CSonavelWriterCmd::kDeviceList, std::string(c.line) + "\r\n", "-l"), 1);
        EXPECT_EQ(m_runner.IsAdapterFound(), c.adapter);
        EXPECT_EQ(m_runner.IsChipFound(), c.chip);
        EXPECT_EQ(m_runner.GetChipName(), c.name);
    }
}

// The stand-in erases with CRLF lines, redraws its percentage with backspaces and decorates it
// with "*"; it writes with lone LF line ends; it verifies without a final line end.
TEST_F(SonavelRunner, EraseWriteAndVerifyReportTheirPhasesAndProgress) {
    const std::string file = m_module.Write("data dir/app.bin", "data");
    ASSERT_EQ(Run(CSonavelWriterCmd::kErase, "-e APROM"), 1);
    EXPECT_EQ(m_handler.Events,
              (Events{"progress:0", "message:Start erase APROM", "result:1", "progress:0", "progress:50",
                      "progress:100", "message:Erase APROM finish", "result:0"}));
    EXPECT_TRUE(m_runner.IsEraseDone());
    EXPECT_EQ(m_runner.GetLastPercent(), 100);

    ASSERT_EQ(Run(CSonavelWriterCmd::kWrite, "-w APROM \"" + file + "\""), 1);
    EXPECT_EQ(m_handler.Events,
              (Events{"progress:0", "message:Start write APROM", "result:1", "progress:25", "progress:75",
                      "progress:100", "message:Write APROM finish", "result:0"}));
    EXPECT_TRUE(m_runner.IsWriteDone());

    ASSERT_EQ(Run(CSonavelWriterCmd::kVerify, "-v APROM \"" + file + "\""), 1);
    EXPECT_EQ(m_handler.Events, (Events{"progress:0", "message:Start read APROM", "result:1", "progress:40",
                                        "progress:100", "message:Verify APROM data success", "result:0"}));
    EXPECT_TRUE(m_runner.IsVerifyDone());

    const auto runs = m_module.Runs(kZoLink);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].Args, (std::vector<std::string>{"-w", "APROM", file}));
    EXPECT_EQ(runs[2].Args, (std::vector<std::string>{"-v", "APROM", file}));
}

TEST_F(SonavelRunner, ProgressLines) {
    struct Case {
        const char* output;
        Events events;
        bool done;
    };
    const Case cases[] = {
        {"***  45%\r\n", {"progress:45"}, false},
        {"100%\r\n", {"progress:100"}, true},
        {"%\r\n", {}, false},                          // no number: nothing to report
        {"99999999999%\r\n", {}, false},               // too large to be one
        {"45% done\r\n", {"message:45% done"}, false}, // not a percent line
        {"Erase APROM finish\r\n", {"message:Erase APROM finish", "result:0"}, false},
        {"\r\n\r\n", {}, false}, // empty lines are not handed on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ASSERT_EQ(RunRaw(CSonavelWriterCmd::kErase, c.output), 1);
        EXPECT_EQ(m_handler.Events, c.events);
        EXPECT_EQ(m_runner.IsEraseDone(), c.done);
    }
    // The last percentage is where the next phase starts reporting from.
    m_handler.Events.clear();
    m_runner.SetCommandKind(CSonavelWriterCmd::kWrite);
    const std::string file = m_module.Write("output.txt", " 30%\r\nStart write APROM\r\n");
    ScopedEnvironment env({{"STANDIN_SCENARIO", "raw"}, {"STANDIN_OUTPUT", file}});
    ASSERT_EQ(m_runner.Execute(m_runner.GetToolPath() + " -w APROM x"), 1);
    EXPECT_EQ(m_handler.Events,
              (Events{"progress:30", "progress:30", "message:Start write APROM", "result:1"}));
}

// Lines far longer than any the tool prints are not matched, only handed on: the patterns
// would need time and stack that grow with the length.
TEST_F(SonavelRunner, AnOverlongLineIsPassedOnUnmatched) {
    const std::string line(50000, '7');
    ASSERT_EQ(RunRaw(CSonavelWriterCmd::kErase, line + "%\r\n"), 1);
    EXPECT_EQ(m_handler.Events, (Events{"message:" + line + "%"}));
}

TEST_F(SonavelRunner, MessagesAndConsoleKinds) {
    ASSERT_EQ(RunRaw(CSonavelWriterCmd::kMessages, "one\r\n\r\n*two*\nthree"), 1);
    EXPECT_EQ(m_handler.Events, (Events{"message:one", "message:two", "message:three"}));

    ConsoleCapture console;
    ASSERT_EQ(RunRaw(CSonavelWriterCmd::kConsole, "one\r\n\r\n*two*\nthree"), 1);
    EXPECT_EQ(console.Text(), "one\r\n\r\ntwo\r\nthree\r\n");
    EXPECT_TRUE(m_handler.Events.empty());
}

TEST_F(SonavelRunner, WithoutAHandlerNothingIsParsed) {
    m_runner.SetHandler(nullptr);
    ASSERT_EQ(Run(CSonavelWriterCmd::kDeviceList, "-l"), 1);
    EXPECT_FALSE(m_runner.IsAdapterFound());
    ASSERT_EQ(Run(CSonavelWriterCmd::kErase, "-e APROM"), 1);
    EXPECT_FALSE(m_runner.IsEraseDone());
}

// A run that printed the success lines and then crashed has not succeeded; nor has one that
// printed nothing, or a tool that is not there.
TEST_F(SonavelRunner, FailedRunsLeaveTheirFlagsClear) {
    ASSERT_EQ(Run(CSonavelWriterCmd::kErase, "-e APROM"), 1);
    ASSERT_TRUE(m_runner.IsEraseDone());
    {
        ScopedEnvironment env({{"STANDIN_SCENARIO", "crash"}});
        EXPECT_EQ(Run(CSonavelWriterCmd::kErase, "-e APROM"), 0);
        EXPECT_FALSE(m_runner.IsEraseDone());
        EXPECT_EQ(m_handler.Events.back(), "result:0") << "the lines came through before the crash";
        EXPECT_EQ(Run(CSonavelWriterCmd::kDeviceList, "-l"), 0);
        EXPECT_FALSE(m_runner.IsAdapterFound());
    }
    {
        ScopedEnvironment env({{"STANDIN_SCENARIO", "silent"}});
        EXPECT_EQ(Run(CSonavelWriterCmd::kVerify, "-v APROM x"), 0);
        EXPECT_FALSE(m_runner.IsVerifyDone());
    }
    {
        ScopedEnvironment env({{"STANDIN_SCENARIO", "fail"}});
        EXPECT_EQ(Run(CSonavelWriterCmd::kErase, "-e APROM"), 0) << "its exit status 1 is its failure";
        EXPECT_FALSE(m_runner.IsEraseDone());
    }
    for (const auto& run : m_module.Runs(kZoLink)) {
        ExpectGone(run.Pid);
    }

    CSonavelWriterCmd missing(m_module.Path() + "/elsewhere");
    missing.SetHandler(&m_handler);
    missing.SetCommandKind(CSonavelWriterCmd::kErase);
    m_handler.Events.clear();
    EXPECT_EQ(missing.Execute(missing.GetToolPath() + " -e APROM"), 0);
    EXPECT_TRUE(m_handler.Events.empty());
}

TEST_F(SonavelRunner, AStopEndsAHungToolAndWhatItStarted) {
    ScopedEnvironment env({{"STANDIN_SCENARIO", "hang"}});
    std::atomic<bool> stop{false};
    m_runner.SetStopCheck([&] { return stop.load(); });
    std::thread stopper([&] {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (m_module.Runs(kZoLink).empty() || m_module.Runs(kZoLink)[0].Children.empty()) {
            if (std::chrono::steady_clock::now() > deadline) {
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        stop = true;
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(CSonavelWriterCmd::kMessages, "-e APROM"), 0);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_EQ(m_handler.Events.size(), 1u) << "the line before the hang came through";

    const auto runs = m_module.Runs(kZoLink);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].Ended);
    ExpectGone(runs[0].Pid);
    ASSERT_EQ(runs[0].Children.size(), 1u);
    EXPECT_TRUE(BecomesGone(runs[0].Children[0]));
}
