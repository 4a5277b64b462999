// The offline and online in-circuit programming box classes end to end against the simulated ICP
// box, on its disk face and its hid face: every command, the road chosen at open, the busy limits,
// the firmware file's version, and each result code through fault injection.
#include "Links/CK210OfflineICPCmd.h"
#include "Links/CK210OnlineICPCmd.h"

#include "SimTestSupport.h"

#include "Platform/Scsi/DeviceAccess.h"
#include "Platform/Sleep.h"
#include "Settings/sGlobalSetting.h"
#include "Sim/CommandLog.h"
#include "Sim/SimHidBus.h"
#include "Support/SealedChangeGate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <numeric>

using testsupport::ReadAll;

namespace {

std::string Description(const std::string& faces, const std::string& extra = "") {
    return "[ICP]\nKind=icpbox\nFaces=" + faces +
           "\nVendor=VELTRANE inc\nProduct=DIR-AZO V1.1 /B5 rev2\nHidProduct=0x5025\nFirmware=01.02.03.04\n"
           "Cid=0x123456\nPdid=0x89ABCDEF\nFlash1Size=64K\nFlash2Size=64K\nFlash3Id=EF 40 16 "
           "00\nFlash3Size=64K\n"
           "ApromSize=8K\n" +
           extra;
}

// Byte i is i * 13 + seed, cut to eight bits: with seed 1 the data runs 1, 14, 27, and i = 20
// gives 261, stored as 5. Neighbouring bytes differ, so a block read back from a slightly wrong
// address does not compare equal, and different seeds keep two buffers apart.
std::vector<BYTE> Pattern(size_t length, int seed) {
    std::vector<BYTE> data(length);
    for (size_t i = 0; i < length; ++i) {
        data[i] = static_cast<BYTE>(i * 13 + seed);
    }
    return data;
}

// A class on a simulation folder of its own, with the pauses recorded.
class IcpFixture : public ::testing::Test {
protected:
    // The tests drive the chip-changing commands themselves, as a sealed run of a page does.
    testsupport::SealedChangeGate m_gate;
    // The old setting is saved before the body overwrites it, and each test starts with HID not
    // enforced, whatever ran earlier in the process. The hook captures this fixture, so it must be
    // taken out again before the fixture dies.
    IcpFixture() : m_saved(g_GlobalSetting.IsEnforceHIDConnection) {
        m_previous = platform::SetProtocolPauseHook([this](DWORD ms) { sleeps.push_back(ms); });
        g_GlobalSetting.IsEnforceHIDConnection = 0;
    }
    // The body runs before the members are destroyed, so the hook that writes into sleeps is gone
    // while sleeps still exists.
    ~IcpFixture() override {
        platform::SetProtocolPauseHook(m_previous);
        g_GlobalSetting.IsEnforceHIDConnection = m_saved;
    }

    // Replaces the folder, host and both buses, so a test may call it once per round and begin
    // with a fresh log and fresh flash images. Boxes attached earlier still hold pointers to the
    // old buses and must not be used afterwards. A failed ASSERT here returns from this helper,
    // not from the test that called it.
    void Describe(const std::string& text) {
        folder = std::make_unique<simtest::SimFolder>(text);
        host = std::make_shared<sim::SimHost>(folder->Path());
        ASSERT_TRUE(host->Error().empty()) << host->Error();
        disks = std::make_unique<sim::SimScsiBus>(host);
        hids = std::make_unique<sim::SimHidBus>(host);
    }
    // Must come before OpenDevice. The box gets plain pointers while the fixture keeps ownership.
    // A box local to the test body is destroyed before the fixture, so the buses outlive it.
    template <typename Box> void Attach(Box& box) {
        box.SetScsiBus(disks.get());
        box.SetHidBus(hids.get());
    }
    // Reads the log again on every call and returns a copy. Tests note its size before a step and
    // then look at the entries from that index on.
    std::vector<sim::LoggedCommand> Log() const { return sim::CommandLog::Read(folder->Path()); }
    // Returns a flash image of the box named ICP as the simulator stored it, which lets a test
    // check where bytes landed without going through the read commands.
    std::vector<uint8_t> Image(const char* name) const {
        const std::string text = ReadAll(*folder / (std::string("state/ICP/") + name));
        return std::vector<uint8_t>(text.begin(), text.end());
    }

    // The order matters at teardown: members are destroyed from last to first, so the buses go
    // before this fixture's hold on the host, and the folder they work on goes last.
    std::unique_ptr<simtest::SimFolder> folder;
    std::shared_ptr<sim::SimHost> host;
    std::unique_ptr<sim::SimScsiBus> disks;
    std::unique_ptr<sim::SimHidBus> hids;
    // Pauses in milliseconds, in the order they were asked for. A test clears the list just before
    // the step it measures, otherwise pauses from opening the box would count too.
    std::vector<DWORD> sleeps;

private:
    BYTE m_saved;
    platform::SleepHook m_previous;
};

using OfflineTest = IcpFixture;
using OnlineTest = IcpFixture;

// Two rounds, one per face, with the same expectations on the data. GetTransport reports the road:
// 1 for the disk, 2 for HID, 0 once closed.
TEST_F(OfflineTest, RunsEveryCommandOnEitherRoad) {
    for (const char* faces : {"disk", "hid"}) {
        SCOPED_TRACE(faces);
        Describe(Description(faces));
        CK210OfflineICPCmd box;
        Attach(box);
        ASSERT_EQ(box.OpenDevice(), 1);
        const bool disk = std::string(faces) == "disk";
        EXPECT_EQ(box.GetTransport(), disk ? 1 : 2);
        EXPECT_EQ(box.GetFeatureReportByteLength(), disk ? 0 : 513);
        std::string text;
        std::string message;
        DWORD version = 0;
        ASSERT_EQ(box.GetFirmwareVersion(text, version, message), 1) << message;
        EXPECT_EQ(text, "01.02.03.04");
        EXPECT_EQ(version, 0x01020304u);
        EXPECT_EQ(box.MassSetResetLevel(2, message), 1) << message;

        // 0x4801 is 18433 bytes, or 36 * 512 + 1. With 513-byte output reports, one byte being the
        // report number, the last report carries a single data byte. The 1500 bytes end in a
        // partial block as well: 2 * 512 + 476.
        const auto one = Pattern(0x4801, 1);
        const auto two = Pattern(1500, 2);
        std::vector<BYTE> back1(one.size());
        std::vector<BYTE> back2(two.size());
        if (disk) {
            // The direct call uses one buffer argument for both directions, so writes go through a
            // copy and the pattern stays untouched for the comparison. The third argument is 0 for
            // the writes and 1 for the reads.
            auto copy = one;
            ASSERT_EQ(
                box.SendScsiDataDirect(box.GetHandle(), 0x42, 0, copy.data(), DWORD(copy.size()), 0x100), 1);
            copy = two;
            ASSERT_EQ(
                box.SendScsiDataDirect(box.GetHandle(), 0x45, 0, copy.data(), DWORD(copy.size()), 0x2000), 1);
            ASSERT_EQ(
                box.SendScsiDataDirect(box.GetHandle(), 0x41, 1, back1.data(), DWORD(back1.size()), 0x100),
                1);
            ASSERT_EQ(
                box.SendScsiDataDirect(box.GetHandle(), 0x44, 1, back2.data(), DWORD(back2.size()), 0x2000),
                1);
        } else {
            ASSERT_EQ(box.HIDWriteSPIFlash1(one.data(), DWORD(one.size()), 0x100, message), 1) << message;
            ASSERT_EQ(box.HIDWriteSPIFlash2(two.data(), DWORD(two.size()), 0x2000, message), 1) << message;
            ASSERT_EQ(box.HIDReadSPIFlash1(back1.data(), DWORD(back1.size()), 0x100, message), 1) << message;
            ASSERT_EQ(box.HIDReadSPIFlash2(back2.data(), DWORD(back2.size()), 0x2000, message), 1) << message;
        }
        EXPECT_EQ(back1, one);
        EXPECT_EQ(back2, two);
        // A write and a read that shared the same wrong address would still agree with each other.
        // Looking in the stored image at 0x100 rules that out.
        const auto flash1 = Image("flash1.bin");
        EXPECT_TRUE(std::equal(one.begin(), one.end(), flash1.begin() + 0x100));
        // The level sits in byte 2 (disk block) or byte 4 (HID header); data addresses big-endian on
        // the disk, little-endian in the header.
        const auto log = Log();
        // The command code is byte 1 of a disk block but byte 2 of the HID header, hence the index
        // chosen by road in these searches.
        const auto level = std::find_if(log.begin(), log.end(),
                                        [&](const auto& line) { return line.block[disk ? 1 : 2] == 0xAE; });
        ASSERT_NE(level, log.end());
        EXPECT_EQ(level->block[disk ? 2 : 4], 2);
        const auto write = std::find_if(log.begin(), log.end(),
                                        [&](const auto& line) { return line.block[disk ? 1 : 2] == 0x45; });
        ASSERT_NE(write, log.end());
        if (disk) {
            // The address 0x2000 fills bytes 2 to 5, most significant first: 00 00 20 00.
            EXPECT_EQ(std::vector<uint8_t>(write->block.begin() + 2, write->block.begin() + 6),
                      (std::vector<uint8_t>{0, 0, 0x20, 0}));
        } else {
            // Bytes 4 to 7 hold the length, 1500 = 0x05DC, stored as DC 05 00 00. Bytes 8 to 11
            // hold the address 0x2000, stored as 00 20 00 00.
            EXPECT_EQ(std::vector<uint8_t>(write->block.begin() + 4, write->block.begin() + 12),
                      (std::vector<uint8_t>{0xDC, 0x05, 0, 0, 0, 0x20, 0, 0}));
        }
        // Closing must drop the road and the report lengths, and a command on the closed box
        // returns 0 instead of one of the numbered failure codes.
        EXPECT_EQ(box.CloseDevice(), 1);
        EXPECT_EQ(box.GetTransport(), 0);
        EXPECT_EQ(box.GetInputReportByteLength(), 0);
        EXPECT_EQ(box.GetFirmwareVersion(text, version, message), 0);
    }
}

TEST_F(OfflineTest, AZeroWriteSendsOnlyTheHeaderAndEveryTransferIsPaced) {
    Describe(Description("hid"));
    CK210OfflineICPCmd box;
    Attach(box);
    ASSERT_EQ(box.OpenDevice(), 1);
    std::string message;
    // Taken after the open, so whatever opening put in the log is left out of the count.
    const auto before = Log().size();
    sleeps.clear();
    BYTE none = 0;
    EXPECT_EQ(box.HIDWriteSPIFlash1(&none, 0, 0, message), 1) << message;
    const auto log = Log();
    // The two entries are the header going out and its acknowledge coming back. With a length of 0
    // no output report may follow.
    ASSERT_EQ(log.size(), before + 2);
    EXPECT_EQ(log[before].direction, "feature-out");
    EXPECT_EQ(log[before + 1].direction, "feature-in");
    // One pause of 10 ms for each of the two transfers.
    EXPECT_EQ(sleeps, (std::vector<DWORD>{10, 10}));
}

TEST_F(OfflineTest, A65ByteBoxGives100BytesIn64And36WithThreeAcknowledges) {
    Describe(Description("hid", "HidInputLength=65\nHidOutputLength=65\nHidFeatureLength=65\n"));
    CK210OfflineICPCmd box;
    Attach(box);
    ASSERT_EQ(box.OpenDevice(), 1);
    std::string message;
    const auto data = Pattern(100, 5);
    ASSERT_EQ(box.HIDWriteSPIFlash2(data.data(), 100, 0x30, message), 1) << message;
    // Counted after the write, so the list below covers the read command alone.
    const auto before = Log().size();
    std::vector<BYTE> back(100);
    ASSERT_EQ(box.HIDReadSPIFlash2(back.data(), 100, 0x30, message), 1) << message;
    EXPECT_EQ(back, data);
    const auto log = Log();
    std::vector<std::string> kinds;
    for (size_t i = before; i < log.size(); ++i) {
        kinds.push_back(log[i].direction);
    }
    // A 65-byte report carries 64 data bytes behind the report number, so 100 bytes arrive as 64
    // and 36. The header is acknowledged once and each data report once, which makes three feature
    // reads.
    EXPECT_EQ(kinds, (std::vector<std::string>{"feature-out", "feature-in", "input", "feature-in", "input",
                                               "feature-in"}));
}

TEST_F(OfflineTest, ABoxWithBothFacesIsADriveUnlessHidIsEnforcedOnline) {
    Describe(Description("disk,hid"));
    CK210OfflineICPCmd offline;
    Attach(offline);
    EXPECT_EQ(offline.OpenDevice(), 1);
    EXPECT_EQ(offline.GetTransport(), 1);
    CK210OnlineICPCmd online;
    Attach(online);
    EXPECT_EQ(online.OpenDevice(), 1);
    EXPECT_EQ(online.GetTransport(), 1);
    // The road is chosen when the box is opened, so the setting takes effect at the next
    // OpenDevice. The fixture's destructor puts the old value back.
    g_GlobalSetting.IsEnforceHIDConnection = 1;
    const auto before = Log().size();
    // The same object is opened again without a CloseDevice in between, and it must change from
    // the disk road to HID.
    EXPECT_EQ(online.OpenDevice(), 1);
    EXPECT_EQ(online.GetTransport(), 2);
    // No drive was asked.
    DWORD cid = 0;
    EXPECT_EQ(online.GetChipCID(cid), 1);
    EXPECT_EQ(cid, 0x123456u);
    for (size_t i = before; i < Log().size(); ++i) {
        EXPECT_EQ(Log()[i].face, "hid");
    }
}

TEST_F(OfflineTest, BusyLimitsAre20ReadsOfflineAnd1000Online) {
    struct Case {
        bool online;
        int busy;
        int result;
        const char* text;
    };
    // Each pair sits on both sides of a limit. After 19 busy answers the twentieth read may still
    // succeed offline; a twentieth busy answer ends the command with 48. Online the same edge lies
    // between 999 and 1000.
    const Case cases[] = {
        {false, 19, 1, ""},
        {false, 20, 48, "Chip is busy"},
        {true, 999, 1, ""},
        {true, 1000, 48, "Chip is busy, retry 1000 times every 10 milliseconds"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.busy);
        // The header is receipt 1 of op 0xAA; the acknowledge reads follow.
        Describe(Description("hid", "Fault1=AA#2-" + std::to_string(one.busy + 1) + " busy\n"));
        std::string message;
        std::string text;
        DWORD version = 0;
        sleeps.clear();
        if (one.online) {
            CK210OnlineICPCmd box;
            Attach(box);
            ASSERT_EQ(box.OpenDevice(), 1);
            EXPECT_EQ(box.GetFirmwareVersion(text, version), one.result);
            // The online class keeps its failure text in the box, while the offline call hands it
            // back through the message argument. Success must leave either one empty.
            EXPECT_EQ(box.GetMessage(), one.result == 1 ? "" : one.text);
        } else {
            CK210OfflineICPCmd box;
            Attach(box);
            ASSERT_EQ(box.OpenDevice(), 1);
            EXPECT_EQ(box.GetFirmwareVersion(text, version, message), one.result);
            EXPECT_EQ(message, one.result == 1 ? "" : one.text);
        }
        const auto log = Log();
        const auto reads = std::count_if(log.begin(), log.end(),
                                         [](const auto& line) { return line.direction == "feature-in"; });
        // On success the ready answer is one more read: 19 busy answers make 20 reads. At the
        // limit the box gives up without another try: 20 busy answers also make 20 reads. The
        // count runs from the start of the log, so opening the box must not read a feature report.
        EXPECT_EQ(reads, one.result == 1 ? one.busy + 1 : one.busy);
    }
}

TEST_F(OnlineTest, RunsEveryCommandOnEitherRoad) {
    for (const char* faces : {"disk", "hid"}) {
        SCOPED_TRACE(faces);
        const bool disk = std::string(faces) == "disk";
        Describe(Description(faces));
        CK210OnlineICPCmd box;
        Attach(box);
        ASSERT_EQ(box.OpenDevice(), 1);
        std::string text;
        std::string message;
        DWORD value = 0;
        ASSERT_EQ(box.GetFirmwareVersion(text, value), 1);
        EXPECT_EQ(text, "01.02.03.04");
        ASSERT_EQ(box.GetChipCID(value), 1);
        EXPECT_EQ(value, 0x123456u);
        ASSERT_EQ(box.GetChipPDID(value), 1);
        EXPECT_EQ(value, 0x89ABCDEFu);
        // Cleared here so that the one-second pauses counted below come from the two KVD commands
        // and not from opening the box.
        sleeps.clear();
        EXPECT_EQ(box.RunKVDSetResetLevel(1, message), 1) << message;
        EXPECT_EQ(box.RunKVDSetIOMode(2, message), 1) << message;
        // The disk road settles a second after each; HID does not wait.
        EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1000), disk ? 2 : 0);
        EXPECT_EQ(box.SendCommandE8(0x00C0FFEE), 1);

        // Memory of the target chip through the access block, little-endian addresses.
        auto& access = box.GetAccessBlock();
        // The access block belongs to the box and works through its open road, so the same calls
        // are tested on the disk and on HID.
        EXPECT_EQ(access.dwPageSize, 512u);
        EXPECT_EQ(access.dwAlignment, 4u);
        EXPECT_EQ(access.dwVerifyAfterWrite, 0u);
        // 1200 bytes make two full pages of 512 and a rest of 176, so the transfer has to be split
        // and its last part is shorter than a page.
        const auto code = Pattern(1200, 9);
        ASSERT_EQ(access.WriteAtAddress(code.data(), DWORD(code.size()), 0x400), 1);
        std::vector<BYTE> back(code.size());
        ASSERT_EQ(access.ReadAtAddress(back.data(), DWORD(back.size()), 0x400), 1);
        EXPECT_EQ(back, code);
        EXPECT_EQ(access.CommandE8(0x12), 1);
        // The address lies far above the 8K of APROM in the description. The access block reports
        // this as 0.
        EXPECT_EQ(access.ReadAtAddress(back.data(), 16, 0x7FFFF0), 0);

        const auto log = Log();
        // Two E8 commands are in the log by now. The search stops at the first, the one sent with
        // 0x00C0FFEE, not the later one with 0x12.
        const auto e8 = std::find_if(log.begin(), log.end(),
                                     [&](const auto& line) { return line.block[disk ? 1 : 2] == 0xE8; });
        ASSERT_NE(e8, log.end());
        if (disk) {
            // Unlike the flash addresses on this road, the E8 value goes least significant byte
            // first: 0x00C0FFEE becomes EE FF C0 00.
            EXPECT_EQ(std::vector<uint8_t>(e8->block.begin() + 2, e8->block.begin() + 6),
                      (std::vector<uint8_t>{0xEE, 0xFF, 0xC0, 0}));
            // The flash read 0x30 only on the disk road, the address most significant first.
            std::vector<BYTE> flash(8);
            EXPECT_EQ(box.MassReadFlash(flash.data(), 8, 0x1234), 1);
            const auto last = Log().back();
            EXPECT_EQ(last.block[1], 0x30);
            EXPECT_EQ(std::vector<uint8_t>(last.block.begin() + 2, last.block.begin() + 6),
                      (std::vector<uint8_t>{0, 0, 0x12, 0x34}));
        } else {
            // On HID the value takes bytes 8 to 11 of the header, the place where the flash
            // commands carry their address.
            EXPECT_EQ(std::vector<uint8_t>(e8->block.begin() + 8, e8->block.begin() + 12),
                      (std::vector<uint8_t>{0xEE, 0xFF, 0xC0, 0}));
            std::vector<BYTE> flash(8);
            EXPECT_EQ(box.MassReadFlash(flash.data(), 8, 0), 0);
            // Firmware data: the header, a second for the box to prepare, then the data.
            const auto firmware = Pattern(1100, 3);
            sleeps.clear();
            ASSERT_EQ(box.HIDWriteData(firmware.data(), DWORD(firmware.size()), message), 1) << message;
            // The long pause is the second one recorded, after the pause that belongs to the
            // header. Using at() turns a missing pause into a test failure instead of a read past
            // the end.
            EXPECT_EQ(sleeps.at(1), 1000u);
            std::vector<BYTE> read(firmware.size());
            ASSERT_EQ(box.HIDReadData(read.data(), DWORD(read.size()), message), 1) << message;
            EXPECT_EQ(read, firmware);
        }
    }
}

TEST_F(OnlineTest, TheFirmwareFileVersionSitsBeforeTheFirstSignatureWithRoomForIt) {
    testsupport::TempDir module;
    const std::string savedIni = g_GlobalSetting.IceIniPath;
    const std::string savedFolder = g_GlobalSetting.ExeFolder;
    g_GlobalSetting.ExeFolder = module.Path().string();
    // The ini file sits in Diag, yet its relative path is resolved against ExeFolder: the result
    // expected below is Firmware/box.bin directly under the module folder. The backslashes must be
    // accepted as separators too.
    g_GlobalSetting.IceIniPath =
        module.Write("Diag/mUsbIce.ini", "[K210]\r\nUsbHIDFwPath=.\\Firmware\\box.bin\r\n");
    const std::vector<BYTE> signature = {0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};
    const auto write = [&](std::vector<BYTE> bytes) {
        module.Write("Firmware/box.bin", std::string(bytes.begin(), bytes.end()));
    };
    // No bus is attached and the box is not opened, because the version is taken from the files
    // alone.
    CK210OnlineICPCmd box;
    DWORD version = 0;
    DWORD offset = 0;
    std::string path;
    // At offset 6: the first four bytes are the version, the offset is 12.
    std::vector<BYTE> image = {0xA1, 0xB2, 0xC3, 0xD4, 0, 0};
    // The signature starts at 6, so the version is read from 6 - 6 = 0, most significant byte
    // first, giving 0xA1B2C3D4. The offset points just behind the signature: 6 + 6 = 12.
    image.insert(image.end(), signature.begin(), signature.end());
    write(image);
    EXPECT_EQ(box.GetHIDFirmwareFileVersion(version, offset, path), 1);
    EXPECT_EQ(version, 0xA1B2C3D4u);
    EXPECT_EQ(offset, 12u);
    EXPECT_EQ(path, (module.Path() / "Firmware/box.bin").string());
    // A signature closer than six bytes to the start is skipped for the next one.
    image = {1, 2};
    // The first signature starts at 2, where six bytes do not fit before it. The second starts at
    // 14, so the version comes from 14 - 6 = 8, bytes 09 08 07 06, and the offset is 14 + 6 = 20.
    image.insert(image.end(), signature.begin(), signature.end());
    image.insert(image.end(), {9, 8, 7, 6, 0, 0});
    image.insert(image.end(), signature.begin(), signature.end());
    write(image);
    EXPECT_EQ(box.GetHIDFirmwareFileVersion(version, offset, path), 1);
    EXPECT_EQ(version, 0x09080706u);
    EXPECT_EQ(offset, 20u);
    // Eight bytes keep just the signature at 2, the one without room for a version, so the search
    // finds nothing usable and returns 56. A missing ini file below gives the same code.
    image.resize(8);
    write(image);
    EXPECT_EQ(box.GetHIDFirmwareFileVersion(version, offset, path), 56);
    std::filesystem::remove(g_GlobalSetting.IceIniPath);
    EXPECT_EQ(box.GetHIDFirmwareFileVersion(version, offset, path), 56);
    // These lines must be reached to put the globals back. The checks above are therefore EXPECT;
    // an ASSERT would return early and leave both paths pointing into the removed temporary
    // folder.
    g_GlobalSetting.IceIniPath = savedIni;
    g_GlobalSetting.ExeFolder = savedFolder;
}

// Each result code once, through a fault of the simulated box.
TEST_F(OnlineTest, EachResultCodeShowsThroughAFault) {
    // The online flag picks which of the two boxes is opened, and run must use that same box. The
    // lambdas capture the locals below by reference, so the table may not outlive them.
    struct Case {
        const char* faces;
        const char* extra;
        bool online;
        int expected;
        std::function<int(CK210OfflineICPCmd&, CK210OnlineICPCmd&)> run;
    };
    std::string message;
    std::string text;
    DWORD value = 0;
    BYTE buffer[2048] = {};
    // On HID the number after # picks the step of the command: 1 is the header (46), 2 the
    // acknowledge (48), 3 the first data report (54 for a read, 55 for a write). On the disk the
    // same wrong AE answer gives 21 offline and 43 online.
    const Case cases[] = {
        {"disk", "Fault1=AA fail\n", true, 7,
         [&](auto&, auto& on) { return on.GetFirmwareVersion(text, value); }},
        {"disk", "Fault1=AA long 4\n", false, 8,
         [&](auto& off, auto&) { return off.GetFirmwareVersion(text, value, message); }},
        {"disk", "", true, 5,
         [&](auto&, auto& on) { return on.SendScsiCommand(on.GetHandle(), 0xAA, buffer, 1, 0); }},
        {"disk", "Fault1=AE byte 1 5\n", false, 21,
         [&](auto& off, auto&) { return off.MassSetResetLevel(1, message); }},
        {"disk", "Fault1=AE byte 1 5\n", true, 43,
         [&](auto&, auto& on) { return on.RunKVDSetResetLevel(1, message); }},
        {"disk", "Fault1=74 byte 0 0x85\n", true, 44,
         [&](auto&, auto& on) { return on.RunKVDSetIOMode(1, message); }},
        {"hid", "Fault1=AA#1 fail\n", false, 46,
         [&](auto& off, auto&) { return off.GetFirmwareVersion(text, value, message); }},
        {"hid", "Fault1=E4#2 byte 1 0x6A\n", true, 48, [&](auto&, auto& on) { return on.GetChipCID(value); }},
        {"hid", "Fault1=41#3 fail\n", false, 54,
         [&](auto& off, auto&) { return off.HIDReadSPIFlash1(buffer, 16, 0, message); }},
        {"hid", "Fault1=42#3 zero\n", false, 55,
         [&](auto& off, auto&) { return off.HIDWriteSPIFlash1(buffer, 16, 0, message); }},
        {"hid", "Fault1=44#3 zero\n", false, 54,
         [&](auto& off, auto&) { return off.HIDReadSPIFlash2(buffer, 16, 0, message); }},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string(one.extra) + " -> " + std::to_string(one.expected));
        Describe(Description(one.faces, one.extra));
        CK210OfflineICPCmd offline;
        CK210OnlineICPCmd online;
        Attach(offline);
        Attach(online);
        ASSERT_EQ(one.online ? online.OpenDevice() : offline.OpenDevice(), 1);
        message.clear();
        EXPECT_EQ(one.run(offline, online), one.expected);
    }
    // The message is cleared before each case, so what remains here is the text of the last row. A
    // row added at the end of the table changes what this line checks.
    EXPECT_EQ(message, "ReadFile Size is 0");
    // 66, 67: a drive listed with a query or a string error, when no box is found at all.
    for (const auto& [fault, expected] : {std::pair<const char*, int>{"query", 66}, {"strings", 67}}) {
        Describe(Description("disk", std::string("ListingFault=") + fault + "\n"));
        CK210OnlineICPCmd online;
        Attach(online);
        EXPECT_EQ(online.OpenDevice(), expected);
        CK210OfflineICPCmd offline;
        Attach(offline);
        EXPECT_EQ(offline.OpenDevice(), 0);
    }
}

TEST_F(OnlineTest, EveryReplyCutShortFailsOnBothRoadsAndNothingFollowsIt) {
    struct Case {
        const char* faces;
        const char* extra;
        bool online;
        int expected;
        std::function<int(CK210OfflineICPCmd&, CK210OnlineICPCmd&)> run;
        const char* says; // what the failure's text names: the command and both lengths
    };
    std::string message;
    std::string text;
    // A value the simulated box does not return, so a result taken from a short reply would show.
    DWORD value = 0xDEAD;
    BYTE buffer[2048] = {};
    // Disk replies are 16 bytes for most commands and 2 for E8 and the online AE and 74, which is
    // why AE fails with 7 offline and 43 online. The 80 and 100 byte HID transfers need two data
    // reports, so cutting the first one leaves a second that must not follow.
    const Case cases[] = {
        {"disk", "Fault1=AA short 5\n", false, 7,
         [&](auto& off, auto&) { return off.GetFirmwareVersion(text, value, message); },
         "sub-command 0xAA: the reply came back short, 5 of 16 bytes"},
        {"disk", "Fault1=AE short 1\n", false, 7, [&](auto& off, auto&) { return off.MassSetResetLevel(0, message); },
         "sub-command 0xAE: the reply came back short, 1 of 16 bytes"},
        {"disk", "Fault1=AA short 3\n", true, 7, [&](auto&, auto& on) { return on.GetFirmwareVersion(text, value); },
         "3 of 16"},
        {"disk", "Fault1=E4 short 2\n", true, 7, [&](auto&, auto& on) { return on.GetChipCID(value); }, "2 of 16"},
        {"disk", "Fault1=E5 short 3\n", true, 7, [&](auto&, auto& on) { return on.GetChipPDID(value); }, "3 of 16"},
        {"disk", "Fault1=EA short 2\n", true, 7, [&](auto&, auto& on) { return on.QueryChipCIDEA(value); },
         "2 of 16"},
        {"disk", "Fault1=23 short 5\n", true, 7, [&](auto&, auto& on) { return on.GetSPIFlashID(value); },
         "5 of 16"},
        {"disk", "Fault1=E9 short 2\n", true, 7, [&](auto&, auto& on) { return on.EraseWholeChip(); }, "2 of 16"},
        {"disk", "Fault1=E8 short 1\n", true, 0, [&](auto&, auto& on) { return on.SendCommandE8(0x10203); },
         "1 of 2"},
        {"disk", "Fault1=AE short 1\n", true, 43, [&](auto&, auto& on) { return on.RunKVDSetResetLevel(0, message); },
         "sub-command 0xAE with 2 bytes in failed: SCSI status 0x00, 1 of 2 bytes moved"},
        {"disk", "Fault1=74 short 1\n", true, 44, [&](auto&, auto& on) { return on.RunKVDSetIOMode(0, message); },
         "sub-command 0x74 with 2 bytes in failed: SCSI status 0x00, 1 of 2 bytes moved"},
        {"hid", "Fault1=AA#2 short 5\n", false, 48,
         [&](auto& off, auto&) { return off.GetFirmwareVersion(text, value, message); },
         "The acknowledge of op 0xAA came back short: 5 of 64 bytes"},
        {"hid", "Fault1=AE#2 short 2\n", false, 48, [&](auto& off, auto&) { return off.MassSetResetLevel(0, message); },
         "op 0xAE came back short: 2 of 64"},
        {"hid", "Fault1=41#3 short 20\n", false, 54,
         [&](auto& off, auto&) { return off.HIDReadSPIFlash1(buffer, 100, 0, message); },
         "The data report of op 0x41 came back short: 20 of 65 bytes"},
        {"hid", "Fault1=45#3 short 20\n", false, 55,
         [&](auto& off, auto&) { return off.HIDWriteSPIFlash2(buffer, 100, 0, message); },
         "The data report of op 0x45 went short: 20 of 65 bytes written"},
        {"hid", "Fault1=E4#2 short 5\n", true, 48, [&](auto&, auto& on) { return on.GetChipCID(value); },
         "op 0xE4 came back short: 5 of 64"},
        {"hid", "Fault1=E5#2 short 6\n", true, 48, [&](auto&, auto& on) { return on.GetChipPDID(value); },
         "op 0xE5 came back short: 6 of 64"},
        {"hid", "Fault1=AE#2 short 3\n", true, 48, [&](auto&, auto& on) { return on.RunKVDSetResetLevel(0, message); },
         "op 0xAE came back short: 3 of 64"},
        {"hid", "Fault1=74#2 short 3\n", true, 48, [&](auto&, auto& on) { return on.RunKVDSetIOMode(0, message); },
         "op 0x74 came back short: 3 of 64"},
        {"hid", "Fault1=E7#3 short 9\n", true, 0, [&](auto&, auto& on) { return on.ReadDataAtAddress(buffer, 80, 0); },
         "op 0xE7 came back short: 9 of 65"},
        {"hid", "Fault1=E0#3 short 9\n", true, 55,
         [&](auto&, auto& on) { return on.HIDWriteData(buffer, 80, message); }, "op 0xE0 went short: 9 of 65"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string(one.faces) + (one.online ? " online " : " offline ") + one.extra);
        // The lengths are fixed here because the expected texts quote them: acknowledges of 64
        // bytes and data reports of 65.
        Describe(Description(one.faces, std::string(one.extra) + "HidFeatureLength=64\nHidInputLength=65\n"
                                                                  "HidOutputLength=65\n"));
        CK210OfflineICPCmd offline;
        CK210OnlineICPCmd online;
        Attach(offline);
        Attach(online);
        ASSERT_EQ(one.online ? online.OpenDevice() : offline.OpenDevice(), 1);
        message.clear();
        // Set again for each case, because the cases share this variable.
        value = 0xDEAD;
        EXPECT_EQ(one.run(offline, online), one.expected);
        // Nothing was taken from the zeros a short reply leaves.
        EXPECT_EQ(value, 0xDEADu);
        // The text has a different home by road and class. Disk failures are kept as the box's
        // last error. On HID the calls with a message argument fill that, and the online calls
        // without one leave it empty and keep the text in the box.
        const std::string said = std::string(one.faces) == "disk"
                                     ? (one.online ? online.GetLastErrorText() : offline.GetLastErrorText())
                                     : one.online && message.empty() ? online.GetMessage()
                                                                     : message;
        EXPECT_NE(said.find(one.says), std::string::npos) << said;
        // The command cut short is the last one the box saw: one request, one command.
        const auto log = Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().fault, "short");
        if (std::string(one.faces) == "disk") {
            // On the disk one command is one log entry, so a second entry with this code would be
            // a retry. HID is left out of this count because a single command there makes several
            // entries.
            const BYTE code = log.back().block.at(1);
            EXPECT_EQ(std::count_if(log.begin(), log.end(), [code](const auto& c) { return c.block.at(1) == code; }),
                      1);
        }
    }
}

TEST_F(OfflineTest, ReportsLongerThanTheFrameBuffersAreRefusedAtOpen) {
    Describe(Description("hid", "HidFeatureLength=4097\n"));
    CK210OfflineICPCmd box;
    Attach(box);
    EXPECT_EQ(box.OpenDevice(), 8);
    EXPECT_NE(box.GetLastErrorText().find("feature 4097"), std::string::npos) << box.GetLastErrorText();
    // A refused open must leave nothing half open: no road is set and the HID handle is closed,
    // although the device was found.
    EXPECT_EQ(box.GetTransport(), 0);
    EXPECT_FALSE(box.GetHidIO().IsOpen());
}

class StarvedOffline : public CK210OfflineICPCmd {
public:
    StarvedOffline() {
        // Every allocation fails, which makes the open stop at its scan buffer before it can look
        // for a drive. Deriving from the class gives access to this pointer.
        m_pfnAllocate = [](size_t, size_t) -> void* { return nullptr; };
    }
};

TEST_F(OfflineTest, NoScanBufferGives4AndNoFirmwareFile56) {
    Describe(Description("disk"));
    StarvedOffline box;
    Attach(box);
    EXPECT_EQ(box.OpenDevice(), 4);
    const std::string savedIni = g_GlobalSetting.IceIniPath;
    // Names a file that is not created. The setting is put back at the end, as it would otherwise
    // point into this test's folder.
    g_GlobalSetting.IceIniPath = (folder->operator/("missing.ini"));
    CK210OnlineICPCmd online;
    DWORD version = 0;
    DWORD offset = 0;
    std::string path;
    EXPECT_EQ(online.GetHIDFirmwareFileVersion(version, offset, path), 56);
    g_GlobalSetting.IceIniPath = savedIni;
}

TEST_F(OnlineTest, ALateReportIsDrainedAndAnUnpluggedBoxIsFoundAgain) {
    Describe(Description("hid", "Fault1=E7#3 late\nFault2=42#3 unplug\n"));
    CK210OnlineICPCmd online;
    Attach(online);
    ASSERT_EQ(online.OpenDevice(), 1);
    BYTE buffer[16] = {};
    EXPECT_EQ(online.ReadDataAtAddress(buffer, 16, 0), 0);
    // rfind with position 0 matches at the very start only, so this asks for a prefix and leaves
    // the rest of the text free.
    EXPECT_EQ(online.GetMessage().rfind("ReadFile Timeout. ", 0), 0u) << online.GetMessage();
    // The late report comes in before the next command and is thrown away: the next reply is right.
    DWORD cid = 0;
    EXPECT_EQ(online.GetChipCID(cid), 1) << online.GetMessage();
    EXPECT_EQ(cid, 0x123456u);

    CK210OfflineICPCmd offline;
    Attach(offline);
    ASSERT_EQ(offline.OpenDevice(), 1);
    std::string message;
    const auto data = Pattern(2000, 4);
    // 2000 bytes need four reports of up to 512. The box is unplugged at receipt 3, the first of
    // them, so the write ends with 55.
    EXPECT_EQ(offline.HIDWriteSPIFlash1(data.data(), DWORD(data.size()), 0, message), 55);
    EXPECT_EQ(offline.OpenDevice(), 0);
    // The second failed open shows that a failure leaves the object in a state from which it can
    // be tried again. After the box is plugged in, the same object opens without a CloseDevice.
    EXPECT_EQ(offline.OpenDevice(), 0);
    ASSERT_TRUE(host->Find("ICP")->PlugIn());
    EXPECT_EQ(offline.OpenDevice(), 1);
}

// Forwards to the simulated bus and keeps every output report the box was sent.
class RecordingHidBus final : public platform::IHidBus {
public:
    // Holds a reference, so the inner bus must outlive this one.
    explicit RecordingHidBus(platform::IHidBus& inner) : m_inner(inner) {}
    std::vector<platform::HidDeviceInfo> Enumerate() override { return m_inner.Enumerate(); }
    // A failed open stays a null pointer, with the inner bus's error text, so the box sees the
    // same failure as without the recorder.
    std::unique_ptr<platform::IHidDevice> Open(const platform::HidDeviceInfo& device,
                                               std::string* error) override {
        auto opened = m_inner.Open(device, error);
        return opened ? std::make_unique<Device>(std::move(opened), outputs) : nullptr;
    }
    // Shared by the devices opened through this bus, in the order the reports were sent. The
    // devices keep a reference to it, so the bus must be declared before the box that uses it.
    std::vector<std::vector<uint8_t>> outputs;

private:
    class Device final : public platform::IHidDevice {
    public:
        Device(std::unique_ptr<platform::IHidDevice> inner, std::vector<std::vector<uint8_t>>& outputs)
            : m_inner(std::move(inner)), m_outputs(outputs) {}
        platform::HidResult SetFeature(std::span<const uint8_t> report) override {
            return m_inner->SetFeature(report);
        }
        platform::HidResult GetFeature(std::span<uint8_t> report) override {
            return m_inner->GetFeature(report);
        }
        platform::HidResult Write(std::span<const uint8_t> report) override {
            // Copied before forwarding, because the span only views the caller's buffer, which may
            // be reused for the next report. A report is kept even when its write fails.
            m_outputs.emplace_back(report.begin(), report.end());
            return m_inner->Write(report);
        }
        platform::HidResult Read(std::span<uint8_t> report, int timeoutMs) override {
            return m_inner->Read(report, timeoutMs);
        }
        platform::HidResult GetInputReport(std::span<uint8_t> report) override {
            return m_inner->GetInputReport(report);
        }
        const platform::HidDeviceInfo& Info() const override { return m_inner->Info(); }

    private:
        std::unique_ptr<platform::IHidDevice> m_inner;
        std::vector<std::vector<uint8_t>>& m_outputs;
    };
    platform::IHidBus& m_inner;
};

TEST_F(OfflineTest, TheTailOfAShortLastReportIsZeros) {
    Describe(Description("hid"));
    RecordingHidBus recording(*hids);
    CK210OfflineICPCmd box;
    box.SetScsiBus(disks.get());
    box.SetHidBus(&recording);
    ASSERT_EQ(box.OpenDevice(), 1);
    std::string message;
    // The first write fills a whole report with 0xAB. If the frame buffer were reused without
    // clearing, those bytes would show up behind the ten bytes of the second write.
    const std::vector<BYTE> full(512, 0xAB);
    ASSERT_EQ(box.HIDWriteSPIFlash1(full.data(), 512, 0, message), 1) << message;
    const std::vector<BYTE> small(10, 0x11);
    ASSERT_EQ(box.HIDWriteSPIFlash1(small.data(), 10, 0x1000, message), 1) << message;
    ASSERT_EQ(recording.outputs.size(), 2u);
    const auto& last = recording.outputs[1];
    ASSERT_EQ(last.size(), 513u);
    // Byte 0 is the report number and the data takes bytes 1 to 10, so the tail that has to be
    // zero runs from 11 to 512.
    EXPECT_EQ(last[10], 0x11);
    EXPECT_TRUE(std::all_of(last.begin() + 11, last.end(), [](uint8_t byte) { return byte == 0; }));
}

// A box whose node refuses names the rules file and is not taken for a missing box.
class RefusingHidBus final : public platform::IHidBus {
public:
    // Lists one box with the product number the description uses, but with the refusal already
    // recorded in the entry, as for a node the user has no permission to open.
    std::vector<platform::HidDeviceInfo> Enumerate() override {
        platform::HidDeviceInfo info;
        info.path = "/dev/hidraw7";
        info.vendorId = 0x0416;
        info.productId = 0x5025;
        info.openError = EACCES;
        info.errorText = platform::DeviceOpenErrorText(info.path, EACCES);
        return {info};
    }
    // The listing already carries the error, so the box has no need to come here. This text would
    // show that it tried anyway.
    std::unique_ptr<platform::IHidDevice> Open(const platform::HidDeviceInfo&, std::string* error) override {
        *error = "unexpected open";
        return nullptr;
    }
};

TEST_F(OnlineTest, ARefusedNodeNamesTheRulesFile) {
    // Present=0 takes the simulated drive away, so the disk road cannot succeed and hide the
    // refused HID node.
    Describe(Description("disk", "Present=0\n"));
    RefusingHidBus refusing;
    CK210OnlineICPCmd online;
    online.SetScsiBus(disks.get());
    online.SetHidBus(&refusing);
    // 7 and not 0: a box that is there but refused must stay distinct from no box at all.
    EXPECT_EQ(online.OpenDevice(), 7);
    EXPECT_NE(online.GetLastErrorText().find("/dev/hidraw7"), std::string::npos);
    EXPECT_NE(online.GetLastErrorText().find("70-flashpress.rules"), std::string::npos);
}

} // namespace
