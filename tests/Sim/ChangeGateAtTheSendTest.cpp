// The ICP box classes ask the change gate themselves where they send a chip-changing command, on
// the disk and the hid face: before a run has sealed its plan, or once a stop is asked for, the
// command fails without reaching the box; a command that puts the box back still goes.
#include "Links/CK210OfflineICPCmd.h"
#include "Links/CK210OnlineICPCmd.h"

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
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Description(const std::string& faces) {
    return "[ICP]\nKind=icpbox\nFaces=" + faces +
           "\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\nHidProduct=0x5025\nFirmware=01.02.03.04\n"
           "Cid=0x2101\nPdid=0x00AB210F\nFlash1Size=64K\nFlash2Size=64K\nApromSize=8K\n"
           "KvdPdid=0x11223344\nKvdI2CAddress=0x52\n";
}

class ChangeGateAtTheSend : public ::testing::Test {
protected:
    ChangeGateAtTheSend() : m_saved(g_GlobalSetting.IsEnforceHIDConnection) {
        m_previous = platform::SetProtocolPauseHook([](DWORD) {});
        g_GlobalSetting.IsEnforceHIDConnection = 0;
        platform::StopSource::Process().Clear();
    }
    ~ChangeGateAtTheSend() override {
        platform::StopSource::Process().Clear();
        platform::SetProtocolPauseHook(m_previous);
        g_GlobalSetting.IsEnforceHIDConnection = m_saved;
    }

    void Describe(const std::string& faces) {
        folder = std::make_unique<simtest::SimFolder>(Description(faces));
        host = std::make_shared<sim::SimHost>(folder->Path());
        disks = std::make_unique<sim::SimScsiBus>(host);
        hids = std::make_unique<sim::SimHidBus>(host);
    }
    template <typename Box> void Attach(Box& box) {
        box.SetScsiBus(disks.get());
        box.SetHidBus(hids.get());
        ASSERT_EQ(box.OpenDevice(), 1);
    }
    // How many commands (disk blocks, hid headers) of `op` the box received.
    size_t Received(uint8_t op) const {
        size_t count = 0;
        for (const sim::LoggedCommand& command : sim::CommandLog::Read(folder->Path())) {
            const bool disk = command.face == "disk" && command.block.size() > 1 && command.block[1] == op;
            const bool header = command.face == "hid" && command.direction == "feature-out" &&
                                command.block.size() > 2 && command.block[1] == 0x5C && command.block[2] == op;
            count += disk || header ? 1 : 0;
        }
        return count;
    }

    std::unique_ptr<simtest::SimFolder> folder;
    std::shared_ptr<sim::SimHost> host;
    std::unique_ptr<sim::SimScsiBus> disks;
    std::unique_ptr<sim::SimHidBus> hids;

private:
    BYTE m_saved;
    platform::SleepHook m_previous;
};

TEST_F(ChangeGateAtTheSend, EachLinkRefusesItsChangesUnsealedAndAfterAStop) {
    std::vector<BYTE> data(0x200, 0x5A);
    const BYTE writeStart[] = {0xD0, 0xAA, 0xBB, 0x11, 0x22, 0x33, 0x44, 0x00};
    struct Case {
        const char* name;
        const char* faces;
        uint8_t op; // the box op that carries the change
        std::function<int()> change;
    };
    CK210OnlineICPCmd online;
    CK210OfflineICPCmd offline;
    const Case cases[] = {
        {"online erase, disk", "disk", 0xE9, [&] { return online.EraseWholeChip(); }},
        {"online erase, hid", "hid", 0xE9, [&] { return online.EraseWholeChip(); }},
        {"online write at address, hid", "hid", 0xE6,
         [&] { return online.WriteDataAtAddress(data.data(), 0x10, 0); }},
        {"online SPI flash write, disk", "disk", 0x32,
         [&] { return online.MassWriteFlash(data.data(), DWORD(data.size()), 0); }},
        {"voice write start, two-wire", "disk", 0xEF,
         [&] { return online.RunKVDCmdTwoWireToFW(writeStart, sizeof writeStart, data.data(), 1); }},
        {"voice write start, I2C", "disk", 0xF0,
         [&] { return online.RunKVDCmdI2CToFW(writeStart, sizeof writeStart, data.data(), 1, 0x52); }},
        {"voice write start, hid", "hid", 0xEF,
         [&] { return online.RunKVDCmdTwoWireToFW(writeStart, sizeof writeStart, data.data(), 1); }},
        {"voice page write, hid", "hid", 0xB0,
         [&] {
             std::string message;
             return online.HIDRunKVDISPWritePage(0x1000, data.data(), message);
         }},
        {"offline flash 2, disk", "disk", 0x45,
         [&] {
             return offline.SendScsiDataDirect(offline.GetHandle(), 0x45, 0, data.data(), DWORD(data.size()), 0);
         }},
        {"offline flash 1, hid", "hid", 0x42,
         [&] {
             std::string message;
             return offline.HIDWriteSPIFlash1(data.data(), DWORD(data.size()), 0, message);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::StopSource::Process().Clear();
        Describe(c.faces);
        // One box, one open handle: the class of the case opens it.
        const bool isOnline = c.op != 0x42 && c.op != 0x45;
        if (isOnline) {
            Attach(online);
        } else {
            Attach(offline);
        }
        {
            // Outside any run, and in a run before its seal.
            EXPECT_NE(c.change(), 1);
            const platform::ChangeGate::Run run;
            EXPECT_NE(c.change(), 1);
            EXPECT_EQ(Received(c.op), 0u);
        }
        {
            platform::ChangeGate::Run run;
            run.Seal();
            platform::StopSource::Process().RequestFromSignal(SIGTERM);
            EXPECT_NE(c.change(), 1);
            EXPECT_EQ(Received(c.op), 0u);
            // Putting the box back is no change.
            std::string message;
            EXPECT_EQ(isOnline ? online.RunKVDSetResetLevel(1, message) : offline.MassSetResetLevel(1, message), 1)
                << message;
            platform::StopSource::Process().Clear();
            c.change();
            EXPECT_GE(Received(c.op), 1u) << "the sealed run's change went out";
        }
        online.CloseDevice();
        offline.CloseDevice();
    }
}

} // namespace
