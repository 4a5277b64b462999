// The ICP page's device check on the emulator road with the real driver over a simulated emulator
// box: the board's PDID and lock come from the box, and a box that cannot give them fails the
// check with its "Error: " line.
#include "IcpPageTestSupport.h"

#include "Sim/CommandLog.h"

#include <algorithm>

using icptest::IcpPageTest;

namespace {

std::string IceBox(const std::string& extra = "") {
    return "[ICE]\nKind=icebox\nVendor=veltRane\nProduct=DIR-AZO V1.1 "
           "/B5\nFirmware=01.02.03.04\nChipId=0x2101\n"
           "Pdid=0x00AB2101\nApromSize=256K\nCfgStartAddress=0x200000\nCfgSize=512\n" +
           extra;
}

class IcpEmulatorCheckTest : public IcpPageTest {
protected:
    IcpEmulatorCheckTest() {
        env.InstallLibrary(FLASHPRESS_HALCYD, "Halcyd.so");
        env.InstallLibrary(FLASHPRESS_VANTRY_STANDIN, "Vantry.so");
        env.dir.Write("exe/ChipProperty.cfg",
                      "[SpeechSupportedMainBody]\nAvailableMainBodys={K210L}\n[K210L]\nICE_ID=2101\n");
        // As shipped: no firmware file, so no update is offered.
        WriteIceIni("[K210]\r\nUpgradeFWFlag=0\r\n");
    }
    // How many command blocks of this code (and parameter word, when one is given) the box got,
    // faults left out.
    int Sent(uint8_t code, int64_t word = -1) const {
        const auto log = sim::CommandLog::Read(env.SimFolder());
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const sim::LoggedCommand& c) {
            return c.block.size() > 5 && c.block[1] == code && c.fault.empty() &&
                   (word < 0 ||
                    (c.block[2] | c.block[3] << 8 | c.block[4] << 16 | int64_t{c.block[5]} << 24) == word);
        }));
    }
};

TEST_F(IcpEmulatorCheckTest, TheConsoleCheckShowsThePdidTheBoxGives) {
    env.UseConsole();
    env.Simulate(IceBox());
    auto page = MakePage(0);
    EXPECT_TRUE(page->DirectCheckDevice());
    EXPECT_EQ(env.StatusLines(), (std::vector<std::string>{"Information: Board CID:0x2101, PID:0x00AB2101",
                                                           "Information: Device Valid.",
                                                           "Information: Dongle Connect. ChipBoard Connect. "
                                                           "Board:K210L."}));
    // The PDID is read from the SFR block, the lock from the configuration bytes at 0x200000.
    EXPECT_GE(Sent(0xA4), 1);
    EXPECT_GE(Sent(0xCD, 0x200000), 1);
}

TEST_F(IcpEmulatorCheckTest, ABoardWithoutAPdidFailsTheCheck) {
    env.UseConsole();
    env.Simulate(IceBox("FaultPdid=A4 fail\n"));
    auto page = MakePage(0);
    EXPECT_FALSE(page->DirectCheckDevice());
    EXPECT_EQ(env.StatusLines(),
              (std::vector<std::string>{"Error: Get board PDID fail", "Information: Device Invalid.",
                                        "Information: Dongle Connect. ChipBoard Disconnect"}));
}

} // namespace
