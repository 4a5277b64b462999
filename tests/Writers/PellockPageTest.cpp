// The page of the OTP and USB programming tools against the stand-in tools: which tool the device
// check finds (with the USB writer's stored and built-in device ids), the command lines of the
// online, offline and USB writer runs with their texts and colours, the failures that never run a
// tool, the writer modes, and the window run on the worker with a tool that hangs.
#include "Writers/CDialogWriterForPellock.h"

#include "WriterPageTestSupport.h"

#include "Links/RunnerStandIn.h"
#include "Platform/MessageTarget.h"
#include "Platform/PrivateProfile.h"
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

using runnertest::kPellock;
using runnertest::kTraskel;
using Args = std::vector<std::string>;

namespace {

class PellockPage : public ::testing::Test {
protected:
    void SetUp() override {
        // The blank in the file name is deliberate: the expected command lines hold the path as
        // one argument, so a path split at the blank would fail them.
        file = environment.dir.Write("chip code.bin", "object bytes");
        writertest::SetFileRows(file, "", "", "");
        environment.dir.Write("config/Flashpress.ini", "");
    }
    // The page goes while the module folder, the profile and the parent it was given still exist.
    void TearDown() override { page.reset(); }

    // Profile and tools have to be prepared before this call when the page is to start from them.
    // Called again, it replaces the page; the new one is constructed before the old one is
    // destroyed.
    void Build() {
        page = std::make_unique<CDialogWriterForPellock>(Module().Path(), platform::UserProfile(profile));
        page->Frame().SetParent(&parent);
    }
    // The check, with what the window shows of it.
    int Check() {
        // The check runs on the calling thread, and the pump afterwards delivers what it posted,
        // so labels and colours are up to date when this returns.
        const int result = page->CheckDevice();
        platform::PumpThreadMessages();
        return result;
    }
    // A fresh module folder with all three tools (the page is built on it next).
    void NewModule() {
        // The old page was built on the old folder's path, so it has to go before the folder does.
        // The fresh folder also starts with no recorded runs, which lets a test expect exact
        // counts.
        page.reset();
        m_module = std::make_unique<runnertest::ModuleFolder>();
    }
    runnertest::ModuleFolder& Module() { return *m_module; }
    // Takes a tool away to play an installation without it. Removing one that is already gone does
    // no harm, since remove then just returns false.
    void Remove(const char* tool) { std::filesystem::remove(std::filesystem::path(Module().Path()) / tool); }
    // Pumps first, then returns a reference to the frame's live state and not a snapshot: a later
    // run changes what an earlier reference shows.
    const sWriterPageShown& Shown() {
        platform::PumpThreadMessages();
        return page->Frame().Shown();
    }
    // One letter for each box: e erase, b blank check, p download, v verify, l lock. Their order
    // doesn't matter and a missing letter leaves its option off, so "pv" asks for download and
    // verify only. An empty path means no file is chosen.
    static sToolRunOptions Options(const std::string& letters, const std::string& path) {
        sToolRunOptions options;
        options.Erase = letters.find('e') != std::string::npos;
        options.BlankCheck = letters.find('b') != std::string::npos;
        options.Download = letters.find('p') != std::string::npos;
        options.Verify = letters.find('v') != std::string::npos;
        options.Lock = letters.find('l') != std::string::npos;
        options.File = path;
        return options;
    }
    // Waits for something another thread or a tool brings about while this thread keeps handling
    // its messages; a plain sleep would leave posted updates undelivered. The condition is tested
    // before the first pump, so one that already holds returns at once. After 20 seconds it gives
    // up with false, which the caller has to check.
    static bool PumpUntil(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            platform::PumpThreadMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Must stay ahead of the profile path, whose initializer reads this member's folder; members
    // are initialized in the order they are declared.
    writertest::PageEnvironment environment;
    std::unique_ptr<runnertest::ModuleFolder> m_module = std::make_unique<runnertest::ModuleFolder>();
    // A profile of the test's own, never the user's.
    std::string profile = (environment.dir.Path() / "config" / "Flashpress.ini").string();
    // Keeps two lists apart: Pauses() for the protocol pauses and Waits() for the page's own
    // waits.
    testsupport::RecordedWaits waits;
    platform::MessageRecorder parent;
    std::string file;
    // Declared last and so destroyed first, before anything it was built on.
    std::unique_ptr<CDialogWriterForPellock> page;
};

} // namespace

TEST_F(PellockPage, DeviceCheckFindsTheOTPDongleElseTheUSBWriterAndStoresTheIdThatAnswered) {
    // The stored id is tried first, then the built-in 32821, and the one that answers is stored:
    // "USBW-9" with 32821 attached takes two runs and ends with 32821 in the profile. Where both
    // are the same, a single run is enough. A dongle without a board gives result 0, yet it still
    // ends the search, so the USB tool isn't started.
    struct Case {
        const char* name;
        bool pellock;
        bool traskel;
        std::string storedId;
        std::string attachedId; // STANDIN_DEVICE; empty answers any id
        std::string chip;       // the OTP tool's chip line
        int result;
        bool dongle, board, usb;
        std::vector<Args> traskelRuns;
        std::string idAfter;
        std::string dongleLabel, boardLabel;
    } cases[] = {
        {"OTP dongle and board",
         true,
         true,
         "7",
         "",
         "KVD0501",
         1,
         true,
         true,
         false,
         {},
         "7",
         "OTP Dongle-Connect",
         "Chip Board-Connect"},
        {"OTP dongle without a board",
         true,
         true,
         "7",
         "",
         "(None)",
         0,
         true,
         false,
         false,
         {},
         "7",
         "OTP Dongle-Connect",
         "Chip Board-Disconnect"},
        {"USB writer with the stored id",
         false,
         true,
         "USBW-9",
         "USBW-9",
         "",
         1,
         false,
         true,
         true,
         {{"/Console", "/Device:USBW-9"}},
         "USBW-9",
         "USB Dongle-Connect",
         "Chip Board-Connect"},
        {"USB writer with the built-in id",
         false,
         true,
         "USBW-9",
         "32821",
         "",
         1,
         false,
         true,
         true,
         {{"/Console", "/Device:USBW-9"}, {"/Console", "/Device:32821"}},
         "32821",
         "USB Dongle-Connect",
         "Chip Board-Connect"},
        {"no id stored",
         false,
         true,
         "",
         "32821",
         "",
         1,
         false,
         true,
         true,
         {{"/Console", "/Device:32821"}},
         "32821",
         "USB Dongle-Connect",
         "Chip Board-Connect"},
        {"an id with a blank is never tried",
         false,
         true,
         "USB W",
         "",
         "",
         1,
         false,
         true,
         true,
         {{"/Console", "/Device:32821"}},
         "32821",
         "USB Dongle-Connect",
         "Chip Board-Connect"},
        {"no writer at all",
         false,
         true,
         "32821",
         "1",
         "",
         0,
         false,
         false,
         false,
         {{"/Console", "/Device:32821"}},
         "32821",
         "Dongle-Disconnect",
         "Chip Board-Disconnect"},
        {"both tools missing",
         false,
         false,
         "7",
         "",
         "",
         0,
         false,
         false,
         false,
         {},
         "7",
         "Dongle-Disconnect",
         "Chip Board-Disconnect"},
    };
    g_GlobalSetting.DetectBoardInfo = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewModule();
        if (!c.pellock) {
            Remove(kPellock);
        }
        if (!c.traskel) {
            Remove(kTraskel);
        }
        // Written before Build(), so the new page finds this id and not the one the previous case
        // left behind.
        ASSERT_TRUE(platform::PrivateProfile(profile).Write("USB_Writer", "DeviceID", c.storedId.c_str()));
        environment.env.Set("STANDIN_DEVICE", c.attachedId);
        // An empty chip stands only in cases whose OTP tool is removed, so the value filled in
        // here has no effect there.
        environment.env.Set("STANDIN_CHIP", c.chip.empty() ? "KVD0501" : c.chip);
        Build();
        EXPECT_EQ(Check(), c.result);
        const auto device = page->DeviceState();
        EXPECT_EQ(device.DongleFound, c.dongle);
        EXPECT_EQ(device.BoardFound, c.board);
        EXPECT_EQ(device.UsbWriter, c.usb);
        if (c.pellock) {
            const auto runs = Module().Runs(kPellock);
            // A single query run has to supply everything: dongle, board, firmware and lock flag.
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].Args, (Args{"/DeviceOption:c", "/INFO"}));
            EXPECT_EQ(device.Firmware, "2.01.003");
            EXPECT_TRUE(device.Lock);
        }
        std::vector<Args> traskelRuns;
        for (const auto& run : Module().Runs(kTraskel)) {
            traskelRuns.push_back(run.Args);
        }
        // Compares the whole list in order, so an extra attempt fails as surely as a missing one.
        EXPECT_EQ(traskelRuns, c.traskelRuns);
        const sToolPageShown& shown = page->Shown();
        EXPECT_EQ(shown.DongleLabel, c.dongleLabel);
        EXPECT_EQ(shown.BoardLabel, c.boardLabel);
        // DongleFound stands for the OTP dongle alone. With the USB writer it stays false while
        // the label is still green, so the colour needs both flags.
        EXPECT_EQ(shown.DongleColor, c.dongle || c.usb ? sGangPage::kGreen : sGangPage::kRed);
        EXPECT_EQ(shown.BoardColor, c.board ? sGangPage::kGreen : sGangPage::kRed);
        EXPECT_EQ(shown.FirmwareLabel, c.pellock ? "Firmware Version: 2.01.003" : "");
        // The chip name needs the OTP tool and a board. A USB writer that answers gives result 1
        // as well, but has no name to show.
        EXPECT_EQ(shown.ChipNameLabel, c.result == 1 && c.pellock ? "Chip Name: KVD0501" : "");
        page.reset();
        // The runner keeps the id in the profile.
        EXPECT_EQ(platform::PrivateProfile(profile).Read("USB_Writer", "DeviceID"), c.idAfter);
    }
}

TEST_F(PellockPage, ConsoleCheckPrintsTheDeviceAndDongleLines) {
    Build();
    environment.UseConsole();
    EXPECT_EQ(page->CheckDevice(), 1);
    // Both tools have to go: with only the OTP one removed, the check would move on to the USB
    // writer.
    Remove(kPellock);
    Remove(kTraskel);
    Build();
    EXPECT_EQ(page->CheckDevice(), 0);
    EXPECT_EQ(environment.ConsoleLines(),
              (std::vector<std::string>{"Information:  Device Valid. ",
                                        "Information:  Dongle Connect. ChipBoard Connect.",
                                        "Information:  Device Invalid. ",
                                        "Information:  Dongle Disconnect. ChipBoard Disconnect."}));
}

TEST_F(PellockPage, OnlineAndOfflineRunsBuildTheToolsCommandLines) {
    Build();
    // Online the letters go through as they are. Offline, download becomes d and blank check is
    // dropped, so "bpvl" arrives as "dvl". Online, lock can also run without a file, and the file
    // argument is then left out.
    struct Case {
        bool offline;
        std::string letters;
        bool withFile;
        Args args;
    } cases[] = {
        // Blank Check alone takes the form without a file, even with one chosen.
        {false, "b", true, {"/OTPOption:b", "/OTP"}},
        {false, "p", true, {"/OTPOption:p", "/ObjBinFile:" + file, "/OTP"}},
        {false, "v", true, {"/OTPOption:v", "/ObjBinFile:" + file, "/OTP"}},
        {false, "l", true, {"/OTPOption:l", "/ObjBinFile:" + file, "/OTP"}},
        {false, "l", false, {"/OTPOption:l", "/OTP"}},
        {false, "bpvl", true, {"/OTPOption:bpvl", "/ObjBinFile:" + file, "/OTP"}},
        {true, "p", true, {"/SPIOption:d", "/ObjBinFile:" + file, "/SPI"}},
        {true, "v", true, {"/SPIOption:v", "/ObjBinFile:" + file, "/SPI"}},
        {true, "l", true, {"/SPIOption:l", "/ObjBinFile:" + file, "/SPI"}},
        {true, "bpvl", true, {"/SPIOption:dvl", "/ObjBinFile:" + file, "/SPI"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.offline ? "offline " : "online ") + c.letters);
        // All cases share one module folder and its runs add up, so each case measures from the
        // count before it.
        const size_t before = Module().Runs(kPellock).size();
        const sToolRunOptions options = Options(c.letters, c.withFile ? file : "");
        EXPECT_EQ(c.offline ? page->RunOfflineSPI(options) : page->RunOnlineOTP(options), 1);
        const auto runs = Module().Runs(kPellock);
        ASSERT_EQ(runs.size(), before + 1);
        EXPECT_EQ(runs.back().Args, c.args);
        EXPECT_EQ(runs.back().WorkingFolder, Module().ToolFolder(kPellock));
        EXPECT_EQ(Shown().Status,
                  c.offline ? "OTP offline work successfully" : "OTP online work successfully");
        EXPECT_EQ(Shown().StatusColor, sGangPage::kGreen);
        EXPECT_TRUE(Shown().ControlsEnabled);
    }
    // Controls off and on around every run, and the main dialog heard of it.
    const auto toParent = parent.MessagesWithId(CWriterPageFrame::kParentControlsMessage);
    // Ten cases with two messages each make 20, and the first pair shows the order: 0 as the
    // controls go off, 1 as they come back.
    ASSERT_EQ(toParent.size(), 2 * std::size(cases));
    EXPECT_EQ(toParent[0].wParam, 0u);
    EXPECT_EQ(toParent[1].wParam, 1u);
    const auto sleeps = waits.Pauses();
    // A run called directly makes one pause of 1000 ms. A run through the worker makes two, as the
    // last test shows.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1000u), static_cast<long>(std::size(cases)));
}

TEST_F(PellockPage, FailedRunsEndRedAndNeverInASuccessText) {
    Build();
    const std::string quoted = environment.dir.Write("say \"hi\".bin", "x");
    const std::string missing = (environment.dir.Path() / "gone.bin").string();
    enum Run { kOnline, kOffline, kUsb };
    // The rows with toolRuns false have to be refused before a process starts. Options a tool has
    // no use for don't count: blank check alone offline, or blank check and lock on the USB
    // writer, is the same as choosing nothing.
    struct Case {
        const char* name;
        Run run;
        std::string letters;
        std::string path;
        const char* scenario;
        std::string status; // empty: any text without "successfully"
        bool toolRuns;
    } cases[] = {
        {"online (X)", kOnline, "pv", file, "fail", "", true},
        {"offline (X)", kOffline, "pv", file, "fail", "", true},
        {"online tool crash", kOnline, "pv", file, "crash", "", true},
        {"USB Error:", kUsb, "epv", file, "fail", "process file unsuccessfully", true},
        {"online missing file", kOnline, "p", missing, "ok", "File is not exist. " + missing + "\n", false},
        {"offline missing file", kOffline, "l", missing, "ok", "File is not exist. " + missing + "\n", false},
        {"USB missing file", kUsb, "p", missing, "ok", "File is not exist, process unsuccessfully", false},
        {"online no option", kOnline, "", file, "ok", "no select any work option\n", false},
        {"offline no option", kOffline, "b", file, "ok", "no select any work option\n", false},
        {"USB no option", kUsb, "bl", file, "ok", "no select any work option\n", false},
        {"online quote in the path", kOnline, "p", quoted, "ok",
         "The file path holds a double quote, which the tool cannot take: " + quoted, false},
        {"USB quote in the path", kUsb, "p", quoted, "ok",
         "The file path holds a double quote, which the tool cannot take: " + quoted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        environment.env.Set("STANDIN_SCENARIO", c.scenario);
        // Adds up both tools, so a refused run that started either of them would show.
        const size_t before = Module().Runs(kPellock).size() + Module().Runs(kTraskel).size();
        const sToolRunOptions options = Options(c.letters, c.path);
        const int result = c.run == kOnline    ? page->RunOnlineOTP(options)
                           : c.run == kOffline ? page->RunOfflineSPI(options)
                                               : page->RunUSBWriter(options);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Module().Runs(kPellock).size() + Module().Runs(kTraskel).size(),
                  before + (c.toolRuns ? 1 : 0));
        const sWriterPageShown& shown = Shown();
        // "unsuccessfully" contains "successfully", so finding the shorter word isn't enough to
        // call the text a claim of success; the longer one must be absent too.
        if (c.status.empty()) {
            EXPECT_EQ(shown.Status.find("successfully") != std::string::npos &&
                          shown.Status.find("unsuccessfully") == std::string::npos,
                      false)
                << shown.Status;
        } else {
            EXPECT_EQ(shown.Status, c.status);
        }
        EXPECT_EQ(shown.StatusColor, sGangPage::kRed);
        // The controls must come back after a refusal as well, or the page would stay locked
        // though nothing is running.
        EXPECT_TRUE(shown.ControlsEnabled);
    }
}

// The tool's word is its pass line and its exit status together: a run that ended on a line
// nobody knows, or with a status other than 0, passed nothing, online or offline.
TEST_F(PellockPage, ARunPassesOnlyOnThePassLineWithExitStatusZero) {
    Build();
    const std::string odd = environment.dir.Write("odd.txt", "[OTP] Program: Start\r\nsomething unknown\r\n");
    const std::string pass = environment.dir.Write("pass.txt", "[OTP] Program: Start\r\n(O) PASS\r\n");
    // Crosses the last line with the exit status, so each half is seen to fail without the other.
    // Only the row that has both expects 1.
    const struct {
        const char* name;
        std::string output;
        const char* exit;
        int result;
    } cases[] = {
        {"an unknown line, exit 1", odd, "1", 0},
        {"an unknown line, exit 0", odd, "0", 0},
        {"the pass line, exit 1", pass, "1", 0},
        {"the pass line, exit 0", pass, "0", 1},
    };
    // In this scenario the output file and the exit status set below decide what the tool prints
    // and how it ends.
    environment.env.Set("STANDIN_SCENARIO", "raw");
    for (const auto& c : cases) {
        for (const bool offline : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (offline ? ", offline" : ", online"));
            environment.env.Set("STANDIN_OUTPUT", c.output);
            environment.env.Set("STANDIN_EXIT", c.exit);
            const sToolRunOptions options = Options("pv", file);
            EXPECT_EQ(offline ? page->RunOfflineSPI(options) : page->RunOnlineOTP(options), c.result);
            const sWriterPageShown& shown = Shown();
            const bool claims = shown.Status.find("successfully") != std::string::npos &&
                                shown.Status.find("unsuccessfully") == std::string::npos;
            // The text must claim success exactly when the result is 1; a failure that reads as a
            // success is as wrong as the reverse.
            EXPECT_EQ(claims, c.result == 1) << shown.Status;
            EXPECT_EQ(shown.StatusColor, c.result == 1 ? sGangPage::kGreen : sGangPage::kRed);
            // With status 1 the text has to name the tool and the status, even if the pass line
            // was printed.
            if (std::string(c.exit) == "1") {
                EXPECT_TRUE(shown.Status.rfind("The tool ", 0) == 0 &&
                            shown.Status.find("Pellock.exe ended with 1.") != std::string::npos)
                    << shown.Status;
            }
        }
    }
}

// The process's stop (a signal, the outside flag) ends a run whose tool hangs, online and offline:
// the tool and what it started are gone, and the run is red with the stop as its status.
TEST_F(PellockPage, TheProcessStopEndsARunWhoseToolHangs) {
    Build();
    environment.env.Set("STANDIN_SCENARIO", "hang");
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "online");
        const size_t before = Module().Runs(kPellock).size();
        // Neither pass nor failure, so a run that never set its result can't be taken for either.
        int result = -1;
        std::atomic<bool> done{false};
        // The run blocks until its tool ends, so it gets a thread of its own while this one goes
        // on pumping and requests the stop. The result is written before the flag and read only
        // after the join.
        std::thread run([&] {
            const sToolRunOptions options = Options("pv", file);
            result = offline ? page->RunOfflineSPI(options) : page->RunOnlineOTP(options);
            done = true;
        });
        // The outcome is kept and asserted only after the join: leaving the test here would
        // destroy a thread that is still joinable, which ends the whole process. Waiting for a
        // child process makes sure there is one for the stop to clear away.
        const bool started = PumpUntil([&] {
            const auto runs = Module().Runs(kPellock);
            return runs.size() == before + 1 && !runs.back().Children.empty();
        });
        const auto stopped = std::chrono::steady_clock::now();
        platform::StopSource::Process().Request(platform::StopCause::Other);
        // The run tells the window as it ends: the window thread keeps handling its messages.
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
        run.join();
        // The stop belongs to the whole process. Left set, it would also hit the second pass of
        // this loop and the tests that follow.
        platform::StopSource::Process().Clear();
        ASSERT_TRUE(started) << "the tool never started";
        // Measured from just before the request, so the two seconds cover ending the tool,
        // reporting it and finishing the thread.
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
        EXPECT_EQ(result, 0);
        const auto runs = Module().Runs(kPellock);
        EXPECT_TRUE(runnertest::BecomesGone(runs.back().Pid));
        for (const pid_t child : runs.back().Children) {
            EXPECT_TRUE(runnertest::BecomesGone(child));
        }
        EXPECT_NE(Shown().Status.find("was stopped before it ended."), std::string::npos) << Shown().Status;
        EXPECT_EQ(Shown().StatusColor, sGangPage::kRed);
    }
}

TEST_F(PellockPage, USBWriterRunTakesTheStoredIdAndTheEraseProgramVerifyLetters) {
    ASSERT_TRUE(platform::PrivateProfile(profile).Write("USB_Writer", "DeviceID", "USBW-3"));
    Build();
    // "epv" reaches the tool as "ebpv" although the blank check option isn't set, while "v" goes
    // through alone.
    for (const auto& [letters, option] : {std::pair<std::string, std::string>{"epv", "ebpv"}, {"v", "v"}}) {
        EXPECT_EQ(page->RunUSBWriter(Options(letters, file)), 1);
        EXPECT_EQ(Module().Runs(kTraskel).back().Args,
                  (Args{"/Console", "/Device:USBW-3", "/ObjBinFile:" + file, "/Option:" + option, "/Auto"}));
        EXPECT_EQ(Shown().Status, "process file successfully");
        EXPECT_EQ(Shown().StatusColor, sGangPage::kGreen);
    }
    // A stored id that would reach the tool in two pieces is refused before it starts.
    page->Traskel().SetDeviceID("USB W\"3");
    EXPECT_EQ(page->RunUSBWriter(Options("p", file)), 0);
    // Still the two runs from the loop, so the refused id started nothing.
    EXPECT_EQ(Module().Runs(kTraskel).size(), 2u);
    EXPECT_EQ(Shown().Status,
              "The device id \"USB W\"3\" holds a blank or a double quote, which the tool cannot take.");
}

TEST_F(PellockPage, WriterModeShowsTheOptionsTheAnsweringToolCanUse) {
    using Control = sToolPageShown::sControl;
    // A hidden box isn't always a cleared one. Online, the USB writer hides Blank Check but keeps
    // its tick; offline it hides Erase and keeps that tick, while Download, Verify and Lock lose
    // theirs. Code that reads the ticks therefore can't take a hidden box for an empty one.
    struct Case {
        bool usb;
        int mode;
        const char* label;
        // shown / checked afterwards, everything ticked before
        bool erase, eraseChecked, download, downloadChecked, verify, verifyChecked, lock, lockChecked, blank,
            blankChecked, start;
    } cases[] = {
        {true, 0, "Online Mode", true, true, true, true, true, true, false, false, false, true, true},
        {true, 1, "Offline Mode(Not Support)", false, true, false, false, false, false, false, false, false,
         false, false},
        {false, 0, "Online Mode", false, false, true, true, true, true, true, true, true, true, true},
        {false, 1, "Offline Mode", false, false, true, true, true, true, true, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without the OTP tool the check falls through to the USB writer. The OTP rows then need a
        // fresh folder, because this one has lost the tool for good.
        Remove(kPellock);
        if (!c.usb) {
            // The OTP dongle answers.
            NewModule();
        }
        Build();
        Check();
        // Everything is ticked before the mode is set, so a box found empty afterwards was cleared
        // by the page.
        for (const int id : {1033, 1034, 1044, 1102, 1103}) {
            page->SetOptionChecked(id, true);
        }
        page->SetWriterMode(c.mode);
        EXPECT_EQ(page->GetWriterMode(), c.mode);
        const sToolPageShown& shown = page->Shown();
        EXPECT_EQ(shown.ModeLabel, c.label);
        auto expect = [](const Control& control, bool shownFlag, bool checked, const char* what) {
            EXPECT_EQ(control.Shown, shownFlag) << what;
            EXPECT_EQ(control.Checked, checked) << what;
        };
        expect(shown.Erase, c.erase, c.eraseChecked, "Erase");
        expect(shown.Download, c.download, c.downloadChecked, "Download");
        expect(shown.Verify, c.verify, c.verifyChecked, "Verify");
        expect(shown.Lock, c.lock, c.lockChecked, "Lock");
        expect(shown.BlankCheck, c.blank, c.blankChecked, "Blank Check");
        EXPECT_EQ(shown.Start.Shown, c.start);
        EXPECT_EQ(shown.Start.Enabled, c.start);
        EXPECT_EQ(shown.Erase.Enabled, c.erase);
        EXPECT_EQ(shown.Download.Enabled, c.download);
    }
    // Offline with the tool's lock flag: without Download the Lock box is ticked and held.
    page->SetOptionChecked(1102, false);
    // Continues from the last row, the OTP dongle in offline mode. The line above took a tick
    // away, so the one Lock shows now was put there by the page. Ticking 1033 again releases the
    // box.
    page->SetOptionChecked(1033, false);
    EXPECT_TRUE(page->Shown().Lock.Checked);
    EXPECT_FALSE(page->Shown().Lock.Enabled);
    page->SetOptionChecked(1033, true);
    EXPECT_TRUE(page->Shown().Lock.Enabled);
}

TEST_F(PellockPage, StartIsRefusedWithoutABoxAndWhileARunHoldsThePageWhoseToolHangs) {
    platform::ScriptedPrompt prompt({IDOK});
    platform::ScopedPrompt scoped(prompt);
    // Pauses shortened, not skipped: the worker checks again and again once it runs.
    platform::SetProtocolPauseHook(
        [](DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms / 100)); });
    // A dongle that answers without a board, which is enough to refuse an online start.
    environment.env.Set("STANDIN_CHIP", "(None)");
    Build();
    Check();
    // Online mode needs the board too.
    EXPECT_FALSE(page->OnStart());
    ASSERT_EQ(prompt.Questions().size(), 1u);
    EXPECT_EQ(prompt.Questions()[0].text, "Please check device and board exists.");
    EXPECT_EQ(prompt.Questions()[0].style & MB_ICONMASK, MB_ICONERROR);

    environment.env.Set("STANDIN_CHIP", "KVD0501");
    Check();
    page->SetOptionChecked(1103, false);
    page->SetOptionChecked(1102, false);
    page->SetOptionChecked(1033, true);
    page->SetOptionChecked(1034, true);
    // Set before the worker starts: it runs the Start first, and that tool hangs.
    environment.env.Set("STANDIN_SCENARIO", "hang");
    // OnStart only files the request: no worker exists yet, so the tool isn't running when it
    // returns true.
    ASSERT_TRUE(page->OnStart());
    EXPECT_EQ(g_GlobalSetting.Download, 1);
    // A request that is waiting blocks a second one just as a running tool does.
    EXPECT_FALSE(page->OnStart()) << "a run is pending";
    g_GlobalSetting.Mode = 1;
    // Starts the worker, which picks up the waiting Start. Mode is set to 1 before it, here and in
    // the other worker tests.
    page->InitializeDialog();
    ASSERT_TRUE(page->Frame().IsWorkerRunning());
    // The two checks above account for two runs, so the third is the Start's. Its three arguments
    // are the option, the file and /OTP; a check has only two.
    ASSERT_TRUE(PumpUntil([&] {
        const auto runs = Module().Runs(kPellock);
        return runs.size() == 3 && runs.back().Args.size() == 3 && runs.back().Args[0] == "/OTPOption:pv";
    }));
    EXPECT_FALSE(page->OnStart()) << "a run holds the page";
    // Run and window are on different threads, so the disabled controls may take a moment to show
    // and have to be waited for.
    EXPECT_TRUE(PumpUntil([&] { return !page->Frame().Shown().ControlsEnabled; }));
    EXPECT_FALSE(page->Shown().Start.Enabled);
    EXPECT_FALSE(page->Shown().Download.Enabled);
    // The window thread still takes the control lock at once.
    const auto before = std::chrono::steady_clock::now();
    // The tool is still hanging here. If the run kept the control lock while waiting for its tool,
    // this call would block until the tool ended and miss the limit of 500 ms.
    page->SetWriterMode(0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    page->StopAll();
    const auto runs = Module().Runs(kPellock);
    // The tool never came to its own end: it was still hanging when StopAll ended it.
    EXPECT_FALSE(runs.back().Ended);
    EXPECT_TRUE(runnertest::BecomesGone(runs.back().Pid));
    for (const pid_t child : runs.back().Children) {
        EXPECT_TRUE(runnertest::BecomesGone(child));
    }
    // The last updates of the stopped run may still be queued for this thread, so they are
    // delivered before the controls are checked.
    platform::PumpThreadMessages();
    EXPECT_TRUE(page->Frame().Shown().ControlsEnabled);
    EXPECT_TRUE(page->Shown().Start.Enabled);
    // The stop that ended the tool is what the status says.
    EXPECT_NE(page->Frame().Shown().Status.find("was stopped before it ended."), std::string::npos)
        << page->Frame().Shown().Status;
    EXPECT_EQ(page->Frame().Shown().StatusColor, sGangPage::kRed);
    const auto toParent = parent.MessagesWithId(CWriterPageFrame::kParentControlsMessage);
    // One pair for the one run that started; the refused starts sent the main dialog nothing.
    ASSERT_EQ(toParent.size(), 2u);
    EXPECT_EQ(toParent[0].wParam, 0u);
    EXPECT_EQ(toParent[1].wParam, 1u);
}

TEST_F(PellockPage, ACheckHangingInTheToolNeverHoldsTheWindowThread) {
    platform::SetProtocolPauseHook(
        [](DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms / 100)); });
    g_GlobalSetting.Mode = 1;
    environment.env.Set("STANDIN_SCENARIO", "hang");
    Build();
    // The command is in place before the worker starts, so the check is the first thing it does.
    page->Frame().SetCommand(CDialogWriterForPellock::kCommandCheck);
    page->InitializeDialog();
    // Waits until the check's call, the one with two arguments, is really hanging. Measured
    // earlier, the calls below could pass before the worker had begun.
    ASSERT_TRUE(PumpUntil([&] {
        const auto runs = Module().Runs(kPellock);
        return !runs.empty() && runs.back().Args.size() == 2;
    }));
    const auto before = std::chrono::steady_clock::now();
    // Mode change, click and state query share one limit of 500 ms. The dongle is still reported
    // as not found because the hanging check has no answer yet.
    page->SetWriterMode(1);
    page->OnDownloadClicked();
    EXPECT_FALSE(page->DeviceState().DongleFound);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    page->StopAll();
    EXPECT_TRUE(runnertest::BecomesGone(Module().Runs(kPellock).back().Pid));
}

TEST_F(PellockPage, ToolReportsReachTheStatusLineOnlyWhenTheyChange) {
    Build();
    platform::MessageRecorder window;
    // Posts meant for the page's window now go to the recorder, so the test can compare exactly
    // what was sent and in which order.
    page->Frame().Page().hWnd = &window;
    // Only a new percentage is posted, followed by an empty text: 5, 5, 7, 7 makes two pairs. The
    // message text is not filtered, so "Programming" appears twice, and the results add no page
    // message.
    for (int percent : {5, 5, 7, 7}) {
        page->Reports().OnProgress(percent);
    }
    page->Reports().OnMessage("Programming");
    page->Reports().OnMessage("Programming");
    page->Reports().OnResult(1);
    page->Reports().OnResult(1);
    std::vector<std::pair<WPARAM, std::string>> posted;
    for (const auto& message : window.MessagesWithId(sGangPage::kPageMessage)) {
        posted.emplace_back(message.wParam, message.payload);
    }
    EXPECT_EQ(posted, (std::vector<std::pair<WPARAM, std::string>>{
                          {1, "5 %"}, {2, ""}, {1, "7 %"}, {2, ""}, {2, "Programming"}, {2, "Programming"}}));
    // The two results don't end the busy state; the page still counts as busy after them.
    EXPECT_TRUE(page->Frame().Page().bBusy);

    // From here on the reports are printed as lines. The status colour has no line of its own, so
    // three calls leave two.
    environment.UseConsole();
    page->Reports().OnMessage("Verifying");
    page->Reports().OnProgress(9);
    page->Reports().OnStatus(0x40FF00);
    EXPECT_EQ(environment.ConsoleLines(),
              (std::vector<std::string>{"Information:  Verifying ", "Progress:  9 % "}));
}

// With the worker started as the page starts it, the check interval and the frame's idle slice are
// the page's own waits, and only the pauses after a run are the tool's: a simulation that skips
// those must not make an idle page check its box without pause.
TEST_F(PellockPage, TheWorkersCheckIntervalIsItsOwnWaitAndOnlyTheRunsPausesAreProtocolPauses) {
    environment.env.Set("STANDIN_CHIP", "KVD0501");
    Build();
    // This check runs on the test's thread, before there is a worker, and gives OnStart the device
    // and board it requires.
    ASSERT_EQ(Check(), 1);
    page->SetOptionChecked(1103, false);
    page->SetOptionChecked(1102, false);
    page->SetOptionChecked(1033, true);
    page->SetOptionChecked(1034, true);
    ASSERT_TRUE(page->OnStart());
    // Drops whatever was recorded so far, so the lists compared below belong to the worker alone.
    waits.Clear();
    g_GlobalSetting.Mode = 1;
    page->InitializeDialog();
    // Success alone would come too early: two waits of 2000 ms show that the worker went on to its
    // idle checks after the run.
    ASSERT_TRUE(PumpUntil([&] {
        const auto own = waits.Waits();
        return page->Frame().Shown().Status == "OTP online work successfully" &&
               std::count(own.begin(), own.end(), DWORD{2000}) >= 2;
    }));
    // With the worker stopped nothing is added to the lists while they are compared.
    page->StopAll();
    // A pause of the run that was made as one of the page's own waits would turn up here as 1000
    // and fail.
    for (const DWORD ms : waits.Waits()) {
        EXPECT_TRUE(ms == 2000 || ms == CWriterPageFrame::kIdleSleepMs) << ms;
    }
    // The run's two: after the tool's report and after the run.
    EXPECT_EQ(waits.Pauses(), (std::vector<DWORD>{1000, 1000}));
}
