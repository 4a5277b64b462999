// The session's run control against the simulated box's target CPU: reset, run to a software
// break, single step, halt a running target, idle mode, register writes and every break cause.
#include "IceFixture.h"

#include "Common/ChipInfo/C_ItemProperty.h"
#include "History/C_TraceHistory.h"
#include "Platform/MessageTarget.h"
#include "Session/C_PcToIce.h"
#include "Sim/SimScsiBus.h"

#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Drives a session against one simulated box whose CPU executes the bytes each test puts into code
// flash. The fixture builds the module files, bus, chip properties, RAM image and session, then
// opens the session; a test loads a short program, resets to 0x1000 and runs, steps or halts it.
// Runs work in the background: Go returns while the target runs, a break arrives in `windows` as a
// WM_ICE_BREAK message, and the done event tells that the run is over. The expected program
// counters follow from the byte layout of the small programs.
constexpr const char* kRunControlBox = R"([ICE]
Kind=icebox
Vendor=veltRane
Product=DIR-AZO V1.1 /B5
Firmware=01.02.03.04
Pdid=0x2101
ChipId=0x2101
ApromSize=16K
CfgStartAddress=0x200000
CfgSize=512
Flash3Id=EF 40 18 00
Flash3Size=1M
MaxTransfer=64K
)";

using icetest::kNop;

class RunControlOnSimTest : public icetest::IceFixture {
protected:
    void SetUp() override {
        IceFixture::SetUp();
        WriteModuleFile("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=IceFw.bin\r\n");
        const std::string chipFile = WriteModuleFile("SimChip.cfg", "[K210L]\nICE_ID=2101\n");
        simulation.Write("boxes.ini", kRunControlBox);
        simBus = std::make_unique<sim::SimScsiBus>(simulation.Path().string());
        chip = std::make_unique<C_ItemProperty>(chipFile.c_str(), "K210L");
        // Set before the session is made, because the constructor takes the constants. 0x100 lies
        // inside the 0x1000-byte image, and the register test reads A back from image[0x100].
        constants.dwRegisterBlockPos = 0x100;
        image.assign(0x1000, 0);
        session = std::make_unique<C_PcToIce>(constants);
        session->SetModuleFolder(folder);
        session->SetScsiBus(simBus.get());
        session->SetChipProperty(chip.get());
        session->SetPrompt(&prompt);
        session->SetMainWnd(&windows);
        // The session gets a bare pointer and a length, so `image` must not be resized from here
        // on: growth could move its bytes.
        session->SetRamImage(image.data(), image.size());
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can take an
        // open session for granted.
        ASSERT_EQ(session->Open(nullptr), S_OK);
    }
    void TearDown() override {
        // The session was given plain pointers to the bus, the chip properties, the prompt and the
        // recorder, so it goes while they still exist.
        session.reset();
        IceFixture::TearDown();
    }
    // Code at a linear code-flash address.
    void Code(DWORD address, std::vector<BYTE> bytes) {
        // The end address is inclusive: four bytes at 0x1000 are written as 0x1000 to 0x1003.
        // `bytes` must not be empty, since size() - 1 would then put the end before the start. A
        // failed assertion leaves only this helper, and the test goes on.
        ASSERT_EQ(
            session->WriteCode(address, address + static_cast<DWORD>(bytes.size()) - 1, bytes.data(), 0, 0),
            S_OK);
    }
    // Runs to the end and hands back the one break notice.
    sIceBreakRecord RunToBreak(WPARAM expectedKind = 1) {
        // Cleared before Go, so that the count below covers this run alone and not the notice of
        // an earlier one.
        windows.Clear();
        EXPECT_EQ(session->Go(), S_OK);
        EXPECT_TRUE(session->DoneEvent().Wait(20s));
        const auto breaks = windows.MessagesWithId(WM_ICE_BREAK);
        sIceBreakRecord record;
        if (breaks.size() != 1) {
            ADD_FAILURE() << breaks.size() << " break notices";
            return record;
        }
        EXPECT_EQ(breaks[0].wParam, expectedKind);
        // The record travels as raw bytes in the payload. It is copied only when the size matches
        // exactly; otherwise the caller gets the record as it was constructed.
        if (breaks[0].payload.size() == sizeof(record)) {
            std::memcpy(&record, breaks[0].payload.data(), sizeof(record));
        }
        return record;
    }

    testsupport::TempDir simulation;
    std::unique_ptr<sim::SimScsiBus> simBus;
    std::unique_ptr<C_ItemProperty> chip;
    C_ChipProp constants;
    std::vector<BYTE> image;
    platform::ScriptedPrompt prompt;
    platform::MessageRecorder windows;
    std::unique_ptr<C_PcToIce> session;
};

TEST_F(RunControlOnSimTest, ResetRunsToASoftwareBreakAndStepsOn) {
    // 4C is a jump with its target low byte first, so execution goes 0x1000, 0x1001, 0x1020,
    // 0x1021 and meets the 00 byte at 0x1022. The break reports the address of that byte, not the
    // one after it.
    Code(0x1000, {kNop, 0x4C, 0x20, 0x10});
    Code(0x1020, {kNop, kNop, 0x00});
    ASSERT_EQ(session->Reset(true), S_OK);
    EXPECT_EQ(session->PcWord(), 0x1000u);
    const sIceBreakRecord record = RunToBreak();
    EXPECT_EQ(record.cause, 0xE4);
    EXPECT_EQ(record.flags, sIceBreakRecord::kProgramCounter);
    EXPECT_EQ(record.pcWord, 0x1022u);
    EXPECT_EQ(session->PcWord(), 0x1022u);

    // The second reset takes the counter from 0x1022 back to 0x1000. The three steps then end at
    // 0x1001, at the jump target 0x1020 and at 0x1021, one instruction short of the break.
    ASSERT_EQ(session->Reset(true), S_OK);
    for (const DWORD pc : {0x1001u, 0x1020u, 0x1021u}) {
        ASSERT_EQ(session->Step(), S_OK);
        EXPECT_EQ(session->PcWord(), pc);
    }
}

TEST_F(RunControlOnSimTest, HaltStopsARunningTargetAndIdleModeIsNoBreak) {
    // Two endless loops: the jump at 0x1000 goes to itself, so a halt finds 0x1000 whatever the
    // moment. At 0x1003 stands CB, which sends the simulated CPU into idle mode, followed by a
    // jump to itself at 0x1004.
    Code(0x1000, {0x4C, 0x00, 0x10, 0xCB, 0x4C, 0x04, 0x10});
    ASSERT_EQ(session->Reset(true), S_OK);
    ASSERT_EQ(session->Go(), S_OK);
    // Starts at -1 so that the 0 expected below proves Halt wrote it.
    int flag = -1;
    EXPECT_EQ(session->Halt(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(session->RunnerActive());
    EXPECT_EQ(session->PcWord(), 0x1000u);

    // Idle mode is announced once and the runner keeps polling.
    ASSERT_EQ(session->SetCpuRegister(4, 0x1003), S_OK);
    windows.Clear();
    ASSERT_EQ(session->Go(), S_OK);
    // The done event is no help here, because the runner goes on polling in idle mode. The
    // recorder is looked at about once a millisecond instead, up to 2000 times.
    for (int i = 0; i < 2000 && windows.MessagesWithId(WM_ICE_BREAK).empty(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    const auto notices = windows.MessagesWithId(WM_ICE_BREAK);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].wParam, 6u);
    EXPECT_TRUE(session->RunnerActive());
    EXPECT_TRUE(session->PowerDown());
    // A sleeping target is reset rather than stopped.
    EXPECT_EQ(session->Halt(&flag), E_FAIL);
    // Although Halt returned E_FAIL, the runner has ended, the power-down state is gone and the
    // counter is back at the reset address 0x1000.
    EXPECT_FALSE(session->RunnerActive());
    EXPECT_FALSE(session->PowerDown());
    EXPECT_EQ(session->PcWord(), 0x1000u);
}

TEST_F(RunControlOnSimTest, SetCpuRegisterReachesTheTarget) {
    Code(0x1000, {kNop, kNop, kNop, 0x00});
    ASSERT_EQ(session->Reset(true), S_OK);
    ASSERT_EQ(session->SetCpuRegister(0, 0x5A), S_OK);
    ASSERT_EQ(session->SetCpuRegister(4, 0x1002), S_OK);
    // Brings the target's registers into the RAM image and the session's counter. Register 0 is A
    // and register 4 the program counter, so the run below starts at 0x1002 and stops at the 00
    // byte one further on.
    ASSERT_EQ(session->UpdateRegister(), S_OK);
    EXPECT_EQ(image[0x100], 0x5A); // A leads the register block
    EXPECT_EQ(session->PcWord(), 0x1002u);
    EXPECT_EQ(RunToBreak().pcWord, 0x1003u);
}

TEST_F(RunControlOnSimTest, EveryBreakCauseReachesTheMainWindow) {
    // Six one-byte instructions fill 0x1000 to 0x1005, with a comparator address at 0x1004 among
    // them. The jump at 0x1006 goes to 0x8000, past the flash, which spans linear 0x1000 to
    // 0x4FFF.
    Code(0x1000, {kNop, kNop, kNop, kNop, kNop, kNop, 0x4C, 0x00, 0x80});
    struct Case {
        BYTE comparator;
        int cause;
        const char* text; // null: the program-counter payload
        DWORD pc;
    };
    for (const Case& c : std::vector<Case>{
             {0, 0xE0, "Break by hardware breakpoint 0", 0x1004},
             {3, 0xE3, "Break by hardware breakpoint 3", 0x1004},
             {4, 0xE5, nullptr, 0x1004},
             // No comparator: the jump leaves the 16K of code flash.
             {0xFF, 0xF3, "Break by accessing to reserved region!!!", 0x8000},
         }) {
        ASSERT_EQ(session->Reset(true), S_OK);
        if (c.comparator != 0xFF) {
            ASSERT_EQ(session->SetAddressHWBreakPoint(c.comparator, 0x1004), S_OK);
        }
        // The word carries only this case's bit, 0x08 for comparator 3 and 0x10 for comparator 4,
        // and 0 for the last case. Comparators given 0x1004 in earlier rows therefore cannot stop
        // the run before its jump.
        ASSERT_EQ(session->EnableHWBreakPoint(c.comparator != 0xFF ? WORD(1u << c.comparator) : 0), S_OK);
        const sIceBreakRecord record = RunToBreak();
        EXPECT_EQ(record.cause, c.cause) << int(c.comparator);
        EXPECT_EQ(session->PcWord(), c.pc) << int(c.comparator);
        if (c.text != nullptr) {
            EXPECT_STREQ(record.text, c.text);
        } else {
            EXPECT_EQ(record.flags, sIceBreakRecord::kProgramCounter);
            EXPECT_EQ(record.pcWord, c.pc);
        }
    }
}

// The box's trace snapshot and the downloaded image make the instruction history.
TEST_F(RunControlOnSimTest, TheHistoryShowsWhatTheTargetRan) {
    struct DisAsm : I_DisAsm {
        HRESULT Disassemble(const uint8_t* bytes, int32_t, char* text, int32_t size) override {
            std::snprintf(text, static_cast<size_t>(size), "%s", bytes[0] == 0x4C ? "JMP" : "OTHER");
            return 0;
        }
        HRESULT InstructionLength(uint8_t opcode, int32_t* length) override {
            *length = opcode == 0x4C ? 3 : 1;
            return 0;
        }
    } disassembler;
    // The jump at 0x1001 leads to 0x1005, so the instruction at 0x1004 is skipped. It must be
    // missing from the history, which shows that the rows come from the trace and not from walking
    // through the image.
    const std::vector<BYTE> program{kNop, 0x4C, 0x05, 0x10, kNop, kNop, 0x00};
    Code(0x1000, program);
    ASSERT_EQ(session->Reset(true), S_OK);
    // Emptied between reset and run, so that the snapshot begins with this run's first
    // instruction.
    session->Ice()->ClearTBuf();
    EXPECT_EQ(RunToBreak().pcWord, 0x1006u);
    const std::string trace = testsupport::ReadAll(simulation.Path() / "state/ICE/trace.bin");
    C_TraceHistory history;
    history.SetDisAsm(&disassembler);
    history.SetInternalImage(program);
    int length = 0;
    ASSERT_EQ(history.FillHistoryByInstruction(
                  &length, std::span(reinterpret_cast<const BYTE*>(trace.data()), trace.size())),
              S_OK);
    EXPECT_EQ(std::string(history.Text()), "PC      Code     Instruction          Cycle\r\n"
                                           "00:1000 EA       OTHER                1    \r\n"
                                           "00:1001 4C0510   JMP                  3    \r\n"
                                           "00:1005 EA       OTHER                1    \r\n"
                                           "00:1006 00       OTHER                1    \r\n");
}

} // namespace
