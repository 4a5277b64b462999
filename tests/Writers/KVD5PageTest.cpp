// The bulk-transfer box's page against the simulated box: the device check (present, unplugged,
// refused by its node), a download from Start landing in the flash, an upload into a ".mem" file,
// the page lock held by another process, Start refused, the progress reports, and the console
// operations with their lines: raw commands, the named actions, whole and partial updates.
#include "Writers/CDialogWriterForKVD5.h"

#include "WriterPageTestSupport.h"

#include "Platform/HelperProcess.h"
#include "Platform/MessageTarget.h"
#include "Platform/Prompt.h"
#include "Platform/Scsi/DeviceAccess.h"
#include "Platform/Sleep.h"
#include "Platform/StopSource.h"
#include "Settings/QuadrixConstants.h"
#include "Sim/CommandLog.h"

#include "Support/RecordedWaits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using testsupport::ReadAll;

namespace {

std::string KVD5Box(const std::string& extra = "") {
    return "[KVD5]\n" + extra +
           "Kind=kvd5\nFaces=hid,bulk\nHidProduct=0x8223\nHidInputLength=65\nHidOutputLength=65\n"
           "HidFeatureLength=65\nFlash1Id=EF 40 01\nFlash1Size=64K\nStatus=0x40\n";
}

using writertest::Big32;

// A 64 KiB flash whose information header (block 3) lists the resources at 0x3100, each as its
// address and size (3 bytes each, low byte first).
std::string FlashWithResources(const std::vector<std::pair<uint32_t, uint32_t>>& resources) {
    std::string flash(0x10000, '\xFF');
    flash[1] = 3;
    flash[2] = 0;
    flash.replace(0x2000, 10, "KVD5336_V1");
    flash.replace(0x2000 + 14, 4, std::string{static_cast<char>(resources.size()), 0, 0, 0});
    flash.replace(0x2000 + 22, 4, std::string("\x00\x31\x00\x00", 4));
    std::string rows;
    for (const auto& [address, size] : resources) {
        for (const uint32_t value : {address, size}) {
            for (int i = 0; i < 3; ++i) {
                rows += static_cast<char>(value >> (8 * i));
            }
        }
    }
    flash.replace(0x3100, rows.size(), rows);
    return flash;
}

// A partial-update file with one chunk of the type and payload.
std::string PartialFile(uint32_t type, const std::string& payload, uint32_t declared) {
    return "KVD " + Big32(8) + Big32(1) + "head" + Big32(type) + Big32(declared) + payload;
}

// A bus that lists one box whose node refuses to open.
class RefusingUsbBus final : public platform::IUsbBus {
public:
    std::vector<platform::UsbDeviceInfo> Enumerate(std::string*) override {
        platform::UsbDeviceInfo info;
        info.path = "/dev/bus/usb/001/007";
        info.vendorId = 0x0416;
        info.productId = 0x8223;
        info.openError = EACCES;
        info.errorText = platform::DeviceOpenErrorText(info.path, EACCES);
        return {info};
    }
    std::unique_ptr<platform::IUsbDevice> Open(const platform::UsbDeviceInfo&, std::string*) override {
        return nullptr;
    }
};

class KVD5Page : public ::testing::Test {
protected:
    void SetUp() override {
        environment.Simulate(KVD5Box());
        // Writer mode 1: the page's emulator binding looks for its driver, which is not there.
        g_GlobalSetting.Mode = 1;
        platform::ScopedPrompt scoped(prompt);
        page = std::make_unique<CDialogWriterForKVD5>();
        EXPECT_EQ(prompt.Questions().size(), 1u);
        page->Frame().SetParent(&parent);
    }
    void TearDown() override { page.reset(); }
    std::string Flash() const { return ReadAll(environment.SimFile("KVD5", "flash1.bin")); }
    const sWriterPageShown& Shown() {
        platform::PumpThreadMessages();
        return page->Frame().Shown();
    }
    // The one-byte command frames the box was sent, as their byte.
    std::vector<int> ActionCodes() const {
        std::vector<int> codes;
        for (const auto& line : sim::CommandLog::Read(environment.SimFolder())) {
            if (line.face == "hid" && line.direction == "feature-out" && line.block.size() > 6 &&
                line.block[2] == 0xEE && line.block[4] == 1) {
                codes.push_back(line.block[5]);
            }
        }
        return codes;
    }

    testsupport::RecordedWaits waits;
    writertest::PageEnvironment environment;
    platform::ScriptedPrompt prompt{{IDOK}};
    platform::MessageRecorder parent;
    std::unique_ptr<CDialogWriterForKVD5> page;
};

} // namespace

TEST_F(KVD5Page, DeviceCheckFindsTheBoxAndSaysOnceThatItsNodeRefuses) {
    EXPECT_EQ(page->CheckDeviceThread(), 1);
    EXPECT_EQ(page->ConnectionLabel(), "Connect");
    EXPECT_EQ(page->ConnectionColor(), sGangPage::kGreen);

    environment.UseConsole();
    RefusingUsbBus refusing;
    page->SetUsbBus(&refusing);
    EXPECT_EQ(page->CheckDeviceThread(), 0);
    EXPECT_EQ(page->CheckDeviceThread(), 0);
    EXPECT_FALSE(page->IsConnected());
    const std::string refused = platform::DeviceOpenErrorText("/dev/bus/usb/001/007", EACCES);
    EXPECT_EQ(environment.ConsoleLines(),
              (std::vector<std::string>{"Error:  " + refused + " ", "Information:  Device Invalid. ",
                                        "Information:  Dongle Disconnect. ChipBoard Disconnect.",
                                        "Information:  Device Invalid. ",
                                        "Information:  Dongle Disconnect. ChipBoard Disconnect."}));

    page->SetUsbBus(nullptr);
    environment.Simulate(KVD5Box("Present=0\n"), "unplugged");
    EXPECT_EQ(page->CheckDeviceThread(), 0);
}

TEST_F(KVD5Page, StartDownloadsTheFirstFileRowIntoTheFlash) {
    std::string image;
    for (int i = 0; i < 6000; ++i) {
        image += static_cast<char>(i * 13 + i / 256);
    }
    writertest::SetFileRows(environment.dir.Write("voice image.bin", image), "", "", "");
    ASSERT_EQ(page->CheckDeviceThread(), 1);
    platform::ScopedPrompt scoped(prompt);
    ASSERT_TRUE(page->OnStart());
    EXPECT_FALSE(page->OnStart()) << "a run is pending";
    EXPECT_FALSE(page->OnUpload("/tmp/x")) << "a run is pending";
    EXPECT_TRUE(prompt.Questions().size() == 1u);
    page->Frame().WorkerStep();
    EXPECT_EQ(page->Frame().GetCommand(), CDialogWriterForKVD5::kCommandCheck);
    EXPECT_TRUE(Flash().substr(0, image.size()) == image);
    // Seconds of wall time, three decimals.
    const std::string status = Shown().Status;
    const std::string head = "All Process Success...";
    ASSERT_EQ(status.rfind(head, 0), 0u) << status;
    const std::string seconds = status.substr(head.size());
    ASSERT_GT(seconds.size(), 8u) << status;
    EXPECT_EQ(seconds.substr(seconds.size() - 4), " sec");
    EXPECT_EQ(seconds[seconds.size() - 8], '.');
    EXPECT_EQ(Shown().StatusColor, sGangPage::kGreen);
    EXPECT_EQ(Shown().ProgressPos, 100);
    const auto toParent = parent.MessagesWithId(CWriterPageFrame::kParentControlsMessage);
    ASSERT_EQ(toParent.size(), 2u);
    EXPECT_EQ(toParent[0].wParam, 0u);
    EXPECT_EQ(toParent[1].wParam, 1u);

    // The prepared record: the bytes with the two's complement of their sum.
    sPrepareData data;
    page->PrepareProgramData(data);
    EXPECT_EQ(data.ApromData.size(), image.size());
    EXPECT_EQ(data.ApromChecksum, sPrepareData::Checksum(data.ApromData));
    page->m_bDownload = false;
    page->PrepareProgramData(data);
    EXPECT_TRUE(data.ApromData.empty());
}

TEST_F(KVD5Page, UploadWritesTheFlashIntoAMemFile) {
    std::string flash(0x10000, '\0');
    for (size_t i = 0; i < flash.size(); ++i) {
        flash[i] = static_cast<char>(i * 7 + 3);
    }
    environment.dir.Write("sim/state/KVD5/flash1.bin", flash);
    page->m_UploadSizeEdit.SetText("2000");
    for (const auto& [chosen, written] : {std::pair<std::string, std::string>{"read back", "read back.mem"},
                                          {"second.MeM", "second.MeM"},
                                          {"third.bin", "third.bin.mem"}}) {
        ASSERT_TRUE(page->OnUpload((environment.dir.Path() / chosen).string()));
        page->Frame().WorkerStep();
        const std::string uploaded = ReadAll(environment.dir.Path() / written);
        ASSERT_EQ(uploaded.size(), 0x2000u) << written;
        EXPECT_TRUE(uploaded == flash.substr(0, 0x2000)) << written << " first byte " << int(uploaded[0]);
        EXPECT_EQ(Shown().StatusColor, sGangPage::kGreen);
    }
}

// A stop before the upload or while one of its reads is in hand leaves no file behind, however
// much was read, and the page says the run did not pass.
TEST_F(KVD5Page, AStoppedUploadLeavesNoFile) {
    environment.dir.Write("sim/state/KVD5/flash1.bin", std::string(0x10000, '\x5A'));
    page->m_UploadSizeEdit.SetText("3000");
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "stop before the upload" : "stop during its second read");
        const std::filesystem::path file = environment.dir.Path() / (before ? "before.mem" : "midway.mem");
        ASSERT_TRUE(page->OnUpload(file.string()));
        if (before) {
            platform::StopSource::Process().Request(platform::StopCause::Other);
            page->Frame().WorkerStep();
            platform::StopSource::Process().Clear();
        } else {
            environment.Simulate(KVD5Box("Fault1=F7#3 hold\n"), "sim-hold");
            environment.RunStoppedAtHold("KVD5", [&] {
                page->Frame().WorkerStep();
                return 0;
            });
        }
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(Shown().StatusColor, sGangPage::kRed);
        EXPECT_TRUE(page->Frame().Outcome().Failed());
        size_t reads = 0;
        for (const auto& line : sim::CommandLog::Read(environment.SimFolder())) {
            reads += line.face == "bulk" && line.direction == "out" && !line.block.empty() && line.block[0] == 0xF7;
        }
        EXPECT_EQ(reads, before ? 0u : 2u);
    }
}

TEST_F(KVD5Page, StartIsRefusedWithoutAFileOrABox) {
    platform::ScopedPrompt scoped(prompt);
    prompt.PushAnswer(IDOK);
    prompt.PushAnswer(IDOK);
    writertest::SetFileRows((environment.dir.Path() / "none.bin").string(), "", "", "");
    EXPECT_FALSE(page->OnStart());
    writertest::SetFileRows(environment.dir.Write("a.bin", "abc"), "", "", "");
    EXPECT_FALSE(page->OnStart());
    const auto questions = prompt.Questions();
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[1].text, "Download file doesn't exist.");
    EXPECT_EQ(questions[1].style & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(questions[2].text, "Please check device exists");
    EXPECT_EQ(page->Frame().GetCommand(), 0);
}

TEST_F(KVD5Page, AnotherProcessHoldingThePageLockRefusesRunsAndChecks) {
    testsupport::HelperProcess holder({"lock", std::string(kMutexKVD5WriterProcess)});
    ASSERT_EQ(holder.ReadLine(), "locked");
    sPrepareData data;
    data.ApromData = {1, 2, 3};
    EXPECT_EQ(page->RunDownloadProcessThread(data), 0);
    EXPECT_EQ(Shown().Status, "Already other process access");
    EXPECT_EQ(Shown().StatusColor, sGangPage::kRed);
    EXPECT_TRUE(Shown().ControlsEnabled);
    const auto toParent = parent.MessagesWithId(CWriterPageFrame::kParentControlsMessage);
    ASSERT_EQ(toParent.size(), 2u);
    EXPECT_EQ(toParent[1].wParam, 1u);
    environment.UseConsole();
    EXPECT_EQ(page->CheckDeviceThread(), 0);
    EXPECT_EQ(page->RunKVD5Action("PowerUp"), 0);
    EXPECT_TRUE(ActionCodes().empty());
    EXPECT_EQ(environment.ConsoleLines(),
              (std::vector<std::string>{"Information:  Already other process access. ",
                                        "Information:  Device Invalid. ",
                                        "Information:  Dongle Disconnect. ChipBoard Disconnect."}));
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);
}

TEST_F(KVD5Page, ProgressAndStateArePostedOnlyWhenTheyChange) {
    platform::MessageRecorder window;
    page->Frame().Page().hWnd = &window;
    for (int percent : {3, 3, 4}) {
        page->OnProgress(percent);
    }
    page->OnState(1);
    page->OnState(1);
    page->OnMessage("Writing flash content.", CKVD5MessageCB::kInformation);
    page->OnMessage("Writing flash content.", CKVD5MessageCB::kInformation);
    std::vector<std::pair<WPARAM, std::string>> posted;
    for (const auto& message : window.MessagesWithId(sGangPage::kPageMessage)) {
        posted.emplace_back(message.wParam, message.payload);
    }
    EXPECT_EQ(posted, (std::vector<std::pair<WPARAM, std::string>>{
                          {1, "3 %"}, {2, ""}, {1, "4 %"}, {2, ""}, {2, ""}, {2, "Writing flash content."}}));
    environment.UseConsole();
    page->OnMessage("Data verification failed.", CKVD5MessageCB::kError);
    page->OnProgress(5);
    EXPECT_EQ(environment.ConsoleLines(),
              (std::vector<std::string>{"Error:  Data verification failed. ", "Progress:  5 % "}));
}

TEST_F(KVD5Page, ConsoleOperationsReachTheBoxAndSayWhatWentWrong) {
    environment.UseConsole();
    // The simulated box reads its status with the command byte and a zero byte.
    const sKVD5ChipCommand readStatus{"READ_STATUS", "X", 0x40, 0xFF, 1, 2, 1, 1};
    const sKVD5ChipCommand playIndex{"PLAY_INDEX", "00,01", 0xB0, 0xFF, 3, 3, 1, 0};
    const sKVD5ChipCommand stop{"STOP", "X", 0x2A, 0xFF, 1, 1, 1, 1};
    const BYTE statusBytes[] = {0x40, 0x00};
    BYTE reply[3] = {};
    EXPECT_EQ(page->RunKVD5Cmd(readStatus, statusBytes, 2, reply, 2), 1);
    const BYTE play[] = {0xB0, 0x00, 0x01};
    EXPECT_EQ(page->RunKVD5Cmd(playIndex, play, 3, reply, 3), 1);
    const BYTE stopBytes[] = {0x2A};
    EXPECT_EQ(page->RunKVD5Cmd(stop, stopBytes, 1, reply, 1), 1);

    EXPECT_EQ(page->RunKVD5Action("powerup"), 1);
    EXPECT_EQ(page->RunKVD5Action("POWERDOWN"), 1);
    EXPECT_EQ(page->RunKVD5Action("stopmacro"), 1);
    EXPECT_EQ(page->RunKVD5Action("Reset"), 0);
    EXPECT_EQ(ActionCodes(), (std::vector<int>{0x10, 0x12, 0x2A}));

    // A whole-resource file goes to the flash as it is (a console run of its own: the refused
    // action above failed its run).
    RunOutcome::ConsoleRun().Begin();
    const std::string resource = "KVDB" + std::string(300, '\x5A');
    EXPECT_EQ(page->RunKVD5UpdateResource(environment.dir.Write("all.bin", resource)), 1);
    EXPECT_TRUE(Flash().substr(0, resource.size()) == resource);

    const std::string good = std::string("\x00\x06", 2) + "\x01\x02\x03";
    struct Case {
        const char* name;
        std::string file;
        std::string error;
    } cases[] = {
        {"bad signature", "KVDB" + PartialFile(2, good, 5).substr(4), "Can't find partial update signature."},
        {"chunk checksum", PartialFile(2, std::string("\x00\x07", 2) + "\x01\x02\x03", 5),
         "Chunk checksum fail."},
        {"chunk past the end", PartialFile(2, good, 6),
         "Chunk 0 at offset 0x10 with 0x6 payload bytes runs past the end of the file (0x1D bytes)."},
        {"no data chunk", PartialFile(1, "info", 4), "The partial update file holds no resource data."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page->CheckAndRunKVDUpdatePartialResource(environment.dir.Write("part.bin", c.file), 0), 0)
            << c.name;
        EXPECT_EQ(environment.ConsoleLines().back(), "Error:  " + c.error + " ") << c.name;
    }
    const std::string dataFile = environment.dir.Write("data.bin", PartialFile(2, good, 5));
    // A good file goes to the box, whose flash holds no information header where block 0 points.
    EXPECT_EQ(page->CheckAndRunKVDUpdatePartialResource(dataFile, 0), 0);
    EXPECT_EQ(environment.ConsoleLines().back().rfind("Error:  The information header's block 17494 lies outside the "
                                                      "flash",
                                                      0),
              0u)
        << environment.ConsoleLines().back();
    EXPECT_TRUE(Flash().substr(0, resource.size()) == resource);

    const std::vector<std::string> lines = environment.ConsoleLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Error:  Unknown KVD5 action \"Reset\": PowerUp, PowerDown or StopMacro. "),
              lines.end());
    // No box: the commands cannot connect.
    environment.Simulate(KVD5Box("Present=0\n"), "gone");
    EXPECT_EQ(page->RunKVD5Cmd(readStatus, statusBytes, 2, reply, 2), 0);
    EXPECT_EQ(environment.ConsoleLines().back(), "Error:  Device can't connect. ");
    EXPECT_EQ(page->RunKVD5UpdateResource(environment.dir.Write("all.bin", resource)), 0);
    EXPECT_EQ(environment.ConsoleLines().back(), "Error:  Open device fail ");
}

// A window run is coloured by its own record: a partial update asked to stop is red, and the
// next run begins a record of its own and is green again.
TEST_F(KVD5Page, AStoppedRunIsRedAndTheNextRunBeginsAnew) {
    // Resource 1 has 0x300 bytes at 0x5000.
    const std::string flash = FlashWithResources({{0x4000, 0x1000}, {0x5000, 0x300}});
    environment.dir.Write("sim/state/KVD5/flash1.bin", flash);
    const std::string part =
        environment.dir.Write("part.bin", PartialFile(2, std::string("\x00\x06", 2) + "\x01\x02\x03", 5));

    ASSERT_EQ(page->CheckAndRunKVDUpdatePartialResource(part, 1), 1) << Shown().Status;
    EXPECT_EQ(Shown().StatusColor, sGangPage::kGreen);

    platform::StopSource::Process().Request(platform::StopCause::Other);
    const int stopped = page->CheckAndRunKVDUpdatePartialResource(part, 1);
    platform::StopSource::Process().Clear();
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(Shown().StatusColor, sGangPage::kRed);

    // The record is the run's own: the next run is green again.
    ASSERT_EQ(page->CheckAndRunKVDUpdatePartialResource(part, 1), 1) << Shown().Status;
    EXPECT_EQ(Shown().StatusColor, sGangPage::kGreen);
}

// The page's colour is the run's record, not the flow's result alone: a stop that comes while the
// box's last reply of a partial update is in hand leaves the flow with success in hand, and the
// run red all the same.
TEST_F(KVD5Page, AStopAfterTheLastCommandLeavesTheRunRedThoughTheFlowSucceeded) {
    // Resource 0 has 0x300 bytes at 0x5000.
    const std::string flash = FlashWithResources({{0x5000, 0x300}});
    const std::string part =
        environment.dir.Write("part.bin", PartialFile(2, std::string("\x00\x06", 2) + "\x01\x02\x03", 5));

    // A clean run tells how many commands the box receives; the last one is held next time.
    environment.dir.Write("sim/state/KVD5/flash1.bin", flash);
    ASSERT_EQ(page->CheckAndRunKVDUpdatePartialResource(part, 0), 1) << Shown().Status;
    EXPECT_EQ(Shown().StatusColor, sGangPage::kGreen);
    const size_t receipts = sim::CommandLog::Read(environment.SimFolder()).size();
    ASSERT_GT(receipts, 0u);

    environment.Simulate(KVD5Box("Fault1=*#" + std::to_string(receipts) + " hold\n"), "held");
    environment.dir.Write("held/state/KVD5/flash1.bin", flash);
    EXPECT_EQ(environment.RunStoppedAtHold("KVD5", [&] { return page->CheckAndRunKVDUpdatePartialResource(part, 0); }),
              0);
    EXPECT_EQ(sim::CommandLog::Read(environment.SimFolder()).size(), receipts) << "the run went on after the stop";
    EXPECT_EQ(Shown().StatusColor, sGangPage::kRed);
}

// The page's check interval is its own wait: a simulation that skips the boxes' pauses must not
// make an idle page check its box without pause.
TEST_F(KVD5Page, TheCheckIntervalIsThePagesOwnWait) {
    page->Frame().SetCommand(CDialogWriterForKVD5::kCommandCheck);
    page->Frame().WorkerStep();
    const auto own = waits.Waits();
    const auto pauses = waits.Pauses();
    EXPECT_EQ(std::count(own.begin(), own.end(), DWORD{2000}), 1);
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), DWORD{2000}), 0);
}
