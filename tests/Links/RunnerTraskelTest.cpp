#include "Links/CTraskelCmd.h"

#include "Platform/PrivateProfile.h"
#include "RunnerStandIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace runnertest;
using namespace std::chrono_literals;
using Events = std::vector<std::string>;

namespace {

class TraskelRunner : public ::testing::Test {
protected:
    TraskelRunner() { Rebuild(); }

    // A new runner on the module folder and the test's profile (the old one stores its id first).
    void Rebuild() {
        // Needed as a step of its own: in the assignment below, the new runner is built before the
        // old one is destroyed, and would read the profile before the old id was stored.
        m_runner.reset();
        m_runner = std::make_unique<CTraskelCmd>(m_module.Path(), platform::UserProfile(m_profile));
        m_runner->SetHandler(&m_handler);
    }

    // Returns what Execute gives, 1 for a run that succeeded and 0 for one that did not. The
    // events are emptied first, so a test sees those of its latest run only.
    int Run(int kind, const std::string& arguments) {
        m_runner->SetCommandKind(kind);
        m_handler.Events.clear();
        // The path goes in unquoted although the module folder's name has a blank, so the runner
        // itself has to tell where the tool ends and the arguments begin.
        return m_runner->Execute(m_runner->GetToolPath() + " " + arguments);
    }

    int RunRaw(int kind, const std::string& output) {
        const std::string file = m_module.Write("output.txt", output);
        // Has to stay alive until Run returns, since the tool takes these variables over when it
        // starts.
        ScopedEnvironment env({{"STANDIN_SCENARIO", "raw"}, {"STANDIN_OUTPUT", file}});
        return Run(kind, "/Console /Device:1");
    }

    ModuleFolder m_module;
    // Built from m_module, so it must be declared after it.
    std::string m_profile = (m_module.Root() / "config" / "Flashpress" / "Flashpress.ini").string();
    RecordingHandler m_handler;
    // Declared last and therefore destroyed first: its destructor still stores the device id, and
    // the profile path, the handler and the folder must exist until then.
    std::unique_ptr<CTraskelCmd> m_runner;
};

} // namespace

TEST_F(TraskelRunner, TheDeviceIdComesFromTheProfileAndGoesBackToIt) {
    EXPECT_EQ(m_runner->GetDeviceID(), "") << "no profile yet";
    m_runner->SetDeviceID("USBW-0042");
    // Destroying the runner is what writes the id to the profile; SetDeviceID alone is not checked
    // to do so.
    m_runner.reset();
    EXPECT_EQ(platform::PrivateProfile(m_profile).Read("USB_Writer", "DeviceID"), "USBW-0042");

    // No runner is alive here, so nothing overwrites this value when Rebuild makes the next one,
    // which then has to read it.
    ASSERT_TRUE(platform::PrivateProfile(m_profile).Write("USB_Writer", "DeviceID", "USBW-0007"));
    Rebuild();
    EXPECT_EQ(m_runner->GetDeviceID(), "USBW-0007");
    EXPECT_EQ(m_runner->GetToolPath(), m_module.Path() + "/USB_Writer/Traskel.exe");
    EXPECT_EQ(m_runner->GetWorkFolder(), m_module.Path() + "/USB_Writer");
    EXPECT_TRUE(m_runner->IsToolExist());
}

TEST_F(TraskelRunner, DeviceInfoFindsTheWriterAndTheChip) {
    m_runner->SetDeviceID("USBW-0042");
    ASSERT_EQ(Run(CTraskelCmd::kDeviceInfo, "/Console /Device:" + m_runner->GetDeviceID()), 1);
    EXPECT_TRUE(m_runner->IsDeviceFound());
    EXPECT_TRUE(m_runner->IsChipFound());
    // The device lines only set flags; the handler hears nothing of them.
    EXPECT_TRUE(m_handler.Events.empty());
    const auto runs = m_module.Runs(kTraskel);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].WorkingFolder, m_module.ToolFolder(kTraskel));
    EXPECT_EQ(runs[0].Args, (std::vector<std::string>{"/Console", "/Device:USBW-0042"}));
    ExpectGone(runs[0].Pid);

    // Another device is attached: the earlier finding does not stand.
    ScopedEnvironment env({{"STANDIN_DEVICE", "USBW-0001"}});
    // Both flags were true after the first run, so this also shows that each is cleared when a new
    // run finds nothing.
    ASSERT_EQ(Run(CTraskelCmd::kDeviceInfo, "/Console /Device:USBW-0042"), 1);
    EXPECT_FALSE(m_runner->IsDeviceFound());
    EXPECT_FALSE(m_runner->IsChipFound());

    struct Case {
        const char* output;
        bool device;
        bool chip;
    };
    // Upper and lower case do not matter, nor does a blank after "Information:", but the prefix
    // itself does: the same device text after "Warning:" sets nothing. The second case expects the
    // device flag false right after the first set it, so findings do not add up over runs.
    const Case cases[] = {
        {"Information: usb writer DEVICE FOUND.\r\n", true, false},
        {"Information:Chip found. KVG\r\n", false, true},
        {"Information: Chip not found.\r\n", false, false},
        {"Warning: USB Writer device found.\r\n", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ASSERT_EQ(RunRaw(CTraskelCmd::kDeviceInfo, c.output), 1);
        EXPECT_EQ(m_runner->IsDeviceFound(), c.device);
        EXPECT_EQ(m_runner->IsChipFound(), c.chip);
    }
}

TEST_F(TraskelRunner, AnAutomaticRunReportsItsPhasesAndItsResult) {
    const std::string file = m_module.Write("my files/voice.bin", "data");
    // The folder "my files" has a blank, hence the quotes; the tool must receive the path as one
    // argument with the quotes removed.
    const std::string arguments = "/Console /Device:7 /ObjBinFile:\"" + file + "\" /Option:EPV /Auto";
    ASSERT_EQ(Run(CTraskelCmd::kAuto, arguments), 1);
    // A phase line gives its message and then result:1 for running, and a progress line gives its
    // number. The end of the whole run gives result:0 with the green status and no message.
    EXPECT_EQ(m_handler.Events,
              (Events{"message:Erasing...", "result:1", "progress:50", "progress:100",
                      "message:Blank checking...", "result:1", "progress:100", "message:Programming...",
                      "result:1", "progress:10", "progress:60", "progress:100", "message:Verifying...",
                      "result:1", "progress:100", "result:0", "status:green"}));
    EXPECT_TRUE(m_runner->IsAutoRun());
    EXPECT_EQ(
        m_module.Runs(kTraskel).back().Args,
        (std::vector<std::string>{"/Console", "/Device:7", "/ObjBinFile:" + file, "/Option:EPV", "/Auto"}));

    // Its lines are read all the same; its exit status 1 fails the run.
    ScopedEnvironment env({{"STANDIN_SCENARIO", "fail"}});
    ASSERT_EQ(Run(CTraskelCmd::kAuto, arguments), 0);
    // The retry gives result:0 without a colour and the run goes on; only the failure line adds
    // the red status.
    EXPECT_EQ(m_handler.Events,
              (Events{"message:Programming...", "result:1", "progress:40", "message:Retry programming",
                      "result:0", "message:Programming failed at 0x00001000", "result:0", "status:red"}));
    // The good run before had set this flag, so the failed one must have cleared it.
    EXPECT_FALSE(m_runner->IsAutoRun());
}

// Each of the step parsers knows its own phase words only; a progress of 100 completes the step
// and an error takes that back.
TEST_F(TraskelRunner, StepKindsParseTheirOwnPhases) {
    struct Case {
        int kind;
        const char* output;
        Events events;
        bool done;
    };
    // The first case skips "Programming", which is not an erase phase. In the third, "READY..."
    // brings result:0 and green, yet the step is not done because progress stopped at 99. In the
    // last, 99999999999 does not fit an int, so it is neither reported nor taken as 100.
    const Case cases[] = {
        {CTraskelCmd::kErase,
         "Information: Erasing\r\nInformation: Blank checking\r\nInformation: Programming\r\nProgress: "
         "100\r\n",
         {"message:Erasing", "result:1", "message:Blank checking", "result:1", "progress:100"},
         true},
        {CTraskelCmd::kErase,
         "Progress: 100\r\nError: Erase failed\r\n",
         {"progress:100", "message:Erase failed", "result:0", "status:red"},
         false},
        {CTraskelCmd::kProgram,
         "Information: Programming\r\nInformation: Verifying\r\nProgress: 99\r\nInformation: READY...\r\n",
         {"message:Programming", "result:1", "progress:99", "result:0", "status:green"},
         false},
        {CTraskelCmd::kProgram, "Progress:100\r\nSomething else\r\n", {"progress:100"}, true},
        {CTraskelCmd::kVerify,
         "Information: verifying flash\r\nWarning: slow\r\nProgress: 100\r\n",
         {"message:verifying flash", "result:1", "message:slow", "result:0", "progress:100"},
         true},
        {CTraskelCmd::kVerify, "Progress: 99999999999\r\n", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        // This is 1 even for the case that prints an error: the return value tells how the tool
        // ran, and the done flag tells what its lines said.
        ASSERT_EQ(RunRaw(c.kind, c.output), 1);
        EXPECT_EQ(m_handler.Events, c.events);
        // Each step kind has a flag of its own, so the kind picks the one to ask.
        const bool done = c.kind == CTraskelCmd::kErase     ? m_runner->IsEraseDone()
                          : c.kind == CTraskelCmd::kProgram ? m_runner->IsProgramDone()
                                                            : m_runner->IsVerifyDone();
        EXPECT_EQ(done, c.done);
    }
}

TEST_F(TraskelRunner, TheConsoleKindPrintsEveryLine) {
    // Must exist before the run and still exist when Text is called, as its file goes away with
    // it.
    ConsoleCapture console;
    ASSERT_EQ(Run(CTraskelCmd::kConsole, "/Console /Device:7"), 1);
    // The lines keep their "Information:" prefix, which the event texts of the parsing kinds lack.
    EXPECT_EQ(console.Text(),
              "Information: USB Writer device found. 7\r\nInformation: Chip found. KVG1230\r\n");
    EXPECT_TRUE(m_handler.Events.empty());
    EXPECT_FALSE(m_runner->IsDeviceFound()) << "printed, not parsed";
}

TEST_F(TraskelRunner, FailedRunsLeaveTheirFlagsClear) {
    const std::string arguments = "/Console /Device:7 /ObjBinFile:\"x.bin\" /Option:EPV /Auto";
    {
        ScopedEnvironment env({{"STANDIN_SCENARIO", "crash"}});
        EXPECT_EQ(Run(CTraskelCmd::kAuto, arguments), 0);
        EXPECT_FALSE(m_runner->IsAutoRun());
        EXPECT_EQ(Run(CTraskelCmd::kDeviceInfo, "/Console /Device:7"), 0);
        EXPECT_FALSE(m_runner->IsDeviceFound());
    }
    // Sets the flag, so that the silent run below has something to clear; a flag that was never
    // set would prove nothing.
    ASSERT_EQ(Run(CTraskelCmd::kAuto, arguments), 1);
    ASSERT_TRUE(m_runner->IsAutoRun());
    {
        ScopedEnvironment env({{"STANDIN_SCENARIO", "silent"}});
        EXPECT_EQ(Run(CTraskelCmd::kAuto, arguments), 0);
        EXPECT_FALSE(m_runner->IsAutoRun());
    }
    // The log holds the crashed, the good and the silent runs alike, and the runner must have
    // waited for each of those processes.
    for (const auto& run : m_module.Runs(kTraskel)) {
        ExpectGone(run.Pid);
    }
    CTraskelCmd missing(m_module.Path() + "/elsewhere", platform::UserProfile(m_profile));
    EXPECT_FALSE(missing.IsToolExist());
    // No handler is set on this runner; without a tool to start, Execute has to return 0 all the
    // same.
    missing.SetCommandKind(CTraskelCmd::kDeviceInfo);
    EXPECT_EQ(missing.Execute(missing.GetToolPath() + " /Console /Device:7"), 0);
}

TEST_F(TraskelRunner, AStopEndsAHungTool) {
    ScopedEnvironment env({{"STANDIN_SCENARIO", "hang"}});
    // Atomic because the stopper thread writes it while the runner reads it through the stop
    // check.
    std::atomic<bool> stop{false};
    m_runner->SetStopCheck([&] { return stop.load(); });
    // Run does not come back while the tool hangs, so the stop has to come from a second thread.
    std::thread stopper([&] {
        // Gives the tool time to start and log its run, which the size check below relies on.
        std::this_thread::sleep_for(200ms);
        stop = true;
    });
    EXPECT_EQ(Run(CTraskelCmd::kAuto, "/Console /Device:7 /Auto"), 0);
    // Joined before the test ends, because the thread uses the local stop flag and destroying an
    // unjoined thread ends the program.
    stopper.join();
    const auto runs = m_module.Runs(kTraskel);
    ASSERT_EQ(runs.size(), 1u);
    ExpectGone(runs[0].Pid);
    // These were started by the tool and not by the test, so their end is polled for instead of
    // waited on.
    for (const pid_t child : runs[0].Children) {
        EXPECT_TRUE(BecomesGone(child));
    }
}
