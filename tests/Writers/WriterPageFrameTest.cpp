// The writer page frame: the command field and the worker, the page messages and what the window
// shows from them, status and progress with their console lines, the firmware file check, search
// and offer, and the device run under the page lock (also against a second process holding it).
#include "Writers/CWriterPageFrame.h"

#include "WriterPageTestSupport.h"

#include "Platform/HelperProcess.h"
#include "Platform/MessageTarget.h"
#include "Platform/Prompt.h"
#include "Platform/Sleep.h"
#include "Platform/StopSource.h"
#include "Settings/QuadrixConstants.h"

#include "Support/RecordedWaits.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using writertest::PageEnvironment;

namespace {

// A firmware file: `lead` bytes, the version, the marker, then `tail`.
std::string FirmwareFile(size_t lead, DWORD version, const std::string& tail = "") {
    std::string bytes = writertest::Pattern(lead, 9);
    for (int shift = 24; shift >= 0; shift -= 8) {
        // The shift binds tighter than the mask, so the bytes go out most significant first:
        // 0x02010004 becomes 02 01 00 04.
        bytes += static_cast<char>(version >> shift & 0xFF);
    }
    bytes += std::string("\x59\x16\x88\xA6\xE9\x77", 6);
    return bytes + tail;
}

class WriterPageFrame : public ::testing::Test {
protected:
    // Posts a page message from another thread, as the worker does, and handles it here.
    void Deliver(WPARAM code, LPARAM lParam, const std::string& payload = "") {
        // The join guarantees that the message is queued before the pump below looks for it. The
        // handling then happens on the test's own thread, so expectations right after Deliver
        // already see its effect.
        std::thread([&] {
            platform::PostMessageWithPayload(frame.Window(), sGangPage::kPageMessage, code, lParam, payload);
        }).join();
        platform::PumpThreadMessages();
    }

    // Members are built in this order, so the settings, the run-time folder and the recorded waits
    // are in place before the frame is constructed, and they outlive it.
    PageEnvironment environment;
    testsupport::RecordedWaits waits;
    CWriterPageFrame frame{"QuadrixSonavel1"};
    platform::MessageRecorder parent;
};

} // namespace

TEST_F(WriterPageFrame, CommandFieldIsTakenWholeAndARequestMadeDuringAStepRunsNext) {
    std::vector<int> ran;
    frame.SetCommandHandler([&](int command) {
        ran.push_back(command);
        if (command == CWriterPageFrame::kCommandProgram) {
            // The window asks for a check while the download runs.
            frame.SetCommand(CWriterPageFrame::kCommandCheck);
        }
    });
    // No command is set yet, so this step calls no handler and only takes its idle slice.
    frame.WorkerStep();
    EXPECT_TRUE(ran.empty());
    // The idle slice is the page's own wait, never a box's pause a simulation may skip.
    EXPECT_EQ(waits.Waits(), std::vector<DWORD>{100});
    EXPECT_TRUE(waits.Pauses().empty());

    frame.SetCommand(CWriterPageFrame::kCommandProgram);
    frame.WorkerStep();
    // The field is emptied before the handler runs. If it were cleared afterwards, the check
    // requested from inside the handler would be wiped out.
    EXPECT_EQ(frame.GetCommand(), CWriterPageFrame::kCommandCheck);
    frame.WorkerStep();
    frame.WorkerStep();
    // Program is 1 and check is 2. Of the three steps, two ran a command and the last found the
    // field empty, which adds the second wait of 100.
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(frame.GetCommand(), 0);
    EXPECT_EQ(waits.Waits(), (std::vector<DWORD>{100, 100}));
}

TEST_F(WriterPageFrame, WorkerTakesEveryRequestTheWindowMakes) {
    std::atomic<int> taken{0};
    std::atomic<int> sum{0};
    frame.SetCommandHandler([&](int command) {
        sum += command;
        ++taken;
    });
    ASSERT_TRUE(frame.StartWorker());
    // Each request waits until the one before was taken, as the window's buttons do.
    for (int command = 1; command <= 4; ++command) {
        frame.SetCommand(command);
        // The polling is bounded at 2000 sleeps of 1 ms, so a worker that takes nothing makes the
        // test fail instead of hanging it.
        for (int i = 0; i < 2000 && frame.GetCommand() != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The command field is emptied before the handler is called, so an empty field does not prove
    // that the fourth call has finished; the counter does.
    for (int i = 0; i < 2000 && taken < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(frame.StopWorker());
    EXPECT_EQ(taken.load(), 4);
    // The sum complements the count: four calls could also come from one request taken twice and
    // another lost, but 1 + 2 + 3 + 4 = 10 would then not come out.
    EXPECT_EQ(sum.load(), 1 + 2 + 3 + 4);
}

TEST_F(WriterPageFrame, APageRestingOnItsCheckGoesBackToItAndNeverLosesAStartMadeDuringIt) {
    // Command 1 is the check that the page returns to, while 2 and 3 count as runs. The difference
    // decides what RequestRun may replace and what it must refuse.
    frame.SetRestingCommand(1);
    frame.SetRunCommands({2, 3});
    std::vector<int> ran;
    frame.SetCommandHandler([&](int command) {
        ran.push_back(command);
        // Taking command 1 puts the resting 1 back into the field, and this request overwrites it
        // with 2. The end of the check must not restore the 1 over it.
        if (ran.size() == 1) {
            // The window hands a run over while the check runs.
            EXPECT_TRUE(frame.RequestRun(2, std::string("prepared")));
        }
        if (command == 2) {
            EXPECT_EQ(std::any_cast<std::string>(frame.RunData()), "prepared");
            // Pending is over, running is not: a second Start is refused and keeps the data.
            EXPECT_TRUE(frame.IsRunPendingOrRunning());
            EXPECT_FALSE(frame.RequestRun(3, std::string("other")));
            // The field shows the resting check again while run 2 is still executing, so the field
            // alone cannot tell whether a run is under way; IsRunPendingOrRunning can.
            EXPECT_EQ(frame.GetCommand(), 1);
        }
    });
    // An idle page takes nothing and stays idle.
    frame.WorkerStep();
    // Setting a resting command starts nothing by itself. The page begins to return to its check
    // only after a first command has been taken.
    EXPECT_EQ(frame.GetCommand(), 0);
    EXPECT_TRUE(ran.empty());

    frame.SetCommand(1);
    frame.WorkerStep();
    EXPECT_EQ(frame.GetCommand(), 2) << "the Start made during the check is kept";
    EXPECT_TRUE(frame.IsRunPendingOrRunning());
    EXPECT_FALSE(frame.RequestRun(3)) << "a run is pending";
    frame.WorkerStep();
    EXPECT_EQ(frame.GetCommand(), 1);
    EXPECT_FALSE(frame.IsRunPendingOrRunning());
    EXPECT_FALSE(frame.RunData().has_value()) << "the run's data went with it";
    frame.WorkerStep();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 1}));
    // A pending check is no run: a Start takes its place.
    EXPECT_TRUE(frame.RequestRun(3));
    // Taking the run hands out 3 and leaves the resting 1 behind in the same call.
    EXPECT_EQ(frame.TakeCommand(), 3);
    EXPECT_EQ(frame.GetCommand(), 1);
}

// After a stop the program's waits end at once: an idle worker, or one resting on its check,
// still takes its slice, or it would spin and take the processor from the window's thread that has
// the close to run; and no resting check starts again.
TEST_F(WriterPageFrame, AfterAStopAWorkerWithNothingToDoStillWaitsItsSlice) {
    platform::StopSource& stop = platform::StopSource::Process();
    // The stop belongs to the whole process, not to this frame, which is why it has to be cleared
    // again before the test ends.
    stop.Request(platform::StopCause::Other);
    int checks = 0;
    frame.SetRestingCommand(1);
    frame.SetCommandHandler([&](int) { ++checks; });
    for (const int command : {0, 1}) {
        frame.SetCommand(command);
        // Real elapsed time is measured here, since the point is that the worker truly rests.
        // Command 0 is the idle page and command 1 is the resting check, which must be held back
        // rather than run.
        const auto started = std::chrono::steady_clock::now();
        frame.WorkerStep();
        EXPECT_GE(std::chrono::steady_clock::now() - started,
                  std::chrono::milliseconds(CWriterPageFrame::kIdleSleepMs))
            << "command " << command;
    }
    stop.Clear();
    EXPECT_EQ(checks, 0);
}

TEST_F(WriterPageFrame, StartIsRefusedWhileARunIsPendingOrRunning) {
    // With no box connected OnStart would ask for a check instead, and the refusal would not be
    // reached.
    frame.Page().bConnected = true;
    int prepared = 0;
    frame.SetCommand(CWriterPageFrame::kCommandUpload);
    // The callback stands for preparing the run. It counts its calls and returns true, so a start
    // that got through would show both in the counter and in the command field.
    frame.OnStart([&] { return ++prepared > 0; });
    EXPECT_EQ(frame.GetCommand(), CWriterPageFrame::kCommandUpload);
    EXPECT_EQ(prepared, 0) << "nothing the pending run uses is touched";

    std::atomic<bool> release{false};
    std::atomic<bool> inside{false};
    // The handler blocks until it is released, which holds the page in the state where the command
    // has been taken but the run has not ended.
    frame.SetCommandHandler([&](int) {
        inside = true;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread worker([&] { frame.WorkerStep(); });
    // Without this wait OnStart could come before the worker has taken the command and would test
    // the pending case a second time.
    while (!inside) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    frame.OnStart([&] { return ++prepared > 0; });
    // The field is empty here, so the refusal comes from the running step and not from a waiting
    // command.
    EXPECT_EQ(frame.GetCommand(), 0);
    EXPECT_EQ(prepared, 0);
    release = true;
    worker.join();
    frame.OnStart([&] { return ++prepared > 0; });
    EXPECT_EQ(frame.GetCommand(), CWriterPageFrame::kCommandProgram);
    EXPECT_EQ(prepared, 1);
}

TEST_F(WriterPageFrame, APageMayClaimTheDeviceCodeAndTheOptionRow) {
    std::vector<WPARAM> claimed;
    // The handler records the code but writes nothing into the shown state, so an unchanged
    // firmware line or option row proves that the frame left a claimed code alone.
    frame.SetPageCodeHandler(
        [&](const platform::Message& message, sWriterPageShown&) -> LRESULT {
            claimed.push_back(message.wParam);
            return 7;
        },
        {CWriterPageFrame::kCodeDeviceInfo, CWriterPageFrame::kCodeOptionRow, CWriterPageFrame::kCodeStatus});
    std::vector<WPARAM> told;
    frame.SetListener([&](WPARAM code) { told.push_back(code); });
    Deliver(CWriterPageFrame::kCodeDeviceInfo, 0, "Firmware Version: 01.02.03.04");
    Deliver(CWriterPageFrame::kCodeOptionRow, 1);
    Deliver(CWriterPageFrame::kCodeStatus, sGangPage::kGreen, "Connect");
    EXPECT_EQ(claimed, (std::vector<WPARAM>{3, 7})) << "only codes 3 and 7 can be claimed";
    EXPECT_EQ(frame.Shown().FirmwareLine, "");
    EXPECT_FALSE(frame.Shown().OptionRowShown);
    EXPECT_EQ(frame.Shown().StatusLine, "Connect");
    // The listener hears of claimed and unclaimed codes alike, in the order of delivery.
    EXPECT_EQ(told, (std::vector<WPARAM>{3, 7, 2}));
}

TEST_F(WriterPageFrame, PageMessagesChangeWhatTheWindowShows) {
    frame.SetParent(&parent);
    std::vector<WPARAM> told;
    frame.SetListener([&](WPARAM code) { told.push_back(code); });

    Deliver(CWriterPageFrame::kCodeProgress, 37, "37 %");
    EXPECT_EQ(frame.Shown().ProgressPos, 37);
    EXPECT_EQ(frame.Shown().PercentText, "37 %");

    Deliver(CWriterPageFrame::kCodeStatus, sGangPage::kGreen, "SPIFlash Programming...");
    EXPECT_EQ(frame.Shown().StatusLine, "SPIFlash Programming...");
    EXPECT_EQ(frame.Shown().StatusColor, sGangPage::kGreen);
    // While a long step runs the line carries the percentage.
    frame.Page().bBusy = true;
    // The same text as before is sent again, now with the page busy. The frame appends three dots
    // and the last percent text, so "Programming..." and "37 %" join to "Programming......37 %".
    Deliver(CWriterPageFrame::kCodeStatus, sGangPage::kGreen, "SPIFlash Programming...");
    EXPECT_EQ(frame.Shown().StatusLine, "SPIFlash Programming......37 %");
    frame.Page().bBusy = false;

    Deliver(CWriterPageFrame::kCodeDeviceInfo, 0, "Firmware Version: 02.01.00.03\nSPIFlash1 ID: EF\n");
    // Device information also puts the progress back, from the 37 set above to 0. The payload is
    // split into lines, and as it has only two, the second flash line stays empty.
    EXPECT_EQ(frame.Shown().ProgressPos, 0);
    EXPECT_EQ(frame.Shown().FirmwareLine, "Firmware Version: 02.01.00.03");
    EXPECT_EQ(frame.Shown().SPIFlash1Line, "SPIFlash1 ID: EF");
    EXPECT_EQ(frame.Shown().SPIFlash2Line, "");
    EXPECT_TRUE(frame.Shown().UpdateFWShown);

    Deliver(CWriterPageFrame::kCodeControls, 0);
    EXPECT_FALSE(frame.Shown().ControlsEnabled);
    Deliver(CWriterPageFrame::kCodeControls, 1);
    EXPECT_TRUE(frame.Shown().ControlsEnabled);
    const auto toParent = parent.MessagesWithId(CWriterPageFrame::kParentControlsMessage);
    ASSERT_EQ(toParent.size(), 2u);
    EXPECT_EQ(toParent[0].wParam, 0u);
    EXPECT_EQ(toParent[1].wParam, 1u);

    Deliver(CWriterPageFrame::kCodeOptionRow, 1);
    EXPECT_TRUE(frame.Shown().OptionRowShown);
    // For the option row the value is not a plain flag: 1 shows the row and 2 hides it, although 2
    // is not zero.
    Deliver(CWriterPageFrame::kCodeOptionRow, 2);
    EXPECT_FALSE(frame.Shown().OptionRowShown);

    // The page's own codes go to its handler.
    std::vector<LPARAM> ownCodes;
    // No list of claimed codes is passed this time, and the handler still receives code 5, which
    // the frame does not handle itself.
    frame.SetPageCodeHandler([&](const platform::Message& message, sWriterPageShown& shown) -> LRESULT {
        ownCodes.push_back(static_cast<LPARAM>(message.wParam));
        shown.CrcReport = message.payload;
        return 1;
    });
    Deliver(CWriterPageFrame::kCodeCrcReport, 1, "report");
    EXPECT_EQ(ownCodes, std::vector<LPARAM>{5});
    EXPECT_EQ(frame.Shown().CrcReport, "report");

    // The listener is told once per delivered message, repeats included: one progress, two status,
    // one device information, two controls, two option row and the page's own code 5.
    EXPECT_EQ(told, (std::vector<WPARAM>{1, 2, 2, 3, 4, 4, 7, 7, 5}));
}

TEST_F(WriterPageFrame, ProgressIsReportedOnlyWhenItChanges) {
    platform::MessageRecorder window;
    // The page posts to whatever window it is given, so a recorder in its place shows exactly what
    // would be sent.
    frame.Page().hWnd = &window;
    for (int percent : {0, 0, 5, 5, 5, 6, 100, 100}) {
        frame.ReportProgress(percent);
    }
    std::vector<LPARAM> progress;
    size_t statusPosts = 0;
    for (const auto& message : window.MessagesWithId(sGangPage::kPageMessage)) {
        if (message.wParam == CWriterPageFrame::kCodeProgress) {
            progress.push_back(message.lParam);
            EXPECT_EQ(message.payload, std::to_string(message.lParam) + " %");
        } else if (message.wParam == CWriterPageFrame::kCodeStatus) {
            ++statusPosts;
        }
    }
    // The frame starts at -1, so the first 0 is shown.
    EXPECT_EQ(progress, (std::vector<LPARAM>{0, 5, 6, 100}));
    // Each change of the percentage posts a status message beside the progress message, which lets
    // the busy status line follow it: four changes, four posts.
    EXPECT_EQ(statusPosts, 4u);
}

TEST_F(WriterPageFrame, ConsoleRunPrintsStatusOnceAndProgressLines) {
    environment.UseConsole();
    platform::MessageRecorder window;
    frame.Page().hWnd = &window;
    // The second argument selects the prefix: 1 prints "Information:" and 0 prints "Error:". The
    // repeated call below has the same text and prints nothing.
    frame.ReportStatus("Erase Sector...", 1);
    frame.ReportStatus("Erase Sector...", 1);
    frame.ReportProgress(50);
    frame.ReportProgress(50);
    frame.ReportStatus("Erase Sector Fail!!!", 0);
    // A step that ends with no text prints nothing but empties the status: the same text
    // afterwards is a change again and shows.
    frame.FinishStep(true, "");
    // This text equals the one printed before the empty step and still prints, because the status
    // was emptied in between. The identical call after it prints nothing.
    frame.FinishStep(false, "Erase Sector Fail!!!");
    frame.FinishStep(false, "Erase Sector Fail!!!");
    // A reset reports 0 only when the progress was not 0 already.
    frame.Page().ResetProgress();
    // The first reset takes the progress from 50 to 0 and prints the line. This one and the report
    // of 0 after it find 0 already there and stay silent.
    frame.Page().ResetProgress();
    frame.ReportProgress(0);
    EXPECT_EQ(environment.ConsoleLines(),
              (std::vector<std::string>{
                  "Information:  Erase Sector... ", "Progress:  50 % ", "Error:  Erase Sector Fail!!! ",
                  "Error:  Erase Sector Fail!!! ", "Progress:  0 % "}));
    EXPECT_EQ(frame.Page().strStatus, "Erase Sector Fail!!!");
    // In console mode the lines replace the page messages: nothing is posted even though a window
    // is set.
    EXPECT_TRUE(window.Messages().empty());
}

TEST_F(WriterPageFrame, FirmwareFileVersionComesFromInFrontOfTheMarker) {
    struct Case {
        const char* name;
        std::string content;
        bool found;
        DWORD version;
    };
    const std::string marker("\x59\x16\x88\xA6\xE9\x77", 6);
    // The version is the four bytes right before the six-byte marker. With three bytes in front
    // there is no room for it, so the file is rejected. The cut case keeps 40 lead bytes, 4
    // version bytes and 5 of the 6 marker bytes, so the marker never matches.
    const std::vector<Case> cases = {
        {"plain", FirmwareFile(100, 0x02010004, "tail"), true, 0x02010004},
        {"marker ends the file", FirmwareFile(0, 0x0A0B0C0D), true, 0x0A0B0C0D},
        {"no marker", writertest::Pattern(300, 1), false, 0},
        {"marker only before offset 4", std::string("\x01\x02\x03", 3) + marker + "rest", false, 0},
        {"marker cut at the end", FirmwareFile(40, 1).substr(0, 40 + 4 + 5), false, 0},
        {"empty", "", false, 0},
    };
    for (const Case& c : cases) {
        DWORD version = 0;
        // Each case gets a file named after it, so the cases cannot read each other's content.
        const std::string path = environment.dir.Write(std::string(c.name) + ".bin", c.content);
        EXPECT_EQ(CWriterPageFrame::ReadFirmwareFileVersion(path, version), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(version, c.version) << c.name;
        }
    }
    DWORD version = 0;
    EXPECT_FALSE(CWriterPageFrame::ReadFirmwareFileVersion(environment.dir / "missing.bin", version));
}

TEST_F(WriterPageFrame, SearchTakesTheFirstNewerFileInNameOrder) {
    // The reference is bound to a temporary path, whose lifetime is thereby extended to the end of
    // the test.
    const auto& exe = environment.dir.Path() / "exe";
    frame.Page().dwFirmwareVersion = 0x02010003;
    environment.dir.Write("exe/K243_a.bin", FirmwareFile(64, 0x02010003)); // the box's own version
    environment.dir.Write("exe/K243_b.bin", writertest::Pattern(200, 2));  // no marker
    environment.dir.Write("exe/K243_d.bin", FirmwareFile(64, 0x02010009));
    environment.dir.Write("exe/K243_c.bin", FirmwareFile(64, 0x02010005));
    environment.dir.Write("exe/K210_0.bin", FirmwareFile(64, 0x09000000)); // another box's name
    environment.dir.Write("exe/K243_0.hex", FirmwareFile(64, 0x09000000)); // not a .bin
    DWORD version = 0;
    ASSERT_TRUE(frame.SearchFirmwareFile(exe.string(), "K243", version));
    // K243_a has the box's own version and K243_b has no marker, so K243_c is the first that fits.
    // K243_d is higher and was written earlier, but neither counts: the name order decides.
    EXPECT_EQ(version, 0x02010005u);
    EXPECT_EQ(frame.Page().strFirmwareFile, (exe / "K243_c.bin").string());

    frame.Page().dwFirmwareVersion = 0x02010005;
    ASSERT_TRUE(frame.SearchFirmwareFile(exe.string(), "K243", version));
    EXPECT_EQ(version, 0x02010003u);
    EXPECT_FALSE(frame.SearchFirmwareFile(exe.string(), "NONE", version));
}

TEST_F(WriterPageFrame, FirmwareOfferYesAsksForTheUpdateAndNoStopsAllFurtherOffers) {
    environment.dir.Write("exe/K243_fw.bin", FirmwareFile(64, 0x02010007));
    int boxChecks = 0;
    // This stands in for connecting to the box: it fills in what a successful connection leaves on
    // the page, and its counter reveals whether a check got as far as the box.
    const auto connect = [&] {
        ++boxChecks;
        frame.Page().bConnected = true;
        frame.Page().dwFirmwareVersion = 0x02010003;
    };
    int optionsRead = 0;
    frame.SetOptionReader([&] { ++optionsRead; });
    frame.SetParent(&parent);

    // The answers are used up in order: Yes for the first offer, No for the second.
    platform::ScriptedPrompt prompt({IDYES, IDNO});
    platform::ScopedPrompt scoped(prompt);
    frame.RunFirmwareCheck(connect, "K243", "test");
    ASSERT_EQ(prompt.Questions().size(), 1u);
    EXPECT_EQ(prompt.Questions()[0].caption, "Firmware Update");
    EXPECT_EQ(prompt.Questions()[0].text,
              "Current F/W Version is 02.01.00.03\nHave F/W Version is 02.01.00.07\n"
              "Do you want to update F/W now ?\n");
    // The mask keeps only the bits that choose the buttons, so an icon in the same style value
    // does not disturb the comparison.
    EXPECT_EQ(prompt.Questions()[0].style & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(frame.GetCommand(), CWriterPageFrame::kCommandUpdate);
    EXPECT_EQ(optionsRead, 1);
    // The update is still to come: no second check meanwhile.
    EXPECT_TRUE(frame.IsCheckRunning());
    // The check is still marked as running after the Yes, so this call returns before it reaches
    // the box and the counter stays at 1.
    frame.RunFirmwareCheck(connect, "K243", "test");
    EXPECT_EQ(boxChecks, 1);
    // The controls went off and on around the check, and the main dialog heard of it.
    const auto toParent = parent.MessagesWithId(CWriterPageFrame::kParentControlsMessage);
    ASSERT_EQ(toParent.size(), 2u);
    EXPECT_EQ(toParent[0].wParam, 0u);
    EXPECT_EQ(toParent[1].wParam, 1u);

    // These two calls play the part of the finished update: the command is taken and the check is
    // marked as over. Without the second, the next check would be turned away like the one above.
    frame.TakeCommand();
    frame.SetCheckRunning(false);
    frame.RunFirmwareCheck(connect, "K243", "test");
    EXPECT_EQ(prompt.Questions().size(), 2u);
    EXPECT_EQ(frame.GetCommand(), 0);
    EXPECT_FALSE(frame.IsCheckRunning());
    EXPECT_FALSE(frame.IsCheckAllowed());
    // Declined once: the page asks no more.
    frame.RunFirmwareCheck(connect, "K243", "test");
    // The counter stands at 2 from the first check and the declined one. The last call did not
    // even contact the box, so a No ends the checks themselves and not just the question.
    EXPECT_EQ(boxChecks, 2);
    EXPECT_EQ(prompt.Questions().size(), 2u);
}

TEST_F(WriterPageFrame, NoOfferWithoutANewerFileOrWithoutABox) {
    platform::ScriptedPrompt prompt({IDYES});
    platform::ScopedPrompt scoped(prompt);
    // Neither file can lead to an offer: one holds the version the box already has, the other has
    // no marker to read a version from.
    environment.dir.Write("exe/K243_same.bin", FirmwareFile(64, 0x02010003));
    environment.dir.Write("exe/K243_bad.bin", writertest::Pattern(64, 3));
    frame.RunFirmwareCheck(
        [&] {
            frame.Page().bConnected = true;
            frame.Page().dwFirmwareVersion = 0x02010003;
        },
        "K243", "test");
    EXPECT_FALSE(frame.IsCheckRunning());
    environment.dir.Write("exe/K243_new.bin", FirmwareFile(64, 0x02010004));
    // Now a newer file exists but the box is gone, so the missing connection alone must prevent
    // the offer.
    frame.RunFirmwareCheck([&] { frame.Page().bConnected = false; }, "K243", "test");
    EXPECT_FALSE(frame.IsCheckRunning());
    // Nobody declined anything, so later checks stay allowed, unlike after a No.
    EXPECT_TRUE(frame.IsCheckAllowed());
    EXPECT_TRUE(prompt.Questions().empty());
    EXPECT_EQ(frame.GetCommand(), 0);
}

TEST_F(WriterPageFrame, StartChecksTheBoxFirstWhenTheLastCheckFoundNone) {
    platform::ScriptedPrompt prompt({IDOK});
    platform::ScopedPrompt scoped(prompt);
    int prepared = 0;
    // No check has found a box yet, so Start turns into a check request with a warning, and the
    // preparation is not called.
    frame.OnStart([&] { return ++prepared > 0; });
    EXPECT_EQ(frame.GetCommand(), CWriterPageFrame::kCommandCheck);
    ASSERT_EQ(prompt.Questions().size(), 1u);
    EXPECT_EQ(prompt.Questions()[0].text,
              "Last check connect status is disconnect.\nCheck connection status again....");
    EXPECT_EQ(prompt.Questions()[0].style & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_EQ(prepared, 0);

    frame.Page().bConnected = true;
    // The check requested above is still waiting in the field. A start may replace it, whereas a
    // waiting upload, for instance, makes it refuse.
    frame.OnStart([&] { return ++prepared > 0; });
    EXPECT_EQ(frame.GetCommand(), CWriterPageFrame::kCommandProgram);
    frame.TakeCommand();
    // A preparation that returns false cancels the start and leaves the field empty.
    frame.OnStart([] { return false; });
    EXPECT_EQ(frame.GetCommand(), 0);
    frame.OnUpdateFW();
    EXPECT_EQ(frame.GetCommand(), CWriterPageFrame::kCommandCheck);
}

TEST_F(WriterPageFrame, DeviceRunTurnsTheControlsOffAndOnAndColoursTheResult) {
    platform::MessageRecorder window;
    frame.Page().hWnd = &window;
    // The successful run comes first on purpose: its status text is still on the page when the
    // failing run starts and shows up in that run's first message.
    for (int result : {1, 0}) {
        window.Clear();
        EXPECT_EQ(frame.RunDevice([&] {
            EXPECT_TRUE(frame.Mutex().IsHeldByThisThread());
            return frame.FinishStep(result == 1, result == 1 ? "Step done" : "Step failed") ? 1 : 0;
        }),
                  result);
        // The expected order is: green with the old text, controls off, the emptied status, the
        // step's own text still in green, the same text in the final colour, controls on. A failed
        // step therefore turns red only when the run ends.
        std::vector<std::string> seen;
        for (const auto& message : window.MessagesWithId(sGangPage::kPageMessage)) {
            if (message.wParam == CWriterPageFrame::kCodeControls) {
                seen.push_back("controls " + std::to_string(message.lParam));
            } else if (message.wParam == CWriterPageFrame::kCodeStatus) {
                seen.push_back((message.lParam == sGangPage::kGreen ? "green '" : "red '") + message.payload +
                               "'");
            }
        }
        // The colour goes out with the status left from before.
        EXPECT_EQ(seen, (std::vector<std::string>{
                            result == 1 ? "green ''" : "green 'Step done'", "controls 0", "green ''",
                            result == 1 ? "green 'Step done'" : "green 'Step failed'",
                            result == 1 ? "green 'Step done'" : "red 'Step failed'", "controls 1"}))
            << result;
        // The page lock is given back after a failed run as well as after a good one, or the next
        // run would be refused.
        EXPECT_FALSE(frame.Mutex().IsHeldByThisThread());
    }
    // Only a step that went well waits before the next one: the boxes' pause between steps.
    EXPECT_EQ(waits.Pauses(), std::vector<DWORD>{200});
}

// A window run's colour is its record's word, not the operation's: a run that says it went
// well while an asked operation never reported, or after a failure was recorded, is red.
TEST_F(WriterPageFrame, AWindowRunIsGreenOnlyWhenItsRecordSucceeded) {
    struct Case {
        const char* name;
        std::function<void(RunOutcome&)> run;
        int expected;
    };
    const std::vector<Case> cases = {
        {"all asked reported", [](RunOutcome& o) { o.Ask("program"); o.Report("program", "0x0-0xFF"); }, 1},
        {"nothing asked", [](RunOutcome&) {}, 1},
        {"an asked operation never reported", [](RunOutcome& o) { o.Ask("verify"); }, 0},
        {"a failure recorded", [](RunOutcome& o) { o.Fail("Flash verifying fail"); }, 0},
    };
    for (const Case& c : cases) {
        // The operation returns 1 in every case, so a result of 0 can come only from the record it
        // filled in through Outcome.
        EXPECT_EQ(frame.RunDevice([&] {
            c.run(frame.Outcome());
            return 1;
        }),
                  c.expected)
            << c.name;
        EXPECT_EQ(frame.Page().dwStatusColor, c.expected == 1 ? sGangPage::kGreen : sGangPage::kRed) << c.name;
    }
}

TEST_F(WriterPageFrame, APageLockHeldByAnotherProcessRefusesTheRun) {
    environment.UseConsole();
    // The lock is taken in a separate process because it has to keep out other running programs,
    // not just other threads of this one.
    testsupport::HelperProcess holder({"lock", std::string(kMutexQuadrixSonavel1)});
    // Reading this line makes sure the helper holds the lock before the run below tries for it;
    // otherwise the run might win the race.
    ASSERT_EQ(holder.ReadLine(), "locked");
    bool ran = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(frame.RunDevice([&] {
        ran = true;
        return 1;
    }),
              0);
    // The run does not give up at once but keeps trying for about two seconds; the bound sits a
    // little lower to allow for timer tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    EXPECT_FALSE(ran);
    EXPECT_EQ(frame.Page().dwStatusColor, sGangPage::kRed);
    EXPECT_EQ(environment.ConsoleLines(), std::vector<std::string>{"Error:  Already other process access "});

    // The check waits for the same lock and lets the next check run.
    frame.RunFirmwareCheck([] { FAIL() << "checked the box without the lock"; }, "K243", "test");
    // A check that could not get the lock must not stay marked as running, or every later check
    // would be turned away.
    EXPECT_FALSE(frame.IsCheckRunning());

    // Closing its input lets the helper finish, and waiting for its exit ensures that the lock is
    // free before the last run tries again.
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);
    // A run of its own: the refused one failed its run's record.
    environment.UseConsole();
    EXPECT_EQ(frame.RunDevice([] { return 1; }), 1);
}
