// Every link asks the change gate itself where it sends a chip-changing command: the ICP box on
// its disk and hid faces (the chip's own commands and the voice chip's behind it), the offline
// box, and the four gang boxes. Before a run has sealed its plan, or once a stop is asked for, the
// command fails without reaching the box; a command that puts the box back (or changes nothing)
// still goes. One row per link, face and command, so that a link whose send forgets the gate, or
// whose list forgets a command, fails its own row.
#include "Links/CK210OfflineICPCmd.h"
#include "Links/CK210OnlineICPCmd.h"
#include "Links/CQuadrixK210Cmd.h"
#include "Links/CQuadrixK2XXCmd.h"
#include "Links/CQuadrixM4Cmd.h"
#include "Links/CQuadrixOTPCmd.h"

#include "Links/GangFixture.h"
#include "SimTestSupport.h"

#include "Platform/ChangeGate.h"
#include "Platform/Sleep.h"
#include "Platform/StopSource.h"
#include "Settings/sGlobalSetting.h"
#include "Sim/CommandLog.h"
#include "Sim/SimHidBus.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

// Picks both the simulated box and the command class of a row. Online and Offline share one ICP
// box description and differ in the class that opens it; the other four get a gang box with a
// profile of their own.
enum class Link { Online, Offline, K210, M0, M4, OTP };

// Builds the ini text from which the simulated host makes its box. `faces` counts for the ICP box
// alone, where "disk" or "hid" decides the way its commands travel; the gang rows pass an empty
// text that is not read.
std::string Description(Link link, const std::string& faces) {
    // `flashes` must end with a line break, because the MaxTransfer line is appended straight
    // after it and would otherwise become part of the last flash value.
    const auto gang = [](const char* profile, const char* product, const char* flashes) {
        return std::string("[") + profile + "]\nKind=gangbox\nProfile=" + profile +
               "\nVendor=Veltrane\nProduct=" + product + "\nFirmware=01.00.00.07\n" + flashes + "MaxTransfer=64K\n";
    };
    switch (link) {
    case Link::K210:
        return gang("K210", "K210 Gang Writer", "Flash1Id=EF 40\nFlash1Size=1M\nFlash2Id=C8 40\nFlash2Size=512K\n");
    case Link::M0:
        return gang("M0", "Z0 Izer Avizad", "Flash1Id=EF 40\nFlash1Size=1M\nFlash2Size=512K\n");
    case Link::M4:
        return gang("M4", "M4 Quadrix1.0", "Flash1Size=1M\n");
    case Link::OTP:
        return gang("OTP", "ZoOTP Quadrix", "Flash1Id=C2 20\nFlash1Size=2M\n");
    // Reached by Online and Offline. The Kvd lines describe the voice chip behind the box; their
    // I2C address 0x52 is the one the I2C rows pass.
    default:
        return "[ICP]\nKind=icpbox\nFaces=" + faces +
               "\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\nHidProduct=0x5025\nFirmware=01.02.03.04\n"
               "Cid=0x2101\nPdid=0x00AB210F\nFlash1Size=64K\nFlash2Size=64K\nApromSize=8K\n"
               "KvdPdid=0x11223344\nKvdI2CAddress=0x52\n";
    }
}

// Holds the simulated host of the current row and guards three process-wide things the test
// alters: the protocol pause hook, the forced-HID setting and the stop source. The destructor puts
// back the first two and clears the third, so that later tests in the same process are not
// affected.
class ChangeGateAtTheSend : public ::testing::Test {
protected:
    // The setting is saved in the initializer list, before the body overwrites it with 0. The
    // empty pause hook makes protocol waits return at once, which keeps a table of this length
    // quick.
    ChangeGateAtTheSend() : m_saved(g_GlobalSetting.IsEnforceHIDConnection) {
        m_previous = platform::SetProtocolPauseHook([](DWORD) {});
        g_GlobalSetting.IsEnforceHIDConnection = 0;
        platform::StopSource::Process().Clear();
    }
    // Clearing the stop here matters when the test ends early: a request left standing would make
    // the gate refuse changes in whichever test runs next.
    ~ChangeGateAtTheSend() override {
        platform::StopSource::Process().Clear();
        platform::SetProtocolPauseHook(m_previous);
        g_GlobalSetting.IsEnforceHIDConnection = m_saved;
    }

    // Swaps in a new folder, host and pair of buses, so the command log counted afterwards belongs
    // to this row alone. The previous buses are destroyed here while the links keep plain pointers
    // to them, so devices must be closed before the call and the buses set again after it.
    void Describe(Link link, const std::string& faces) {
        folder = std::make_unique<simtest::SimFolder>(Description(link, faces));
        host = std::make_shared<sim::SimHost>(folder->Path());
        disks = std::make_unique<sim::SimScsiBus>(host);
        hids = std::make_unique<sim::SimHidBus>(host);
    }
    // How many commands of box op `op` the box received (disk blocks, hid headers); with `chip`,
    // only those carrying that voice-chip command (the frame's first chip byte).
    size_t Received(uint8_t op, int chip) const {
        // `chip` is an int so that -1, which no byte can equal, can mean any command. The size
        // checks come first and cover the highest index read: 3 in a disk block, 8 in a hid
        // header.
        size_t count = 0;
        for (const sim::LoggedCommand& command : sim::CommandLog::Read(folder->Path())) {
            const std::vector<uint8_t>& b = command.block;
            if (command.face == "disk" && b.size() > 3 && b[1] == op) {
                // The chip command sits at index 2 of a disk block, but at index 3 for op 0xF0.
                // For the I2C write start row this counts blocks with b[1] == 0xF0 and b[3] ==
                // 0xD0; its two-wire twin looks for 0xEF and then 0xD0 at b[2].
                count += chip < 0 || b[op == 0xF0 ? 3 : 2] == chip ? 1 : 0;
            } else if (command.face == "hid" && command.direction == "feature-out" && b.size() > 8 &&
                       b[1] == 0x5C && b[2] == op) {
                count += chip < 0 || b[8] == chip ? 1 : 0;
            }
        }
        return count;
    }

    // Members are destroyed in reverse order, so the buses go before the host they share, and the
    // folder goes last.
    std::unique_ptr<simtest::SimFolder> folder;
    std::shared_ptr<sim::SimHost> host;
    std::unique_ptr<sim::SimScsiBus> disks;
    std::unique_ptr<sim::SimHidBus> hids;

private:
    BYTE m_saved;
    platform::SleepHook m_previous;
};

// Takes each row through four tries of the same change: outside a run, in an unsealed run, in a
// sealed run with a stop requested, and in that sealed run with the stop cleared. The first three
// must fail and leave no trace in the box's log; the fourth must show up there.
TEST_F(ChangeGateAtTheSend, EachLinkRefusesItsChangesUnsealedAndAfterAStop) {
    // The gang boxes' settings and page; the gate left to the rows.
    gangtest::GangEnvironment env(false);
    std::vector<BYTE> data(0x200, 0x5A);
    std::vector<BYTE> page(0x200, 0x3C);
    const std::vector<BYTE> image2(CQuadrixK2XXCmd::kSPIFlash2Size, 0x6B);
    const std::string file = env.dir.Write("spi.bin", std::string(0x1800, '\x47'));
    // The M0 flash 1 row passes no file, unlike the M4 and OTP rows, so the page has to carry the
    // file and capacity before any change is run.
    env.page.bSPIFlash1Selected = true;
    env.page.dwSPIFlashCapacity = 0x100000;
    env.page.strSPIFlashFile = file;
    // The leading 0xD0 is the chip command that the write start rows name in their `chip` column;
    // changing one without the other would leave the final count at zero.
    const BYTE writeStart[] = {0xD0, 0xAA, 0xBB, 0x11, 0x22, 0x33, 0x44, 0x00};
    std::string message;

    // One object per class serves all its rows, so each must be closed and given new buses between
    // rows.
    CK210OnlineICPCmd online;
    CK210OfflineICPCmd offline;
    CQuadrixK210Cmd k210;
    CQuadrixK2XXCmd m0;
    CQuadrixM4Cmd m4;
    CQuadrixOTPCmd otp;
    // Sends an op through the link's own low-level send, for changes that the table exercises
    // without a higher-level method.
    const auto raw = [](CScsiDiskLink& link, platform::IScsiDevice* handle, BYTE op, std::vector<BYTE>& bytes) {
        return link.SendScsiDataDirect(handle, op, 0, bytes.data(), DWORD(bytes.size()), 0);
    };
    struct Case {
        const char* name;
        Link link;
        const char* faces;
        uint8_t op;   // the box op that carries the change
        int chip;     // the voice-chip command it carries, or -1
        // Yields 1 on success. Methods that return bool are mapped to 1 or 0 so that all rows can
        // be compared in the same way.
        std::function<int()> change;
    };
    // The changes capture by reference and run later, inside the loop. GetHandle() is therefore
    // called within the lambdas: no device is open while this table is being built.
    const Case cases[] = {
        {"online erase, disk", Link::Online, "disk", 0xE9, -1, [&] { return online.EraseWholeChip(); }},
        {"online erase, hid", Link::Online, "hid", 0xE9, -1, [&] { return online.EraseWholeChip(); }},
        {"online write at address, disk", Link::Online, "disk", 0xE6, -1,
         [&] { return online.WriteDataAtAddress(data.data(), 0x10, 0); }},
        {"online write at address, hid", Link::Online, "hid", 0xE6, -1,
         [&] { return online.WriteDataAtAddress(data.data(), 0x10, 0); }},
        {"online SPI flash write, disk", Link::Online, "disk", 0x32, -1,
         [&] { return online.MassWriteFlash(data.data(), DWORD(data.size()), 0); }},
        {"voice write start, two-wire", Link::Online, "disk", 0xEF, 0xD0,
         [&] { return online.RunKVDCmdTwoWireToFW(writeStart, sizeof writeStart, data.data(), 1); }},
        {"voice write start, I2C", Link::Online, "disk", 0xF0, 0xD0,
         [&] { return online.RunKVDCmdI2CToFW(writeStart, sizeof writeStart, data.data(), 1, 0x52); }},
        {"voice write start, hid", Link::Online, "hid", 0xEF, 0xD0,
         [&] { return online.RunKVDCmdTwoWireToFW(writeStart, sizeof writeStart, data.data(), 1); }},
        {"voice partial backup, two-wire", Link::Online, "disk", 0xEF, 0xD8,
         [&] { return online.RunKVDISPWritePartialBackup(0x1000); }},
        {"voice partial backup, I2C", Link::Online, "disk", 0xF0, 0xD8,
         [&] { return online.RunKVDISPWritePartialBackupI2C(0x1000, 0x52); }},
        {"voice partial backup, hid", Link::Online, "hid", 0xEF, 0xD8,
         [&] { return online.RunKVDISPWritePartialBackup(0x1000); }},
        {"voice page write, two-wire", Link::Online, "disk", 0xB0, -1,
         [&] { return online.RunKVDISPWritePage(0x1000, page.data(), message); }},
        {"voice page write, I2C", Link::Online, "disk", 0xF1, -1,
         [&] { return online.RunKVDISPWritePageI2C(0x1000, page.data(), message, 0x52); }},
        {"voice page write, hid", Link::Online, "hid", 0xB0, -1,
         [&] { return online.HIDRunKVDISPWritePage(0x1000, page.data(), message); }},
        {"voice partial write, two-wire", Link::Online, "disk", 0xB5, -1,
         [&] { return online.RunKVDISPWritePartial(0x1000, page.data(), 0x20, message); }},
        {"voice partial write, I2C", Link::Online, "disk", 0xF5, -1,
         [&] { return online.RunKVDISPWritePartialI2C(0x1000, page.data(), 0x20, message, 0x52); }},
        {"voice partial write, hid", Link::Online, "hid", 0xB5, -1,
         [&] { return online.HIDRunKVDISPWritePartial(0x1000, page.data(), 0x20, message); }},
        {"voice touch configuration, two-wire", Link::Online, "disk", 0x71, -1,
         [&] { return online.RunKVDDownloadTouchConfiguration(page.data(), 0x20, message); }},
        {"voice touch configuration, I2C", Link::Online, "disk", 0x73, -1,
         [&] { return online.RunKVDDownloadTouchConfigurationI2C(page.data(), 0x20, message, 0x52); }},
        {"offline flash 1, disk", Link::Offline, "disk", 0x42, -1,
         [&] { return raw(offline, offline.GetHandle(), 0x42, data); }},
        {"offline flash 2, disk", Link::Offline, "disk", 0x45, -1,
         [&] { return raw(offline, offline.GetHandle(), 0x45, data); }},
        {"offline flash 1, hid", Link::Offline, "hid", 0x42, -1,
         [&] { return offline.HIDWriteSPIFlash1(data.data(), DWORD(data.size()), 0, message); }},
        {"offline flash 2, hid", Link::Offline, "hid", 0x45, -1,
         [&] { return offline.HIDWriteSPIFlash2(data.data(), DWORD(data.size()), 0, message); }},
        {"K210 gang erase flash 1", Link::K210, "", 0x27, -1, [&] { return k210.EraseSPIFlash1(); }},
        {"K210 gang erase flash 2", Link::K210, "", 0x41, -1, [&] { return k210.EraseSPIFlash2(); }},
        {"K210 gang write flash 1", Link::K210, "", 0x32, -1, [&] { return raw(k210, k210.GetHandle(), 0x32, data); }},
        {"K210 gang write flash 2", Link::K210, "", 0x43, -1, [&] { return raw(k210, k210.GetHandle(), 0x43, data); }},
        {"M0 gang write flash 1", Link::M0, "", 0x32, -1, [&] { return m0.WriteSPIFlash1(message) ? 1 : 0; }},
        {"M0 gang write flash 2", Link::M0, "", 0x43, -1,
         [&] { return m0.WriteSPIFlash2(image2, message) ? 1 : 0; }},
        {"M4 gang sector erase", Link::M4, "", 0x28, -1, [&] { return m4.EraseSPIFlash4K(file, message) ? 1 : 0; }},
        {"M4 gang write", Link::M4, "", 0x32, -1, [&] { return m4.WriteSPIFlash(file, message) ? 1 : 0; }},
        {"OTP gang write", Link::OTP, "", 0x32, -1,
         [&] { return otp.WriteSPIFlash("SPIFlash", file, 0x100, message) ? 1 : 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::StopSource::Process().Clear();
        Describe(c.link, c.faces);
        // One box, one open handle: the class of the case opens it. A gang box is put back by
        // nothing the gate stops; a read of its flash stands for the commands that change nothing.
        std::function<int()> putBack;
        // Stays null for the two ICP classes, which are opened in their own cases; the gang
        // classes share the opening code after the switch.
        CQuadrixGangCmd* gang = nullptr;
        switch (c.link) {
        case Link::Online:
            online.SetScsiBus(disks.get());
            online.SetHidBus(hids.get());
            // A failed open ends the whole test, leaving later rows untried, whereas the EXPECT
            // checks below let the loop go on.
            ASSERT_EQ(online.OpenDevice(), 1);
            putBack = [&] { return online.RunKVDSetResetLevel(1, message); };
            break;
        case Link::Offline:
            offline.SetScsiBus(disks.get());
            offline.SetHidBus(hids.get());
            ASSERT_EQ(offline.OpenDevice(), 1);
            putBack = [&] { return offline.MassSetResetLevel(1, message); };
            break;
        case Link::K210:
            gang = &k210;
            break;
        case Link::M0:
            gang = &m0;
            break;
        case Link::M4:
            gang = &m4;
            break;
        case Link::OTP:
            gang = &otp;
            break;
        }
        if (gang != nullptr) {
            gang->SetScsiBus(disks.get());
            gang->SetPage(&env.page);
            ASSERT_EQ(gang->OpenDevice(), 1);
            putBack = [gang] {
                std::vector<BYTE> read(0x800);
                return gang->SendScsiDataDirect(gang->GetHandle(), 0x30, 1, read.data(), DWORD(read.size()), 0);
            };
        }
        {
            // Outside any run, and in a run before its seal.
            EXPECT_NE(c.change(), 1);
            // The run begins unsealed and ends with this block, so the sealed run below starts
            // afresh. The zero count after it covers both attempts.
            const platform::ChangeGate::Run run;
            EXPECT_NE(c.change(), 1);
            EXPECT_EQ(Received(c.op, c.chip), 0u);
        }
        {
            platform::ChangeGate::Run run;
            // Sealing before the stop is requested leaves the stop as the sole reason for the
            // refusal. The request is made by a direct call, so no signal is raised in the test
            // process.
            run.Seal();
            platform::StopSource::Process().RequestFromSignal(SIGTERM);
            EXPECT_NE(c.change(), 1);
            EXPECT_EQ(Received(c.op, c.chip), 0u);
            // Checked while the stop still stands: a gate that blocked everything would pass the
            // refusal checks but fail here.
            EXPECT_EQ(putBack(), 1) << message;
            platform::StopSource::Process().Clear();
            // The control for the zero counts: it proves that the row's op and chip command match
            // what the link really sends. The result is ignored and the count may exceed one,
            // since a change may take several commands; reaching the box is what matters.
            c.change();
            EXPECT_GE(Received(c.op, c.chip), 1u) << "the sealed run's change went out";
        }
        // Closes all six links, including those this row did not open, while the buses are still
        // alive; the next Describe destroys them.
        online.CloseDevice();
        offline.CloseDevice();
        // The list type is spelled out because the four pointers have different class types, from
        // which no common element type would be deduced.
        for (CQuadrixGangCmd* each : std::initializer_list<CQuadrixGangCmd*>{&k210, &m0, &m4, &otp}) {
            each->CloseDevice();
        }
    }
}

} // namespace
