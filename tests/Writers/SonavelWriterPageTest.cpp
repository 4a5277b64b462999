// The programming adapter's page against the stand-in tool: the device check (adapter and chip,
// no adapter, no tool), the erase, write and verify steps with their command lines, a failing
// erase that stops the run, missing files, no option and the window's Start.
#include "Writers/CDialogWriterSonavelWriter.h"

#include "WriterPageTestSupport.h"

#include "Links/RunnerStandIn.h"
#include "Platform/MessageTarget.h"
#include "Platform/Prompt.h"
#include "Platform/Sleep.h"
#include "Platform/StopSource.h"

#include "Support/RecordedWaits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

using runnertest::kZoLink;
using Args = std::vector<std::string>;

namespace {

class SonavelWriterPage : public ::testing::Test {
protected:
    void SetUp() override {
        // The space in the name matters: the path must reach the tool as one argument, which the
        // comparisons with file prove.
        file = environment.dir.Write("aprom image.bin", "aprom");
        writertest::SetFileRows(file, "", "", "");
        page = std::make_unique<CDialogWriterSonavelWriter>(module.Path());
    }
    void TearDown() override { page.reset(); }
    // Handles the waiting messages first, because the page hands its status to the window through
    // them and the frame would otherwise show an older state.
    const sWriterPageShown& Shown() {
        platform::PumpThreadMessages();
        return page->Frame().Shown();
    }
    // The argument lists of all runs of the tool so far, oldest first. They include the device
    // checks, so tests take a slice or count particular lists.
    std::vector<Args> RunArgs() const {
        std::vector<Args> runs;
        for (const auto& run : module.Runs(kZoLink)) {
            runs.push_back(run.Args);
        }
        return runs;
    }
    static sToolRunOptions Options(bool erase, bool download, bool verify, const std::string& path) {
        sToolRunOptions options;
        options.Erase = erase;
        options.Download = download;
        options.Verify = verify;
        options.File = path;
        return options;
    }

    writertest::PageEnvironment environment;
    runnertest::ModuleFolder module;
    testsupport::RecordedWaits waits;
    std::string file;
    std::unique_ptr<CDialogWriterSonavelWriter> page;
};

} // namespace

TEST_F(SonavelWriterPage, DeviceCheckListsTheAdaptersAndProbesTheChipOnlyBehindOne) {
    g_GlobalSetting.DetectBoardInfo = 1;
    EXPECT_EQ(page->CheckDevice(), 1);
    // The adapters are listed with -l first; the chip is probed with -p only once an adapter has
    // been found.
    EXPECT_EQ(RunArgs(), (std::vector<Args>{{"-l"}, {"-p"}}));
    EXPECT_EQ(module.Runs(kZoLink)[0].WorkingFolder, module.ToolFolder(kZoLink));
    platform::PumpThreadMessages();
    EXPECT_EQ(page->Shown().DongleLabel, "OTP Dongle-Connect");
    EXPECT_EQ(page->Shown().BoardLabel, "Chip Board-Connect");
    EXPECT_EQ(page->Shown().ChipNameLabel, "Chip Name: K243XX30");
    EXPECT_EQ(page->Shown().DongleColor, sGangPage::kGreen);

    environment.env.Set("STANDIN_ADAPTERS", "0");
    environment.UseConsole();
    EXPECT_EQ(page->CheckDevice(), 0);
    // Two runs came from the first check, so the third is the -l of this one and no -p followed.
    EXPECT_EQ(RunArgs().size(), 3u) << "no probe without an adapter";
    EXPECT_FALSE(page->DeviceState().AdapterFound);

    std::filesystem::remove(std::filesystem::path(module.Path()) / kZoLink);
    // A new page for the folder without its tool, so nothing that the earlier page found there can
    // carry over.
    page = std::make_unique<CDialogWriterSonavelWriter>(module.Path());
    EXPECT_EQ(page->CheckDevice(), 0);
    // Capturing began before the second check, so both failed checks appear, two lines each. No
    // adapter and no tool read the same to the user.
    EXPECT_EQ(environment.ConsoleLines(),
              (std::vector<std::string>{"Information:  Device Invalid. ",
                                        "Information:  Dongle Disconnect. ChipBoard Disconnect.",
                                        "Information:  Device Invalid. ",
                                        "Information:  Dongle Disconnect. ChipBoard Disconnect."}));
}

TEST_F(SonavelWriterPage, RunErasesWritesAndVerifiesEachStepOnlyAfterTheOneBefore) {
    const std::string missing = (environment.dir.Path() / "gone.bin").string();
    // The file exists, so the refusal can only come from the quote in its name and not from a
    // missing file.
    const std::string quoted = environment.dir.Write("a\"b.bin", "x");
    struct Case {
        const char* name;
        bool erase, download, verify;
        std::string path;
        const char* scenario;
        int result;
        std::vector<Args> runs;
        std::string status; // empty: not examined
    } cases[] = {
        {"all three",
         true,
         true,
         true,
         file,
         "ok",
         1,
         {{"-e", "APROM"}, {"-w", "APROM", file}, {"-v", "APROM", file}},
         "Verify APROM data success"},
        {"write alone", false, true, false, file, "ok", 1, {{"-w", "APROM", file}}, "Write APROM finish"},
        {"a failing erase stops the run", true, true, true, file, "fail", 0, {{"-e", "APROM"}}, ""},
        {"write with a missing file",
         true,
         true,
         true,
         missing,
         "ok",
         0,
         {{"-e", "APROM"}},
         "File is not exist, program unsuccessfully"},
        {"verify with a missing file",
         false,
         false,
         true,
         missing,
         "ok",
         0,
         {},
         "File is not exist, verify unsuccessfully"},
        {"a quote in the path",
         false,
         true,
         false,
         quoted,
         "ok",
         0,
         {},
         "The file path holds a double quote, which the tool cannot take: " + quoted},
        {"no option", false, false, false, file, "ok", 0, {}, "no select any work option\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        environment.env.Set("STANDIN_SCENARIO", c.scenario);
        // The record of runs grows over all cases, so this count separates the runs of the present
        // case from the earlier ones.
        const size_t before = RunArgs().size();
        EXPECT_EQ(page->RunAdapter(Options(c.erase, c.download, c.verify, c.path)), c.result);
        const std::vector<Args> all = RunArgs();
        EXPECT_EQ(std::vector<Args>(all.begin() + static_cast<long>(before), all.end()), c.runs);
        const sWriterPageShown& shown = Shown();
        if (!c.status.empty()) {
            EXPECT_EQ(shown.Status, c.status);
        }
        EXPECT_EQ(shown.StatusColor, c.result == 1 ? sGangPage::kGreen : sGangPage::kRed);
        // Also after a failure the controls must come back, or the user could not start another
        // run.
        EXPECT_TRUE(shown.ControlsEnabled);
        // Only a successful run is held to 100; where a failed run leaves the progress is not
        // examined.
        EXPECT_EQ(shown.ProgressPos, c.result == 1 ? 100 : shown.ProgressPos);
    }
}

// A tool that reached 100 % and then lost its adapter, ending with exit status 1, did not erase:
// the run ends there, red, and its status says the tool failed (never its own line in green).
TEST_F(SonavelWriterPage, AToolEndingWithAnErrorStatusFailsItsStepWhateverItPrinted) {
    environment.env.Set("STANDIN_SCENARIO", "raw");
    environment.env.Set("STANDIN_OUTPUT",
                        environment.dir.Write("lost.txt", "Start erase APROM\r\n100%\r\nError: adapter lost\r\n"));
    environment.env.Set("STANDIN_EXIT", "1");
    EXPECT_EQ(page->RunAdapter(Options(true, true, true, file)), 0);
    // Write and verify were asked for as well, so a single run shows that the failed erase stopped
    // the rest.
    EXPECT_EQ(RunArgs(), (std::vector<Args>{{"-e", "APROM"}}));
    const sWriterPageShown& shown = Shown();
    EXPECT_NE(shown.Status.find("ZoLink.exe ended with 1."), std::string::npos) << shown.Status;
    EXPECT_EQ(shown.StatusColor, sGangPage::kRed);
}

// The process's stop ends an adapter run whose tool hangs: the tool is gone, no later step runs,
// and the run is red.
TEST_F(SonavelWriterPage, TheProcessStopEndsARunWhoseToolHangs) {
    environment.env.Set("STANDIN_SCENARIO", "hang");
    // Written by the thread and read only after join, which makes the plain int sufficient. The
    // atomic flag serves the loop that watches for the end.
    int result = -1;
    std::atomic<bool> done{false};
    std::thread run([&] {
        result = page->RunAdapter(Options(true, true, true, file));
        done = true;
    });
    // The window thread handles what the run sends it meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits until the tool runs and has recorded a child process. Stopping earlier could end the
    // run before there was a process tree to clean up.
    while ((module.Runs(kZoLink).empty() || module.Runs(kZoLink).back().Children.empty()) &&
           std::chrono::steady_clock::now() < end) {
        platform::PumpThreadMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Kept for later instead of asserted here: an ASSERT would return while the thread is still
    // joinable, and destroying such a thread ends the whole program.
    const bool started = !module.Runs(kZoLink).empty();
    const auto stopped = std::chrono::steady_clock::now();
    platform::StopSource::Process().Request(platform::StopCause::Other);
    // The run tells the window as it ends: the window thread keeps handling its messages.
    while (!done.load() && std::chrono::steady_clock::now() < end + std::chrono::seconds(10)) {
        platform::PumpThreadMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.join();
    // The stop belongs to the process, not to this page. Left set, it would also end the runs of
    // the tests that follow.
    platform::StopSource::Process().Clear();
    ASSERT_TRUE(started) << "the tool never started";
    // The hanging tool never ends by itself, so a short time here shows that the stop ended it and
    // not a time limit of the run.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(RunArgs(), (std::vector<Args>{{"-e", "APROM"}}));
    const auto runs = module.Runs(kZoLink);
    EXPECT_TRUE(runnertest::BecomesGone(runs.back().Pid));
    // The tool's children are checked too, since ending only the parent could leave them running
    // and holding the adapter.
    for (const pid_t child : runs.back().Children) {
        EXPECT_TRUE(runnertest::BecomesGone(child));
    }
    EXPECT_EQ(Shown().StatusColor, sGangPage::kRed);
}

TEST_F(SonavelWriterPage, StartHandsTheOptionsToTheWorkerOnlyWithAdapterAndChip) {
    // Answers the one message box with OK, so the test does not wait for a user, and keeps its
    // text for the comparison below.
    platform::ScriptedPrompt prompt({IDOK});
    platform::ScopedPrompt scoped(prompt);
    platform::MessageRecorder parent;
    page->Frame().SetParent(&parent);
    // No device check has been made yet, so Start refuses and asks the user to look at the adapter
    // and the board.
    EXPECT_FALSE(page->OnStart());
    ASSERT_EQ(prompt.Questions().size(), 1u);
    EXPECT_EQ(prompt.Questions()[0].text, "Please check device and board exists.");

    // Pauses shortened, not skipped: the worker checks again and again once it runs.
    platform::SetProtocolPauseHook(
        [](DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms / 100)); });
    ASSERT_EQ(page->CheckDevice(), 1);
    // 1044 is the erase option and 1033 the write option, as the settings show after Start.
    page->SetOptionChecked(1044, true);
    page->SetOptionChecked(1033, false);
    page->SetOptionChecked(1034, false);
    ASSERT_TRUE(page->OnStart());
    EXPECT_EQ(g_GlobalSetting.Erase, 1);
    EXPECT_EQ(g_GlobalSetting.Download, 0);
    // The options are already in the global settings when InitializeDialog starts the worker,
    // which takes its run from there.
    g_GlobalSetting.Mode = 1;
    page->InitializeDialog();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The parent is told twice, once as the run begins and once as it ends, so the second message
    // marks the end of the run.
    while (parent.MessagesWithId(CWriterPageFrame::kParentControlsMessage).size() < 2 &&
           std::chrono::steady_clock::now() < end) {
        platform::PumpThreadMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The worker goes on checking the adapter after its run. Stopping it first keeps the records
    // still while they are compared.
    page->StopAll();
    platform::PumpThreadMessages();
    const auto toParent = parent.MessagesWithId(CWriterPageFrame::kParentControlsMessage);
    ASSERT_EQ(toParent.size(), 2u);
    // 0 switches the parent's controls off for the run and 1 switches them on again.
    EXPECT_EQ(toParent[0].wParam, 0u);
    EXPECT_EQ(toParent[1].wParam, 1u);
    const std::vector<Args> runs = RunArgs();
    // Counted by exact arguments, because the worker's own -l and -p checks are in the same list.
    // One erase also shows that a Start is carried out once and not again with each check.
    EXPECT_EQ(std::count(runs.begin(), runs.end(), Args{"-e", "APROM"}), 1);
    EXPECT_EQ(std::count(runs.begin(), runs.end(), Args{"-w", "APROM", file}), 0);
    EXPECT_EQ(Shown().Status, "Erase APROM finish");
    EXPECT_EQ(Shown().StatusColor, sGangPage::kGreen);
    EXPECT_TRUE(page->Shown().Erase.Enabled);
    EXPECT_TRUE(page->Shown().Start.Enabled);
}

// With the worker started as the page starts it, the check interval and the frame's idle slice are
// the page's own waits, and only the pauses after the run's steps are the tool's: a simulation
// that skips those must not make an idle page check its adapter without pause.
TEST_F(SonavelWriterPage, TheWorkersCheckIntervalIsItsOwnWaitAndOnlyTheStepsPausesAreProtocolPauses) {
    ASSERT_EQ(page->CheckDevice(), 1);
    page->SetOptionChecked(1044, true);
    page->SetOptionChecked(1033, true);
    page->SetOptionChecked(1034, false);
    ASSERT_TRUE(page->OnStart());
    // Drops what the device check and Start recorded, so the lists hold only the waits from the
    // worker's time.
    waits.Clear();
    g_GlobalSetting.Mode = 1;
    page->InitializeDialog();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Counts the finished or begun check intervals by their length of 2000 ms among the page's own
    // waits.
    auto checks = [&] {
        const auto own = waits.Waits();
        return std::count(own.begin(), own.end(), DWORD{2000});
    };
    while ((RunArgs().size() < 4 || checks() < 2) && std::chrono::steady_clock::now() < end) {
        platform::PumpThreadMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    page->StopAll();
    // Asserted apart from the loop, which also ends after 20 seconds without the intervals having
    // been seen.
    ASSERT_GE(checks(), 2);
    // A step's 1000 ms pause in this list would mean that it had been recorded as the page's own
    // wait.
    for (const DWORD ms : waits.Waits()) {
        EXPECT_TRUE(ms == 2000 || ms == CWriterPageFrame::kIdleSleepMs) << ms;
    }
    // Erase and write, one pause each.
    EXPECT_EQ(waits.Pauses(), (std::vector<DWORD>{1000, 1000}));
}
