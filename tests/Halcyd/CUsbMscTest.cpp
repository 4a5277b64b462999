/*
 * Runs the transport against a fake bus whose drives lead to a simulated box, and reads back what
 * the box recorded. A test shapes bus.drives first, then opens the device, because the pass limit
 * is taken at that point, and then issues transfers. The box keeps a block for each request with
 * its command bytes, length and direction, which show how a transfer was split and addressed.
 * Failures are judged by the exception code, whose high word names the step and whose low word
 * carries the cause. The last test uses no fake bus and follows an environment variable instead.
 */
#include "IceFixture.h"

#include "Sim/DeviceBus.h"
#include "Transport/CUsbMsc.h"
#include "Transport/CUsbMscExcp.h"

#include "Platform/Scsi/SgScsiBus.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using icetest::FakeIceBus;

namespace {

// The transport with a parameter word stored as the command set stores it.
class WordTransport : public CUsbMsc {
public:
    // The low byte goes first from command byte 2 on, so 0x1000 is sent as 00 10 00 00, the form
    // the command log test expects.
    void SetParameterWord(DWORD word) override {
        for (int i = 0; i < 4; ++i) {
            m_cdb[2 + i] = static_cast<BYTE>(word >> (8 * i));
        }
    }
};

// Returns 0 when nothing is thrown, so comparing with a nonzero code also proves that the call
// threw. An exception of another type passes through and fails the test.
DWORD CodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CUsbMscExcp& error) {
        return error.Code();
    }
    return 0;
}

class UsbMscTest : public icetest::IceFixture {
protected:
    // Index 0 picks the lowest drive of the mask. Opening takes over the drive's transfer limit,
    // so a test that needs small passes must set maxTransfer before this call.
    void OpenBox() {
        transport.SetScsiBus(&bus);
        transport.OpenDevice(transport.EnumDevice("DIR-AZO V1.1", "veltRane", 0), 0);
    }
    WordTransport transport;
};

TEST_F(UsbMscTest, DiscoveryMatchesVendorAndProductPrefixesOfRemovableDrivesOnly) {
    // The variants share the box and the vendor text, which leaves the product name and the drive
    // type as the reasons for a match or a miss.
    auto other = [this](std::string product, bool removable, bool cdrom) {
        platform::ScsiDeviceInfo info = FakeIceBus::BoxInfo(std::move(product));
        info.removable = removable;
        info.cdrom = cdrom;
        return FakeIceBus::Drive{info, box};
    };
    // The position in this list gives the drive bit, starting at bit 3. The fourth entry has a
    // matching name but is neither removable nor a CD-ROM, and the last name is shorter than the
    // prefix asked for.
    bus.drives = {other("Some Disk", false, false),
                  {FakeIceBus::BoxInfo(), box},
                  other("dir-azo v1.1", false, true),
                  other("DIR-AZO V1.1 fixed", false, false),
                  other("DIR-AZO V1", true, false)};
    transport.SetScsiBus(&bus);
    // D: E: F: G: H: are bits 3 to 7: the /B5 box (prefix) and the CD-ROM (case-blind) match.
    EXPECT_EQ(transport.EnumDevice("DIR-AZO V1.1", "veltRane", 0), (1u << 4) | (1u << 5));
    // Another drive type keeps only drives of that type.
    EXPECT_EQ(transport.EnumDevice("DIR-AZO V1.1", "VELTRANE", 3), 1u << 6);
    EXPECT_EQ(transport.EnumDevice("DIR-AZO V1.1", "other", 0), 0u);
    // The second drive of the mask is opened by index 1.
    EXPECT_EQ(transport.OpenDevice((1u << 4) | (1u << 5), 1), 1u << 5);
    // The text is the drive's own, in its own case, which shows that the CD-ROM entry at bit 5 was
    // opened and not the box at bit 4.
    EXPECT_EQ(transport.ProductText(), "dir-azo v1.1");
}

TEST_F(UsbMscTest, AnUnopenableDriveFailsDiscoveryOnlyWhenNothingMatched) {
    platform::ScsiDeviceInfo refused = FakeIceBus::BoxInfo("DIR-AZO V1.1");
    refused.openError = 13; // EACCES
    refused.errorText = "/dev/sg1: Permission denied";
    bus.drives = {{refused, nullptr}};
    transport.SetScsiBus(&bus);
    EXPECT_EQ(CodeOf([&] { transport.EnumDevice("DIR-AZO V1.1", "veltRane", 0); }), 0x2B01000Du);
    // The refused drive stays in front at bit 3, so the match appears at bit 4 and the refusal is
    // dropped.
    bus.drives.push_back({FakeIceBus::BoxInfo(), box});
    EXPECT_EQ(transport.EnumDevice("DIR-AZO V1.1", "veltRane", 0), 1u << 4);
    bus.drives.clear();
    EXPECT_EQ(transport.EnumDevice("DIR-AZO V1.1", "veltRane", 0), 0u);
}

TEST_F(UsbMscTest, OpenRefusesAnEmptyMaskAMissingDriveAndATooSmallPass) {
    transport.SetScsiBus(&bus);
    EXPECT_EQ(CodeOf([&] { transport.OpenDevice(0, 0); }), 0x2B020057u);
    // The mask holds a single drive, so index 1 points past it. The shift drops the cause and
    // leaves the step.
    EXPECT_EQ(CodeOf([&] { transport.OpenDevice(1u << 3, 1); }) >> 16, 0x2B03u);
    EXPECT_EQ(CodeOf([&] { transport.OpenDevice(1u << 9, 0); }) >> 16, 0x2B03u);
    bus.drives[0].info.maxTransfer = 1023;
    EXPECT_EQ(CodeOf([&] { transport.OpenDevice(1u << 3, 0); }) >> 16, 0x2B03u);
    EXPECT_FALSE(transport.IsOpen());
    // Not reported: the protocol's own 0xF000; a larger limit is cut to it.
    for (const auto& [reported, expected] : {std::pair{0u, 0xF000u}, {1024u, 1024u}, {0x20000u, 0xF000u}}) {
        // Each round opens again without closing first, so a second open must take over the new
        // limit.
        bus.drives[0].info.maxTransfer = reported;
        transport.OpenDevice(1u << 3, 0);
        EXPECT_EQ(transport.MaxPassLength(), expected) << reported;
    }
    EXPECT_TRUE(transport.CloseDevice());
    EXPECT_FALSE(transport.CloseDevice());
}

TEST_F(UsbMscTest, PassRuleSplitsOneMoreThanAPassIntoTwoWithAdvancedWords) {
    bus.drives[0].info.maxTransfer = 0x1000;
    OpenBox();
    struct Case {
        DWORD length;
        std::vector<uint32_t> passes;
    };
    // A single left-over byte is not sent alone, as a one-byte transfer is refused. The pass
    // before it gives up 0x200 bytes: 0x1001 becomes 0x1000 - 0x200 = 0xE00 and 0x200 + 1 = 0x201.
    // A remainder of two, as in 0x2002, needs no such shift.
    for (const Case& c :
         {Case{0x1001, {0xE00, 0x201}}, Case{0x1000, {0x1000}}, Case{0x2002, {0x1000, 0x1000, 2}},
          Case{0x2001, {0x1000, 0xE00, 0x201}}, Case{2, {2}}}) {
        box->ClearBlocks();
        std::vector<BYTE> data(c.length);
        transport.ExecuteTransfer(0xCD, CUsbMsc::kDataIn, data.data(), c.length, 0x1000);
        const auto blocks = box->Blocks();
        ASSERT_EQ(blocks.size(), c.passes.size()) << c.length;
        // The address moves by what each pass really carried, so the shortened pass of 0x1001 puts
        // the second word at 0x1E00, not 0x2000.
        uint32_t word = 0x1000;
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].length, c.passes[i]) << c.length;
            EXPECT_EQ(blocks[i].Word(), word) << c.length;
            EXPECT_EQ(blocks[i].timeout, 3u);
            word += c.passes[i];
        }
    }
}

TEST_F(UsbMscTest, SwappedWordsAreSwappedPerPass) {
    bus.drives[0].info.maxTransfer = 0x1000;
    OpenBox();
    std::vector<BYTE> data(0x2000);
    // The address is advanced first and swapped afterwards. Adding 0x1000 to the already swapped
    // 0x00301200 would change the wrong byte, so both words are swapped back below before they are
    // compared.
    transport.ExecuteTransfer(0x30, CUsbMsc::kDataIn, data.data(), 0x2000, 0x123000, true);
    const auto blocks = box->Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(__builtin_bswap32(blocks[0].Word()), 0x123000u);
    EXPECT_EQ(__builtin_bswap32(blocks[1].Word()), 0x124000u);
}

TEST_F(UsbMscTest, RefusedLengthsAndParametersSendNothing) {
    OpenBox();
    BYTE buffer[0x10001] = {};
    const BYTE parameters[15] = {};
    EXPECT_EQ(CodeOf([&] { transport.ExecuteTransfer(0xCD, CUsbMsc::kDataIn, buffer, 1, 0); }), 0x2B050057u);
    EXPECT_EQ(CodeOf([&] { transport.ExecuteCommand(0xC4, CUsbMsc::kDataIn, buffer, 1, parameters, 5); }),
              0x2B050057u);
    // Two bytes are a valid length, so the count of 15 parameter bytes alone is the reason for
    // this refusal.
    EXPECT_EQ(CodeOf([&] { transport.ExecuteCommand(0xC4, CUsbMsc::kDataIn, buffer, 2, parameters, 15); }),
              0x2B050057u);
    // More than one pass.
    EXPECT_EQ(
        CodeOf([&] { transport.ExecuteCommand(0xCD, CUsbMsc::kDataIn, buffer, 0xF001, parameters, 0); }),
        0x2B050057u);
    // The checks come before the first request, so a refused call leaves the box untouched.
    // Opening the device sends nothing either.
    EXPECT_TRUE(box->Blocks().empty());
    // Nothing to move is one request without data.
    transport.ExecuteTransfer(0xE2, CUsbMsc::kNoData, nullptr, 0, 0);
    ASSERT_EQ(box->Blocks().size(), 1u);
    EXPECT_EQ(box->Blocks()[0].direction, platform::ScsiDirection::None);
}

TEST_F(UsbMscTest, AFailedShortOrRefusedPassThrowsAndNeverPassesAsData) {
    OpenBox();
    BYTE buffer[16] = {};
    box->SetFault(0xCD, {icetest::Fault::Fail});
    EXPECT_EQ(CodeOf([&] { transport.ExecuteTransfer(0xCD, CUsbMsc::kDataIn, buffer, 16, 0); }), 0x2B060005u);
    box->SetFault(0xCD, {icetest::Fault::Short, 8});
    EXPECT_EQ(CodeOf([&] { transport.ExecuteTransfer(0xCD, CUsbMsc::kDataIn, buffer, 16, 0); }) >> 16,
              0x2B06u);
    // The box refuses a code it does not have.
    EXPECT_EQ(CodeOf([&] { transport.ExecuteTransfer(0x77, CUsbMsc::kDataIn, buffer, 2, 0); }) >> 16,
              0x2B06u);
    // The failed request left the device open.
    box->ClearFaults();
    transport.ExecuteTransfer(0xCD, CUsbMsc::kDataIn, buffer, 16, 0);
}

TEST_F(UsbMscTest, ParameterBytesOfOneCommandNeverReachTheNext) {
    OpenBox();
    BYTE reply[2] = {};
    const BYTE parameters[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    transport.ExecuteCommand(0xC4, CUsbMsc::kDataIn, reply, 2, parameters, 8);
    const BYTE two[2] = {9, 9};
    // Two bytes after eight: the rest of the parameter area must be zero again, or bytes of the
    // first command would go out with this one.
    transport.ExecuteCommand(0xC5, CUsbMsc::kDataIn, reply, 2, two, 2);
    const auto blocks = box->Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    // Parameters start at command byte 2, so the eighth lands in byte 9.
    EXPECT_EQ(blocks[0].cdb[9], 8);
    EXPECT_EQ((std::array<uint8_t, 6>{blocks[1].cdb[2], blocks[1].cdb[3], blocks[1].cdb[4], blocks[1].cdb[5],
                                      blocks[1].cdb[6], blocks[1].cdb[9]}),
              (std::array<uint8_t, 6>{9, 9, 0, 0, 0, 0}));
}

TEST_F(UsbMscTest, DelayPausesBeforeEveryPass) {
    bus.drives[0].info.maxTransfer = 0x1000;
    OpenBox();
    transport.Logger().SetDelay(10);
    std::vector<BYTE> data(0x3000);
    transport.ExecuteTransfer(0xCD, CUsbMsc::kDataIn, data.data(), 0x3000, 0);
    // Three passes of 0x1000 bytes with 10 ms before each make 30.
    EXPECT_EQ(pausedMs.load(), 30u);
}

TEST_F(UsbMscTest, CommandLogWritesItsLinesAndNumbersDumpFiles) {
    OpenBox();
    const std::string log = folder + "ICELog.txt";
    transport.Logger().SetLogPath(log);
    transport.Logger().SetDumpFlag(true);
    const auto previous = std::filesystem::current_path();
    // Capture files go to the current folder, which belongs to the whole process, so it is changed
    // for the transfers only and put back before the results are read.
    std::filesystem::current_path(module.Path());
    // With 000 and 001 taken, the capture must get 002 instead of overwriting a file.
    WriteModuleFile("Download000.bin", "");
    WriteModuleFile("Download001.bin", "");
    BYTE data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    transport.ExecuteTransfer(0xCC, CUsbMsc::kDataOut, data, 4, 0x1000);
    BYTE reply[2] = {};
    transport.ExecuteTransfer(0xAF, CUsbMsc::kDataIn, reply, 2, 0);
    BYTE value[5] = {};
    transport.ExecuteTransfer(0xE4, CUsbMsc::kDataIn, value, 5, 0);
    std::filesystem::current_path(previous);
    EXPECT_EQ(testsupport::ReadAll(module.Path() / "Download002.bin"), std::string("\xDE\xAD\xBE\xEF", 4));
    // Compared byte for byte, so spelling, spacing and the missing line end after the last entry
    // all count. The command without a known name gets no byte count, although five bytes were
    // asked for.
    EXPECT_EQ(testsupport::ReadAll(log),
              "==============Init===================\n"
              "*****Flash Download: Cmd:0xCC. Paramters: 00 10 00 00*****\n"
              "A3?\"06 CC 00 10 00 00\"?\"Download002.bin\" *Flash Download (4 Bytes)\n"
              "*****Exit ICE Mode: Cmd:0xAF. Paramters: 00 00 00 00*****\n"
              "A2?\"06 AF 00 00 00 00\"?2 *Exit ICE Mode Ret 2 Bytes( BF 06)\n"
              "*****Unknown cmd:0xE4. Paramters: 00 00 00 00*****\n"
              "***Unknown cmd:0xE4. Paramters: 00 00 00 00");
}

// Another user's links named like the command log and the next capture files, in an open folder
// of theirs that the run works in: neither the log nor a capture goes through them, and a capture
// takes the next free name instead.
TEST_F(UsbMscTest, TheCommandLogAndItsCapturesNeverGoThroughAnotherUsersLink) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can make links that another user owns";
    }
    constexpr uid_t kStranger = 65534;
    const std::filesystem::path open = module.Path() / "open";
    std::filesystem::create_directory(open);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(::chown(open.c_str(), kStranger, kStranger), 0);
    const std::string victim = WriteModuleFile("victim.bin", "theirs");
    // Left uncreated, so the link to it dangles: writing through that link would bring this file
    // into being, and the check below would see it.
    const std::string made = folder + "made-by-the-run.bin";
    const auto plant = [&](const char* name, const std::string& target) {
        const std::filesystem::path link = open / name;
        std::filesystem::create_symlink(target, link);
        // lchown changes the link itself; chown would follow it to the target, which does not
        // exist for the dangling one.
        EXPECT_EQ(::lchown(link.c_str(), kStranger, kStranger), 0);
        return link.string();
    };
    plant("Download000.bin", made);
    plant("Upload000.bin", victim);
    const std::string logLink = plant("ICELog.txt", victim);

    C_UsbCmdLogger refused;
    refused.SetLogPath(logLink);
    refused.LogCommand(0xAF, {});

    OpenBox();
    transport.Logger().SetLogPath(folder + "ICELog.txt");
    transport.Logger().SetDumpFlag(true);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(open);
    BYTE data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    transport.ExecuteTransfer(0xCC, CUsbMsc::kDataOut, data, 4, 0x1000);
    BYTE read[4] = {};
    transport.ExecuteTransfer(0xCD, CUsbMsc::kDataIn, read, 4, 0x1000);
    std::filesystem::current_path(previous);

    EXPECT_EQ(testsupport::ReadAll(victim), "theirs");
    EXPECT_FALSE(std::filesystem::exists(made));
    // Number 000 counts as taken even though the link's target is absent, so the capture moves on
    // to 001.
    EXPECT_EQ(testsupport::ReadAll(open / "Download001.bin"), std::string("\xDE\xAD\xBE\xEF", 4));
    EXPECT_TRUE(std::filesystem::exists(open / "Upload001.bin"));
    for (const char* name : {"Download000.bin", "Upload000.bin", "ICELog.txt"}) {
        EXPECT_TRUE(std::filesystem::is_symlink(open / name)) << name;
    }
}

std::vector<std::string> Paths(const std::vector<platform::ScsiDeviceInfo>& drives) {
    std::vector<std::string> paths;
    for (const auto& drive : drives) {
        paths.push_back(drive.path);
    }
    return paths;
}

TEST(UsbMscBusTest, TheDriverTakesTheRealDiskRoadWhenNoSimulationIsNamed) {
    const char* saved = std::getenv(sim::kSimulationVariable);
    // The text is copied because setenv and unsetenv may invalidate the pointer that getenv
    // returned.
    const std::string keep = saved != nullptr ? saved : "";
    testsupport::TempDir simulation;
    simulation.Write("boxes.ini", "[Ice]\nKind=gangbox\nProfile=K210\nVendor=veltRane\n"
                                  "Product=DIR-AZO V1.1 /B5\nFlash1Size=64K\nFlash2Size=64K\n");
    CUsbMsc transport; // no bus given: the process's disk bus

    setenv(sim::kSimulationVariable, simulation.Path().c_str(), 1);
    // The transport does not hold on to the bus it found: the same object sees the simulated box
    // here and none once the variable is gone.
    EXPECT_EQ(transport.EnumDevice("DIR-AZO V1.1", "veltRane", 0), 1u << 3);

    unsetenv(sim::kSimulationVariable);
    const auto listed = Paths(sim::ScsiBus().Enumerate());
    EXPECT_EQ(listed, Paths(platform::SgScsiBus().Enumerate()));
    for (const std::string& path : listed) {
        EXPECT_NE(path.rfind("sim:", 0), 0u) << path;
    }
    EXPECT_EQ(transport.EnumDevice("DIR-AZO V1.1", "veltRane", 0), 0u);
    if (saved != nullptr) {
        setenv(sim::kSimulationVariable, keep.c_str(), 1);
    }
}

} // namespace
