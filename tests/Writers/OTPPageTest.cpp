// The OTP gang page against the simulated OTP box and the stand-in OTP tool: the images the tool
// makes programmed at their start addresses and verified, the runs that do nothing or get no
// images, a verify mismatch, the twelve supply switches, the lock question, the saved options and
// the firmware-name filter.
#include "Writers/CDialogWriterForQuadrixOTP.h"

#include "WriterPageTestSupport.h"

#include "Common/FileIO/CZoIniFile.h"
#include "Platform/HelperProcess.h"
#include "Platform/MessageTarget.h"
#include "Platform/Prompt.h"
#include "Platform/Sleep.h"
#include "Platform/StopSource.h"
#include "Sim/CommandLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using testsupport::ReadAll;

namespace {

// The text must end in a newline and stay inside the [OTP] section, because a test appends further
// keys to it, such as "Fault1=32#1 hold". The Firmware value is the version the last test expects
// in the update question and in the page's firmware line.
std::string OTPBox() {
    return "[OTP]\nKind=gangbox\nProfile=OTP\nVendor=Veltrane\nProduct=ZoOTP Quadrix\nFirmware=04.00.00.01\n"
           "Flash1Id=EF 40\nFlash1Size=1M\nMaxTransfer=64K\n";
}

// Gives each test its own simulated box, image tool and page. Nearly all tests call the page's
// methods directly on the test thread, so a result can be checked as soon as the call returns;
// only the hanging-tool test lets the page run its own worker.
class OTPPage : public ::testing::Test {
protected:
    // The page is created last, when the box, the mode, the tool and the chosen flash file are
    // already in place. Download and Verify are not set here, so a test that depends on a
    // particular pair calls SetOptions itself.
    void SetUp() override {
        environment.Simulate(OTPBox());
        g_GlobalSetting.Mode = 3;
        // The stand-in OTP tool beside the program.
        const auto tool = environment.dir.Path() / "exe" / "OTP_Writer" / "Pellock.exe";
        std::filesystem::create_directories(tool.parent_path());
        std::filesystem::copy_file(std::string(FLASHPRESS_TEST_DATA_DIR) + "/../Links/tools/ToolStandIn.sh",
                                   tool);
        std::filesystem::permissions(tool, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
        environment.env.Set("TMPDIR", environment.dir.Path().string());
        g_GlobalSetting.UseFlashFile = 1;
        g_GlobalSetting.FlashFile = environment.dir.Write("otp.obj", "object");
        page = std::make_unique<CDialogWriterForQuadrixOTP>();
    }

    std::vector<sim::LoggedCommand> Log() const { return sim::CommandLog::Read(environment.SimFolder()); }
    // Returns the second byte of each logged command, which tells the commands apart: in these
    // tests 0x32 is an image write and 0x30 a read back. Passing an earlier log size as from
    // leaves out the commands of previous runs. A block shorter than two bytes makes at() throw,
    // which fails the test instead of reading past the end.
    std::vector<uint8_t> Received(size_t from = 0) const {
        std::vector<uint8_t> subs;
        const auto log = Log();
        for (size_t i = from; i < log.size(); ++i) {
            subs.push_back(log[i].block.at(1));
        }
        return subs;
    }
    // The status lines from the first "program"/"verify" line on.
    std::vector<std::string> RunLines() const {
        // Whatever the run reports before its first image is dropped, so a test can compare the
        // remainder exactly. If no line matches, first equals end() and the result is empty.
        const auto lines = environment.StatusLines();
        const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find(": program ") != std::string::npos ||
                   line.find(": verify ") != std::string::npos;
        });
        return {first, lines.end()};
    }
    // Writes the global settings directly, the same two values that SaveConfig stores and
    // LoadConfig restores. A run looks at them when it starts, so they have to be set before
    // DoDownloadProcess.
    void SetOptions(BYTE download, BYTE verify) {
        g_GlobalSetting.Download = download;
        g_GlobalSetting.Verify = verify;
    }

    // Declared before the page, so it is destroyed after it: the page never outlives the simulated
    // box and the folder it works with.
    writertest::PageEnvironment environment;
    std::unique_ptr<CDialogWriterForQuadrixOTP> page;
};

} // namespace

TEST_F(OTPPage, ImagesAreProgrammedAtTheirStartAddressesAndVerified) {
    environment.UseConsole();
    ASSERT_EQ(page->DoDownloadProcess(), 1);
    EXPECT_EQ(RunLines(), (std::vector<std::string>{
                              "Information: program spi_0.bin", "Information: program spi_0.bin success",
                              "Information: verify spi_0.bin", "Information: verify spi_0.bin success",
                              "Information: program spi_1.bin", "Information: program spi_1.bin success",
                              "Information: verify spi_1.bin", "Information: verify spi_1.bin success",
                              "Information: All Process Success!!!"}));
    // Each image is eight bytes long, "image 0\n" and "image 1\n". The second lies at 0x10000, not
    // directly behind the first at 0x8, which shows that the start address is used and the images
    // are not simply joined.
    const std::string flash = ReadAll(environment.SimFile("OTP", "flash1.bin"));
    EXPECT_EQ(flash.substr(0, 8), "image 0\n");
    EXPECT_EQ(flash.substr(0x10000, 8), "image 1\n");
    EXPECT_EQ(page->Frame().Page().dwStatusColor, sGangPage::kGreen);

    // Verify alone still has the tool make the images, then only reads.
    const size_t before = Log().size();
    SetOptions(0, 1);
    environment.UseConsole();
    ASSERT_EQ(page->DoDownloadProcess(), 1);
    // Only commands logged from index before onward count, because the first run's two writes are
    // still in the same log. Two images of eight bytes give one read each, hence two.
    const auto subs = Received(before);
    EXPECT_EQ(std::count(subs.begin(), subs.end(), 0x32), 0);
    EXPECT_EQ(std::count(subs.begin(), subs.end(), 0x30), 2);
    EXPECT_EQ(environment.StatusLines().back(), "Information: All Process Success!!!");
}

// Every bad outcome of the image tool refuses the run before the box's first write: its own
// failure, an exit status other than 0 after a pass line, no images, an image it listed but did
// not make, and a run with nothing chosen.
TEST_F(OTPPage, RunsThatProgramNothingAreNoSuccess) {
    struct Case {
        const char* name;
        const char* scenario;
        const char* images;
        const char* exit;
        const char* missing;
        BYTE download, verify;
        const char* error; // the last line starts with it
    };
    const Case cases[] = {
        {"failing tool", "fail", "2", "", "", 1, 1, "Error: pack file fail"},
        {"tool ends with 1 after its pass line", "ok", "2", "1", "", 1, 1, "Error: pack file fail"},
        {"empty list", "ok", "0", "", "", 1, 1, "Error: pack file fail"},
        {"a listed image is missing", "ok", "2", "", "1", 1, 1,
         "Error: pack file fail: the image "},
        {"nothing chosen", "ok", "2", "", "", 0, 0, "Error: Nothing to do: neither Download nor Verify is selected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        environment.env.Set("STANDIN_SCENARIO", c.scenario);
        environment.env.Set("STANDIN_IMAGES", c.images);
        // An explicit status wins; otherwise "fail" ends with 1 and any other scenario with 0. The
        // second row needs the override: its scenario is "ok", yet the tool must end with 1.
        environment.env.Set("STANDIN_EXIT", c.exit[0] != '\0' ? c.exit : (std::string(c.scenario) == "fail" ? "1" : "0"));
        environment.env.Set("STANDIN_MISSING", c.missing);
        SetOptions(c.download, c.verify);
        environment.UseConsole();
        EXPECT_EQ(page->DoDownloadProcess(), 0);
        // rfind with position 0 is a prefix test. The missing-image row gives only the start of
        // its message, so what follows "the image " is not compared.
        EXPECT_EQ(environment.StatusLines().back().rfind(c.error, 0), 0u) << environment.StatusLines().back();
        EXPECT_EQ(page->Frame().Page().dwStatusColor, sGangPage::kRed);
    }
    // Counted once after the loop, since all the runs used the same box and log: a single write or
    // read from any row would make the sum nonzero.
    const auto subs = Received();
    EXPECT_EQ(std::count(subs.begin(), subs.end(), 0x32) + std::count(subs.begin(), subs.end(), 0x30), 0);
}

// A stop before the run leaves the box untouched; one during the first image's write ends the
// run when that write is done: nothing is verified or written after it, and no success is claimed.
TEST_F(OTPPage, AStopEndsTheRunAtTheEndOfTheCommandInHand) {
    // Verify is on so that the missing 0x30 means something: without the stop, the first image's
    // write would be followed by its read.
    SetOptions(1, 1);
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "stop before the run" : "stop during the first image's write");
        int result = 0;
        if (before) {
            environment.UseConsole();
            platform::StopSource::Process().Request(platform::StopCause::Other);
            result = page->DoDownloadProcess();
            // The stop request belongs to the whole process, so it would also end the next round
            // and later tests if it were not cleared here.
            platform::StopSource::Process().Clear();
        } else {
            // The fault holds the first 0x32 command, which gives the stop a moment while that
            // write is in hand. The separate folder starts with an empty log, so the one write
            // counted below comes from this run alone.
            environment.Simulate(OTPBox() + "Fault1=32#1 hold\n", "sim-hold");
            environment.UseConsole();
            result = environment.RunStoppedAtHold("OTP", [&] { return page->DoDownloadProcess(); });
        }
        EXPECT_EQ(result, 0);
        const auto subs = Received();
        EXPECT_EQ(std::count(subs.begin(), subs.end(), 0x32), before ? 0 : 1);
        EXPECT_EQ(std::count(subs.begin(), subs.end(), 0x30), 0);
        if (before) {
            // Stricter than the two counts above: not even a command that only queries the box may
            // have been sent.
            EXPECT_TRUE(subs.empty()) << "the box was reached";
        }
        const auto lines = environment.StatusLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("Error: ", 0), 0u) << lines.back();
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "Information: All Process Success!!!"), lines.end());
        EXPECT_EQ(page->Frame().Page().dwStatusColor, sGangPage::kRed);
    }
}

// Wherever the changed byte lies in an image, up to its last one.
TEST_F(OTPPage, AVerifyMismatchNamesTheImageRange) {
    ASSERT_EQ(page->DoDownloadProcess(), 1);
    const std::string path = environment.SimFile("OTP", "flash1.bin");
    // Each case starts again from this clean copy, so exactly one byte differs from the images and
    // an earlier case's change cannot cause a later failure.
    const std::string programmed = ReadAll(path);
    SetOptions(0, 1);
    // The message names the whole image, not the byte. Offsets 0x10002 and 0x10007 both lie in the
    // eight bytes from 0x10000, so both report that address with size 0x8; 0x7 is the last byte of
    // the image at 0x0.
    const struct {
        size_t offset;
        const char* error;
    } cases[] = {
        {0x10002, "Error: verify flash data fail, address:0x10000, size:0x8"},
        {0x10007, "Error: verify flash data fail, address:0x10000, size:0x8"},
        {0x7, "Error: verify flash data fail, address:0x0, size:0x8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        std::string flash = programmed;
        // Flipping the lowest bit always yields a different value, whatever the byte was: the 'a'
        // at 0x10002 turns from 0x61 into 0x60.
        flash[c.offset] = static_cast<char>(flash[c.offset] ^ 0x01);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the run reads the flash.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << flash;
        environment.UseConsole();
        EXPECT_EQ(page->DoDownloadProcess(), 0);
        EXPECT_EQ(environment.StatusLines().back(), c.error);
    }
}

TEST_F(OTPPage, EachSupplyRowSwitchesItsSupply) {
    for (const char* row : CDialogWriterForQuadrixOTP::kSupplyCommands) {
        EXPECT_TRUE(page->OnRun(row)) << row;
    }
    // A name outside the table is refused. The exact comparison below also shows that it sent no
    // supply command, as a thirteenth pair would fail it.
    EXPECT_FALSE(page->OnRun("VPP_ENABLE"));
    std::vector<std::pair<int, int>> switched;
    for (const auto& command : Log()) {
        // Supply commands start at 0x3A, so other traffic with the box is left out. The byte after
        // the code is the state, 1 for on and 0 for off, and the pairs follow the order of the
        // rows, which is not the numeric order of the codes.
        if (command.block.at(1) >= 0x3A) {
            switched.emplace_back(command.block.at(1), command.block.at(2));
        }
    }
    EXPECT_EQ(switched, (std::vector<std::pair<int, int>>{{0x3A, 1},
                                                          {0x3A, 0},
                                                          {0x3D, 1},
                                                          {0x3D, 0},
                                                          {0x3B, 1},
                                                          {0x3B, 0},
                                                          {0x3E, 1},
                                                          {0x3E, 0},
                                                          {0x3C, 1},
                                                          {0x3C, 0},
                                                          {0x3F, 1},
                                                          {0x3F, 0}}));
    // No box: nothing visible happens.
    environment.Simulate("", "sim-empty");
    EXPECT_FALSE(page->OnRun("VPPB_DISABLE"));
    // Status changes reach the shown state as messages, so they are handled first; otherwise an
    // empty status could just mean that one is still waiting.
    platform::PumpThreadMessages();
    EXPECT_EQ(page->Frame().Shown().Status, "");
}

TEST_F(OTPPage, RunIsRefusedWhileARunHoldsThePageLock) {
    testsupport::HelperProcess holder({"lock", "QuadrixOTP"});
    // Waiting for this line ensures that the other process really holds the lock before OnRun
    // tries to take it.
    ASSERT_EQ(holder.ReadLine(), "locked");
    EXPECT_FALSE(page->OnRun("VA_ENABLE"));
    platform::PumpThreadMessages();
    EXPECT_EQ(page->Frame().Shown().Status, "Already other process access");
    EXPECT_EQ(page->Frame().Shown().StatusColor, sGangPage::kRed);
    EXPECT_TRUE(Log().empty());
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);
}

TEST_F(OTPPage, TheLockQuestionSetsEnableLock) {
    // The prompt is declared before the scope that installs it and so outlives it. Its answers are
    // used in order: Yes for the first question, No for the second.
    platform::ScriptedPrompt prompt({IDYES, IDNO});
    platform::ScopedPrompt scoped(prompt);
    int changed = 0;
    page->m_optionsChanged = [&] { ++changed; };
    // SendMessageA returns only after the page has handled the message, so the question is
    // answered and EnableLock is set by the next line.
    SendMessageA(page->Frame().Window(), sGangPage::kPageMessage, CWriterPageFrame::kCodeLockQuestion, 0);
    EXPECT_EQ(page->EnableLock, 1);
    SendMessageA(page->Frame().Window(), sGangPage::kPageMessage, CWriterPageFrame::kCodeLockQuestion, 0);
    EXPECT_EQ(page->EnableLock, 0);
    EXPECT_EQ(changed, 2);
    ASSERT_EQ(prompt.Questions().size(), 2u);
    EXPECT_EQ(prompt.Questions()[0].text, "Enable lock memory?");
    EXPECT_EQ(prompt.Questions()[0].caption, "Check Lock");
    EXPECT_EQ(prompt.Questions()[0].style, MB_YESNO | MB_ICONQUESTION);

    // The lock option the run hands the tool: "l" among its letters.
    page->Frame().Page().bConnected = true;
    page->EnableLock = 1;
    // OnStart only leaves a command pending. No worker runs in this test, so the command is taken
    // and run by hand below, and the tool's log is complete when RunCommand returns.
    page->OnStart();
    ASSERT_EQ(page->Frame().GetCommand(), CWriterPageFrame::kCommandProgram);
    page->RunCommand(page->Frame().TakeCommand());
    const std::string log = ReadAll(environment.dir.Path() / "exe" / "OTP_Writer" / "Pellock.exe.log");
    EXPECT_NE(log.find("arg:/SPIOption:lgp"), std::string::npos);
}

// Closing the window while the tool hangs in a run ends the tool: the window never waits for it.
TEST_F(OTPPage, StopEndsARunWhoseToolHangs) {
    environment.env.Set("STANDIN_SCENARIO", "hang");
    SetOptions(1, 0);
    page->Frame().Page().bConnected = true;
    page->OnStart();
    ASSERT_EQ(page->Frame().GetCommand(), CWriterPageFrame::kCommandProgram);
    // The pending command is checked before this call, because from here on the page's worker may
    // take it at any time.
    page->InitializeDialog();
    const auto log = environment.dir.Path() / "exe" / "OTP_Writer" / "Pellock.exe.log";
    // The limit turns a tool that never starts into a failed assertion instead of an endless wait.
    // Messages are pumped meanwhile, since the page's messages are handled on this thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadAll(log).find("child:") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        platform::PumpThreadMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(ReadAll(log).find("child:"), std::string::npos) << "the tool never started";
    const auto before = std::chrono::steady_clock::now();
    page->StopAll();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    // Speed alone would not prove that the tool was ended, so its log must also lack the line it
    // writes on finishing.
    EXPECT_EQ(ReadAll(log).find("end"), std::string::npos) << "the tool ran to its end";
    platform::PumpThreadMessages();
    EXPECT_EQ(page->Frame().Shown().StatusColor, sGangPage::kRed);
}

TEST_F(OTPPage, OptionsAreSavedAndLoadedInTheProjectFile) {
    // The section already holds a key the page does not own; saving must add its options beside
    // Other=x and not replace the section.
    const std::string project = environment.dir.Write("project.ini", "[WRITER_CONFIG]\nOther=x\n");
    SetOptions(1, 0);
    page->EnableLock = 1;
    CZoIniFile ini(project.c_str());
    page->SaveConfig(ini);
    const std::string saved = ReadAll(project);
    for (const char* line : {"Download=1", "Verify=0", "EnableLock=1", "Other=x"}) {
        EXPECT_NE(saved.find(line), std::string::npos) << line << " in " << saved;
    }

    // Every option is turned to the opposite of its saved value, so the checks below pass only if
    // LoadConfig really restores all three. The callback is expected once for the whole load, not
    // once per option.
    SetOptions(0, 1);
    page->EnableLock = 0;
    int changed = 0;
    page->m_optionsChanged = [&] { ++changed; };
    page->LoadConfig(ini);
    EXPECT_EQ(g_GlobalSetting.Download, 1);
    EXPECT_EQ(g_GlobalSetting.Verify, 0);
    EXPECT_EQ(page->EnableLock, 1);
    EXPECT_EQ(changed, 1);
}

TEST_F(OTPPage, OnlyFirmwareFilesOfTheOTPBoxAreOffered) {
    const std::string marker("\x59\x16\x88\xA6\xE9\x77", 6);
    environment.dir.Write("exe/Another_Box.bin", std::string(16, 'x') + "\x09\x09\x09\x09" + marker);
    // The version bytes 04 00 00 02 appear in the question as 04.00.00.02. They need the explicit
    // length 4, because a plain literal would end at its first zero byte.
    environment.dir.Write("exe/ZoOTP_Gang_Writer_USB_V2.bin",
                          std::string(16, 'y') + std::string("\x04\x00\x00\x02", 4) + marker);
    platform::ScriptedPrompt prompt({IDNO});
    platform::ScopedPrompt scoped(prompt);
    page->RunCommand(CWriterPageFrame::kCommandCheck);
    platform::PumpThreadMessages();
    ASSERT_EQ(prompt.Questions().size(), 1u);
    EXPECT_EQ(prompt.Questions()[0].text, "Current F/W Version is 04.00.00.01\nHave F/W Version is "
                                          "04.00.00.02\nDo you want to update F/W now ?\n");
    EXPECT_EQ(page->Frame().Shown().FirmwareLine, "Firmware Version: 04.00.00.01");
    EXPECT_EQ(page->Frame().Shown().SPIFlash1Line.rfind("SPIFlash ID: ", 0), 0u);
    EXPECT_FALSE(page->Frame().IsCheckAllowed());
}
