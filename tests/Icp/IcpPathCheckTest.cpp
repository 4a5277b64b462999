// Which path the ICP page takes (the emulator, the online box) and what its device check publishes:
// one table over the emulator probes and the simulated box, the lock held by another process, and
// the path change told to the main dialog.
#include "IcpPageTestSupport.h"

#include "Platform/HelperProcess.h"
#include "Settings/QuadrixConstants.h"

#include <algorithm>

using icptest::IcpBox;
using icptest::IcpPageTest;

namespace {

// Driver text for an emulator that sees both box and board. `Firmware=0x01020304` is what the page
// later shows byte by byte as 01.02.03.04.
const std::string kProbeHit =
    "[Probe.K210L]\nResult=0\nBoxFound=1\nBoardFound=1\nFirmware=0x01020304\nChipId=0x2101\n";

// One row of the path table. Rows with `mode` 0 leave `device` and `board` unread, because the
// loop then expects the emulator path with both flags off.
struct PathCase {
    const char* name;
    // Empty means no box is attached: the loop then simulates a bare `[Simulation]` section and
    // expects `FindDongle` to stay false.
    std::string boxes;
    std::string driver;
    int mode;        // what CheckUseOnlineMode answers
    int device;      // CheckDevice of a page on the box path
    bool board;      // the board flag it published
    // Whether K210M shows up in the driver calls. A K210L probe that finds the board, or one that
    // returns an error, ends the search before K210M.
    bool compatibleProbed;
};

bool HasLineWith(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

} // namespace

TEST_F(IcpPageTest, PathAndDeviceChecksFollowTheEmulatorAndTheBox) {
    const std::vector<PathCase> cases = {
        {"emulator answers for the chip", "", kProbeHit, 0, 0, false, false},
        {"emulator answers for a compatible chip", "",
         "[Probe.K210L]\nResult=0\nBoxFound=1\nBoardFound=0\n[Probe.K210M]\nResult=0\nBoxFound=1\nBoardFound=1\n", 0,
         0, false, true},
        {"a failed probe skips the compatible chips", "",
         "[Probe.K210L]\nResult=1\n[Probe.K210M]\nResult=0\nBoxFound=1\nBoardFound=1\n", 1, 0, false, false},
        {"disk box with a known CID", IcpBox("disk", "Cid=0x2101\nPdid=0x00AB2101\n"), "", 1, 1, true, true},
        {"disk box with CID 0xFFFF", IcpBox("disk", "Cid=0xFFFF\n"), "", 0, 0, false, true},
        {"CID 0 resolved by the PDID", IcpBox("disk", "Cid=0\nPdid=0x00AB2101\n"), "", 1, 1, true, true},
        {"CID 0 resolved by the 0xEA query", IcpBox("disk", "Cid=0\nPdid=0xFFFFFFFF\nQueryCid=0xFFFF\n"), "", 0, 0,
         false, true},
        {"CID 0 with an unknown PDID", IcpBox("disk", "Cid=0\nPdid=0x12345678\n"), "", 1, 0, false, true},
        {"HID box whatever its CID", IcpBox("hid", "Cid=0xFFFF\n"), "", 1, 1, false, true},
        {"nothing attached", "", "", 1, 0, false, true},
    };
    int folder = 0;
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "sim" + std::to_string(folder++);
        Simulate(c.boxes.empty() ? "[Simulation]\n" : c.boxes, c.driver, name);
        auto page = MakePage();
        EXPECT_EQ(page->CheckUseOnlineMode(), c.mode);
        // Read before `CheckDevice` runs, so that driver calls made by the device check cannot
        // count towards the path choice.
        EXPECT_EQ(HasLineWith(DriverCalls(), "K210M"), c.compatibleProbed) << "compatible chip probed";

        // Drops whatever reached the main dialog so far, so the count below belongs to
        // `CheckDevice` alone.
        mainWnd.Clear();
        // `CheckUseOnlineMode` only answers. Even in the rows where it returned 0 the page is
        // still on the box path here, and `CheckDevice` is what switches it.
        ASSERT_EQ(page->GetICPMode(), 1);
        const int device = page->CheckDevice();
        platform::PumpThreadMessages();
        const auto changes = mainWnd.MessagesWithId(WM_USER + 7);
        if (c.mode == 0) {
            // The path changed: told once, nothing probed, both flags off.
            ASSERT_EQ(changes.size(), 1u);
            // `wParam` carries the new path, the same 0 that `GetICPMode` returns afterwards.
            EXPECT_EQ(changes[0].wParam, 0u);
            EXPECT_EQ(page->GetICPMode(), 0);
            EXPECT_EQ(device, 0);
            EXPECT_FALSE(page->Connection().FindDongle);
            EXPECT_FALSE(page->Connection().FindBoard);
            EXPECT_EQ(page->Shown().DongleLabel, "USB Dongle-Disconnect");
        } else {
            EXPECT_TRUE(changes.empty());
            // A return of 1 needs both columns set. The row with a known CID has 1 and true and
            // gives 1; the HID row has 1 and false and gives 0.
            EXPECT_EQ(device, c.device && c.board ? 1 : 0);
            EXPECT_EQ(page->Connection().FindBoard, c.board);
            // The dongle flag follows the box alone. With CID 0 and an unknown PDID the box is
            // still found while the board is not.
            EXPECT_EQ(page->Connection().FindDongle, !c.boxes.empty());
        }
    }
}

TEST_F(IcpPageTest, EmulatorPathPublishesTheBoardOfTheProbedChip) {
    // The PDID line has to stand in front of `kProbeHit`; behind it, the key would fall into the
    // `[Probe.K210L]` section.
    Simulate("[Simulation]\n", "PDID=0x00AB2101\n" + kProbeHit);
    g_GlobalSetting.DetectBoardInfo = 1;
    auto page = MakePage();
    page->SetICPMode(0);
    EXPECT_EQ(page->CheckDevice(), 1);
    platform::PumpThreadMessages();
    const sIcpConnection found = page->Connection();
    EXPECT_TRUE(found.FindDongle);
    EXPECT_TRUE(found.FindBoard);
    EXPECT_EQ(found.BoardName, "K210L");
    EXPECT_EQ(found.CIDText, "0x2101");
    EXPECT_EQ(found.FirmwareVersion, "01.02.03.04");
    // 0x20000 bytes are 131072, or 128K. The size edit shows the same value as bare hex digits,
    // "20000".
    EXPECT_EQ(found.BoardFlashSize, 0x20000u);
    EXPECT_EQ(page->Shown().DongleLabel, "USB Dongle-Connect");
    EXPECT_EQ(page->Shown().BoardLabel, "Chip Board-Connect");
    EXPECT_EQ(page->Shown().DongleColor, 0x40FF00u);
    EXPECT_EQ(page->Shown().FirmwareText, "Firmware Version: 01.02.03.04");
    EXPECT_EQ(page->Shown()[sIcpPageShown::UploadSizeEdit].Text, "20000");
    EXPECT_EQ(page->Shown()[sIcpPageShown::BoardInfo].Text, "Part Number:K210L\nCID:0x2101\nPDID:0x00AB2101,Size:128K");
    // The page was already on path 0 and the emulator answered, so there is no change to tell.
    EXPECT_TRUE(mainWnd.MessagesWithId(WM_USER + 7).empty());
}

TEST_F(IcpPageTest, LockHeldElsewhereAnswersTheBoxPath) {
    // The emulator probe would succeed here, which gives path 0 in the table above, so an answer
    // of 1 can only come from the lock.
    Simulate(IcpBox("disk", "Cid=0xFFFF\n"), kProbeHit);
    testsupport::HelperProcess holder({"lock", std::string(kMutexK210Tessaron)});
    // Waits until the other process reports that it holds the mutex. Without this line the checks
    // could run ahead of the lock. `holder` stays in scope for the whole test.
    ASSERT_EQ(holder.ReadLine(), "locked");
    env.UseConsole();
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        auto page = MakePage();
        page->SetICPMode(mode);
        EXPECT_EQ(page->CheckUseOnlineMode(), 1);
        mainWnd.Clear();
        EXPECT_EQ(page->CheckDevice(), 0);
        EXPECT_EQ(page->GetICPMode(), 1);
        // Only the emulator path changes; the main dialog hears of it.
        EXPECT_EQ(mainWnd.MessagesWithId(WM_USER + 7).size(), mode == 0 ? 1u : 0u);
    }
    const auto lines = env.StatusLines();
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "Error: Already other process access") != lines.end());
    // The lock is tested before the driver is touched, so not even a probe is sent.
    EXPECT_TRUE(DriverCalls().empty());
}
