// The console's device check and free run: the lines they print and what they return.
#include "IcpPageTestSupport.h"

#include "Platform/HelperProcess.h"
#include "Settings/QuadrixConstants.h"

#include <algorithm>

using icptest::IcpBox;
using icptest::IcpPageTest;

namespace {

// The driver's scripted answer for K210L: box and board found, with chip id 0x2101. With it a page
// finds a device although the simulation itself lists no box.
const std::string kProbeHit =
    "[Probe.K210L]\nResult=0\nBoxFound=1\nBoardFound=1\nFirmware=0x01020304\nChipId=0x2101\n";

} // namespace

// Being connected is not enough to be valid: Cid 0x2102 gives a connected dongle and a K210M
// board, yet the check returns false and prints "Device Invalid."
TEST_F(IcpPageTest, ConsoleDeviceCheckPrintsWhatItFound) {
    struct Case {
        const char* name;
        std::string boxes;
        std::string driver;
        bool valid;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"emulator", "[Simulation]\n", kProbeHit, true,
         {"Information: Device Valid.", "Information: Dongle Connect. ChipBoard Connect. Board:K210L."}},
        {"box with the chip's CID", IcpBox("disk", "Cid=0x2101\n"), "", true,
         {"Information: Device Valid.", "Information: Dongle Connect. ChipBoard Connect. Board:K210L."}},
        {"box with another chip", IcpBox("disk", "Cid=0x2102\n"), "", false,
         {"Information: Device Invalid.", "Information: Dongle Connect. ChipBoard Connect. Board:K210M."}},
        {"nothing", "[Simulation]\n", "", false,
         // Without a board text the line ends at the full stop, which the reader drops as the blank.
         {"Information: Device Invalid.", "Information: Dongle Disconnect. ChipBoard Disconnect"}},
    };
    env.UseConsole();
    int folder = 0;
    // Number of status lines that earlier cases printed, since the record is not cleared between
    // them.
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulate(c.boxes, c.driver, "sim" + std::to_string(folder++));
        auto page = MakePage(0);
        EXPECT_EQ(page->DirectCheckDevice(), c.valid);
        auto lines = env.StatusLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(seen));
        // After the erase only this case's lines are left, so adding their number moves the mark
        // to the end of the record. If the first case printed 2 lines, the second starts at the
        // third.
        seen += lines.size();
        // Only the two summary lines: the board status lines come before them.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), c.lines);
    }
}

TEST_F(IcpPageTest, ConsoleFreeRunNeedsAnAnsweringChip) {
    env.UseConsole();
    Simulate("[Simulation]\n", "", "none");
    auto page = MakePage(0);
    EXPECT_FALSE(page->DirectICEPureFreeRun());
    Simulate("[Simulation]\n", kProbeHit, "hit");
    // A second page, made after the simulation was changed, so nothing the first page found or
    // missed carries over.
    auto hit = MakePage(0);
    EXPECT_TRUE(hit->DirectICEPureFreeRun());
    // The result alone would not show that the chip was started, so the driver's record must hold
    // the run call as well.
    const auto calls = DriverCalls();
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "Run 44 0") != calls.end());
    // Without a chip that answers nothing ran and nothing is said.
    EXPECT_EQ(env.StatusLines(), (std::vector<std::string>{"Information: FreeRun"}));
}

TEST_F(IcpPageTest, ConsoleChecksRefusedWhileAnotherProcessHoldsThePage) {
    env.UseConsole();
    // The probe would succeed, so the mutex held by the helper is the only reason left for a
    // refusal.
    Simulate("[Simulation]\n", kProbeHit);
    testsupport::HelperProcess holder({"lock", std::string(kMutexK210Tessaron)});
    ASSERT_EQ(holder.ReadLine(), "locked");
    auto page = MakePage(0);
    // Each of the two calls tries the lock for itself and prints its own line, hence the same
    // error twice.
    EXPECT_FALSE(page->DirectCheckDevice());
    EXPECT_FALSE(page->DirectICEPureFreeRun());
    EXPECT_EQ(env.StatusLines(), (std::vector<std::string>{"Error: Already other process access.",
                                                           "Error: Already other process access."}));
    // The lock is tried before the driver is used, so a refused call does not disturb the process
    // that holds the device.
    EXPECT_TRUE(DriverCalls().empty());
}
