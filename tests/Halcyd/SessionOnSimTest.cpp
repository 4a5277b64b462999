// The session and the command set against the simulated emulator box of a simulation folder.
#include "IceFixture.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "Platform/MessageTarget.h"
#include "Session/C_PcToIce.h"
#include "Sim/CommandLog.h"
#include "Sim/SimScsiBus.h"
#include "Transport/CUsbMscExcp.h"

#include <cstring>
#include <functional>

namespace {

using namespace std::chrono_literals;

// Exercises the session, and the command set beneath it, on a simulated box whose run status comes
// from a script instead of an executing program. Each Describe call builds a new simulation folder
// with its own bus, chip properties and unopened session, so box state and command log start
// afresh. The tests check results from three sides: what the session returns, what the box keeps
// in its state files, and which commands its log shows. The last test leaves the session aside and
// calls the command object directly, with one faulty reply per row.
constexpr const char* kSessionBox = R"([ICE]
Kind=icebox
Vendor=veltRane
Product=DIR-AZO V1.1 /B5
Firmware=01.02.03.04
Pdid=0x2101
ChipId=0x2101
ApromSize=512K
CfgStartAddress=0x200000
CfgSize=512
Flash3Id=EF 40 18 00
Flash3Size=1M
MaxTransfer=64K
StatusScript=81 81 13
)";

class SessionOnSimTest : public icetest::IceFixture {
protected:
    void SetUp() override {
        IceFixture::SetUp();
        WriteModuleFile("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=IceFw.bin\r\n");
        // The path is kept because each Describe call reads the chip properties from this file
        // again.
        chipFile = WriteModuleFile("SimChip.cfg", "[K210L]\nICE_ID=2101\nBlankCheck=1\n");
        Describe("");
    }
    void TearDown() override {
        session.reset();
        IceFixture::TearDown();
    }
    // The box of the folder, with extra description lines (faults).
    void Describe(const std::string& extra) {
        // Dropped first, because the session points at the bus and chip properties that are
        // replaced below.
        session.reset();
        simulation = std::make_unique<testsupport::TempDir>();
        // The extra lines come after the standard ones. The polling test below gives a second
        // StatusScript this way and relies on it replacing the first.
        simulation->Write("boxes.ini", std::string(kSessionBox) + extra);
        simBus = std::make_unique<sim::SimScsiBus>(simulation->Path().string());
        chip = std::make_unique<C_ItemProperty>(chipFile.c_str(), "K210L");
        session = std::make_unique<C_PcToIce>();
        session->SetModuleFolder(folder);
        session->SetScsiBus(simBus.get());
        session->SetChipProperty(chip.get());
        session->SetPrompt(&prompt);
        // The session is left closed, so each test decides what to set up before Open. `windows`
        // is not cleared here and keeps the messages of an earlier session.
        session->SetMainWnd(&windows);
    }
    std::vector<uint8_t> LoggedCodes() const {
        std::vector<uint8_t> codes;
        for (const auto& command : sim::CommandLog::Read(simulation->Path().string())) {
            // Byte 1 of a block is the command code. A shorter block still gets an entry, 0, so
            // that neighbours in this list are neighbours in the log.
            codes.push_back(command.block.size() > 1 ? command.block[1] : 0);
        }
        return codes;
    }

    std::string chipFile;
    std::unique_ptr<testsupport::TempDir> simulation;
    std::unique_ptr<sim::SimScsiBus> simBus;
    std::unique_ptr<C_ItemProperty> chip;
    platform::ScriptedPrompt prompt;
    platform::MessageRecorder windows;
    std::unique_ptr<C_PcToIce> session;
};

TEST_F(SessionOnSimTest, OpensConfiguresProgramsReadsAndErasesTheChip) {
    int drive = 0;
    ASSERT_EQ(session->Open(&drive), S_OK);
    EXPECT_EQ(drive, 1 << 3);
    EXPECT_EQ(session->ConfigChip(0x800, 0x10000), S_OK);
    std::vector<BYTE> code(0x1300);
    for (size_t i = 0; i < code.size(); ++i) {
        // The value steps by 13 per byte, starting 01, 0E, 1B, so data shifted by a byte would not
        // compare equal.
        code[i] = static_cast<BYTE>(i * 13 + 1);
    }
    // Kind 2: as given, erased page by page first.
    EXPECT_EQ(session->WriteCode(0x1100, 0x1100 + 0x12FF, code.data(), 0, 3), S_OK);
    std::vector<BYTE> back(code.size());
    EXPECT_EQ(session->ReadCode(0x1100, 0x1100 + 0x12FF, back.data(), 2), S_OK);
    EXPECT_EQ(back, code);
    // Takes a start and a count, unlike the inclusive ranges of WriteCode and ReadCode: 0x1208 to
    // 0x1217 become 0xFF.
    EXPECT_EQ(session->EraseRange(0x1208, 0x10), S_OK);
    EXPECT_EQ(session->ReadCode(0x1200, 0x121F, back.data(), 2), S_OK);
    for (DWORD i = 0; i < 0x20; ++i) {
        // Address 0x1200 is byte 0x100 of `code`. Only offsets 8 to 0x17 of the 0x20 bytes read
        // were erased; the bytes on both sides must have survived.
        EXPECT_EQ(back[i], i >= 8 && i < 0x18 ? 0xFF : code[0x100 + i]) << i;
    }
    EXPECT_EQ(session->ChipErase(0), S_OK);
    EXPECT_EQ(session->ReadCode(0x1100, 0x11FF, back.data(), 2), S_OK);
    // Only the first 0x100 bytes were read again. The rest of `back` still holds data from the
    // first read, so it is left out of the comparison.
    EXPECT_EQ(std::vector<BYTE>(back.begin(), back.begin() + 0x100), std::vector<BYTE>(0x100, 0xFF));
    EXPECT_TRUE(prompt.Questions().empty());
}

TEST_F(SessionOnSimTest, TheFirmwareUpgradeRestartsTheBox) {
    std::string image(0x2000, '\x3C');
    image.replace(image.size() - 12, 4, std::string("\x01\x02\x03\x07", 4));
    WriteModuleFile("IceFw.bin", image);
    ASSERT_EQ(session->Open(nullptr), S_OK);
    // The answer is queued beforehand, since CheckFirmware asks its question during the call.
    prompt.PushAnswer(IDYES);
    EXPECT_EQ(session->CheckFirmware(), 1);
    EXPECT_EQ(testsupport::ReadAll(simulation->Path() / "state/ICE/firmware.bin"), image);
    // The box left the bus: the session opens it again and finds the new version.
    ASSERT_EQ(session->Open(nullptr), S_OK);
    DWORD version = 0;
    EXPECT_EQ(session->ReadVersion(&version, nullptr), S_OK);
    EXPECT_EQ(version, 0x01020307u);
}

TEST_F(SessionOnSimTest, ARunBreaksAndRamUploadsStayPairedWhileTheRunnerPolls) {
    ASSERT_EQ(session->Open(nullptr), S_OK);
    EXPECT_EQ(session->Go(), S_OK);
    // The script tells a running chip twice (81) and then 13, which the session reports as
    // hardware breakpoint 3.
    ASSERT_TRUE(session->DoneEvent().Wait(20s));
    const auto breaks = windows.MessagesWithId(WM_ICE_BREAK);
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_EQ(breaks[0].wParam, 1u);
    sIceBreakRecord record;
    ASSERT_EQ(breaks[0].payload.size(), sizeof(record));
    std::memcpy(&record, breaks[0].payload.data(), sizeof(record));
    EXPECT_STREQ(record.text, "Break by hardware breakpoint 3");

    // A script that keeps the chip running while the caller reads RAM and SFR.
    Describe("StatusScript=81\n");
    ASSERT_EQ(session->Open(nullptr), S_OK);
    EXPECT_EQ(session->Go(), S_OK);
    BYTE buffer[0x20] = {};
    for (int i = 0; i < 40; ++i) {
        // The range 0xEF0 to 0xF0F straddles the end of RAM at 0xF00, so one call needs bytes from
        // both RAM and SFR while the runner keeps sending its own status polls.
        ASSERT_EQ(session->UploadUCRamAndFunctionRegister(0xEF0, 0x20, buffer), S_OK) << i;
    }
    // The board ID sits in the SFR.
    BYTE board[4] = {};
    ASSERT_EQ(session->UploadUCRamAndFunctionRegister(0xFD0, 4, board), S_OK);
    EXPECT_EQ((std::vector<BYTE>(board, board + 4)), (std::vector<BYTE>{0x01, 0x21, 0x00, 0x00}));
    EXPECT_EQ(session->Close(), S_OK);
    // Read after Close, once the session has finished with the box.
    const auto codes = LoggedCodes();
    int polls = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        // A1 and A4 prepare an upload and CB fetches its data, so CB must be the very next
        // command. A status poll (A2) from the runner's thread between the two would break the
        // pair.
        if (codes[i] == 0xA1 || codes[i] == 0xA4) {
            ASSERT_LT(i + 1, codes.size());
            EXPECT_EQ(codes[i + 1], 0xCB) << i;
        }
        polls += codes[i] == 0xA2;
    }
    // Without several polls in the log, the pairing above would not have been put to the test.
    EXPECT_GT(polls, 1);
}

TEST_F(SessionOnSimTest, EveryReplyCheckSeesTheBoxesWrongByte) {
    struct Row {
        const char* fault;
        std::function<void(CUsbMscIceK210&)> call;
        // The code the thrown exception must carry. A 0 does not mean that the call succeeds: it
        // stands for an exception whose code is 0.
        DWORD error;
    };
    const BYTE config[9] = {};
    const std::vector<Row> rows = {
        {"AF byte 0 0x77", [](auto& i) { i.ExitIceMode(); }, 0x250B371D},
        {"AB byte 2 0x77", [](auto& i) { i.ReadId(); }, 0x250C371D},
        {"AA byte 5 0x77",
         [](auto& i) {
             BYTE b;
             i.ReadVersion(b);
         },
         0x2505371D},
        {"AD byte 1 0x77", [](auto& i) { i.IceOnline(52); }, 0x250D371D},
        {"C2 byte 0 0x77", [&](auto& i) { i.ChipRamConfiguration(config); }, 0x250E371D},
        {"C3 byte 0 0x77", [&](auto& i) { i.ChipRomConfiguration(config); }, 0x250F371D},
        {"A2 byte 1 0x77", [](auto& i) { i.ReadStatus(); }, 0x2510371D},
        {"A7 byte 0 0x77", [](auto& i) { i.ProgramReset(); }, 0x2512371D},
        {"A6 byte 0 0x77", [](auto& i) { i.StepRun(); }, 0x2513371D},
        {"A8 byte 0 0x77", [](auto& i) { i.StopRun(); }, 0x2514371D},
        {"A5 byte 0 0x77", [](auto& i) { i.FreeRun(); }, 0x2515371D},
        {"A9 byte 0 0x77", [](auto& i) { i.BreakRun(); }, 0},
        {"C6 byte 0 0x77", [](auto& i) { i.ClearTBuf(); }, 0},
        {"C5 byte 0 0x77", [](auto& i) { i.EnableHWBreakPoint(1); }, 0},
        {"C4 byte 0 0x77", [](auto& i) { i.SetAddressHWBreakPoint(0, 0x100); }, 0},
        {"CF byte 0 0x77", [](auto& i) { i.ChipErase(); }, 0x2519371D},
        {"C9 byte 0 0x77", [](auto& i) { i.SetSpi0BypassMode(); }, 0x2519371D},
        {"23 byte 1 0x77", [](auto& i) { i.GetSpiId(); }, 0x2519371D},
        {"AE byte 0 0x77", [](auto& i) { i.SetReset(1); }, 0x251F371D},
        {"C8 byte 0 0x77", [](auto& i) { i.SetIsck(1); }, 0x251F371D},
        {"C7 byte 0 0x77", [](auto& i) { i.SetIsck1(5); }, 0x251F371D},
        {"A0 byte 0 0x77", [](auto& i) { i.RamDownload(1, 1); }, 0x251F371D},
        {"A3 byte 0 0x77", [](auto& i) { i.SfrDownload(1, 1, true); }, 0x251F371D},
        {"CB byte 1 0x77",
         [](auto& i) {
             BYTE b[2];
             i.RamUpload(0, b, 2);
         },
         0x251D371D},
        {"CB byte 0 0x77",
         [](auto& i) {
             BYTE b[2];
             i.CodeRead(0, b, 2);
         },
         0x251B371D},
        {"E3 byte 4 0x77", [](auto& i) { i.Echo(7); }, 0x2516371D},
        {"E4 byte 4 0x77", [](auto& i) { i.ReadValue(); }, 0x2517371D},
        {"CD short 8",
         [](auto& i) {
             BYTE b[16];
             i.FlashUpload(b, 16, 0);
         },
         0x2B060005},
    };
    for (const Row& row : rows) {
        Describe(std::string("Fault1=") + row.fault + "\n");
        CUsbMscIceK210 ice(nullptr, "./Diag/mUsbIce.ini", folder);
        ice.SetScsiBus(simBus.get());
        // Opening stands outside the try block, so an exception from here fails the test instead
        // of being taken for the row's result.
        ice.OpenDevice(ice.FindIce(), 0);
        // Stays at this value when nothing is thrown, which matches no row. A reply check that
        // lets the wrong byte pass is thereby told apart from the rows that expect 0.
        DWORD code = 0xFFFFFFFF;
        try {
            row.call(ice);
        } catch (const CUsbMscExcp& error) {
            code = error.Code();
        }
        EXPECT_EQ(code, row.error) << row.fault;
    }
}

} // namespace
