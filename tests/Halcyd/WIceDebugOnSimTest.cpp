// The driver object as a debugger drives it, against the simulated emulator box: run control to
// breaks with the program counter, memory in both address forms with the ends of each space, the
// host's memory image updated by table, breakpoints of both sorts with the comparator table saved
// and loaded, and the trace history over the box's trace.
#include "HostTableList.h"
#include "IceFixture.h"

#include "Platform/MessageTarget.h"
#include "Platform/PrivateProfile.h"
#include "Session/sIceBreakRecord.h"
#include "Sim/CommandLog.h"
#include "Sim/SimScsiBus.h"
#include "WIce/C_WIce.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

using icetest::kNop;
// Drives the driver object through its interfaces the way a debugger does and checks the outcome
// against the simulated box. Describe builds a new box and an opened driver; a test that needs the
// host's memory image maps one afterwards, because a new driver starts without it. Calls go
// through the driver to its session and on to the box, whose state files and command log serve as
// the independent witness. Addresses come in two forms, a linear one and a bank with an offset,
// and code flash begins at linear 0x1000. Runs and threaded steps end with a posted notice
// followed by the done event.
constexpr int kImageSize = 0x4400010;
// The high half of these numbers picks the table. A test below puts 0x1234 into the low half of
// the program table's number and gets the same table.
constexpr DWORD kRamTable = 0x10000000;
constexpr DWORD kProgramTable = 0x10010000;
constexpr DWORD kExternalTable = 0x10020000;
constexpr DWORD kAllMemoryTable = 0x10030000;

constexpr const char* kDebugBox = R"([ICE]
Kind=icebox
Vendor=veltRane
Product=DIR-AZO V1.1 /B5
Firmware=01.02.03.04
Pdid=0x2101
ChipId=0x2101
ApromSize=256K
CfgStartAddress=0x200000
CfgSize=512
Flash3Id=EF 40 18 00
Flash3Size=1M
MaxTransfer=64K
)";

using HostList = icetest::HostTableList;

class WIceDebugOnSimTest : public icetest::IceFixture {
protected:
    void SetUp() override {
        IceFixture::SetUp();
        WriteModuleFile("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=IceFw.bin\r\nUpgradeFWFlag=2\r\n");
        WriteModuleFile("ChipProperty.cfg", "[K210L]\nICE_ID=2101\n");
        // The chip's code size: 0x40000 bytes of program after the code-flash base.
        WriteModuleFile("ChipHw.ini", "[K210L]\nItem6=0x41000\n");
        WriteModuleFile("IceFw.bin", std::string(0x400, '\x11'));
        // Put in place before Describe, which hands this folder to the driver and opens the box.
        std::filesystem::copy_file(FLASHPRESS_VANTRY_STANDIN, module.Path() / "Vantry.so");
        Describe("");
    }
    void TearDown() override {
        ice.reset();
        IceFixture::TearDown();
    }
    // A fresh box with extra description lines (faults), opened.
    void Describe(const std::string& extra) {
        // The driver was given a plain pointer to the bus, so it goes before the bus is replaced.
        ice.reset();
        simulation = std::make_unique<testsupport::TempDir>();
        simulation->Write("boxes.ini", std::string(kDebugBox) + extra);
        simBus = std::make_unique<sim::SimScsiBus>(simulation->Path().string());
        ice = std::make_unique<C_WIce>();
        ice->SetModuleFolder(folder);
        ice->SetScsiBus(simBus.get());
        ice->SetMainWnd(&window);
        ASSERT_EQ(ice->SetChipProp("K210L"), 1);
        ASSERT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
        // 0x41000 from ChipHw.ini less the 0x1000 below code flash. The boundary tests rest on
        // this size, so a wrong one is reported here first.
        ASSERT_EQ(ice->ProgramSize(), 0x40000u);
    }
    void Map(HostList& host) { ice->SetMapping(host.List(), host.Image(), host.ImageSize()); }
    // The second interface of the same object, so both share one state. The pointer is fetched at
    // each use because Describe replaces the object.
    I_WIce2* Second() { return ice.get(); }
    // Program bytes at a linear address of the common window.
    void Code(DWORD linear, std::vector<BYTE> bytes) {
        int32_t count = static_cast<int32_t>(bytes.size());
        // With bank 0, an offset below 0x8000 is the linear address itself, which is why the
        // programs sit in that window. The count is checked as well, since a block cut off at the
        // end of a space still returns S_OK.
        ASSERT_EQ(ice->MemoryBlockWrite(0, static_cast<int32_t>(linear), &count, bytes.data()), S_OK);
        ASSERT_EQ(count, static_cast<int32_t>(bytes.size()));
    }
    std::string State(const char* name) const {
        return testsupport::ReadAll(simulation->Path() / "state/ICE" / name);
    }
    // A memory of the box as it holds it: its state file, or blank (0xFF) while nothing was
    // written there, for the box makes the file only on its first write.
    std::string Memory(const char* name, size_t size) const {
        const auto path = simulation->Path() / "state/ICE" / name;
        return std::filesystem::exists(path) ? testsupport::ReadAll(path) : std::string(size, '\xFF');
    }
    // The program counter the simulated chip holds.
    int32_t ChipPc() const {
        const auto value = platform::PrivateProfile((simulation->Path() / "state/ICE/values.ini").string())
                               .Read("Model", "Pc");
        // Taken from the box's own file, as decimal text, so it can contradict what the driver
        // reports; -1 means that no counter has been written.
        return value ? static_cast<int32_t>(std::stol(*value)) : -1;
    }
    // Runs and hands back the one break notice of the run.
    platform::Message RunToBreak() {
        window.Clear();
        EXPECT_EQ(ice->Run(6, 0), S_OK);
        EXPECT_TRUE(window.WaitFor(
            [](const std::vector<platform::Message>& messages) {
                for (const auto& message : messages) {
                    if (message.id == WM_ICE_BREAK) {
                        return true;
                    }
                }
                return false;
            },
            20s));
        // The notice can arrive before the runner has finished. Waiting for the event too lets the
        // caller start the next operation with no run in progress.
        EXPECT_TRUE(ice->Session().DoneEvent().Wait(20s));
        const auto notices = window.MessagesWithId(WM_ICE_BREAK);
        // With no notice at all, an empty message is returned. Its payload does not fit, so Record
        // leaves its result as constructed.
        return notices.empty() ? platform::Message{} : notices.front();
    }
    static sIceBreakRecord Record(const platform::Message& notice) {
        sIceBreakRecord record;
        if (notice.payload.size() == sizeof(record)) {
            std::memcpy(&record, notice.payload.data(), sizeof(record));
        }
        return record;
    }
    int32_t Pc() {
        int32_t bank = -1;
        int32_t offset = -1;
        EXPECT_EQ(ice->GetPC(&bank, &offset), S_OK);
        // The bank is the counter's 64K page here: page 0x40 with offset 2 gives 0x400002. This is
        // not the 32K bank form of the memory and breakpoint calls. If GetPC wrote nothing, the
        // result would be -1.
        return bank << 16 | offset;
    }
    // The comparator entries the box was sent (index, linear address), in order.
    std::vector<std::pair<int, DWORD>> SentComparators() const {
        std::vector<std::pair<int, DWORD>> sent;
        for (const auto& command : sim::CommandLog::Read(simulation->Path().string())) {
            // C4 sets a comparator: byte 2 is its index and bytes 3 to 6 the address, high byte
            // first, so 00 40 80 00 is 0x408000. Commands answered with an injected fault are left
            // out.
            if (command.block.size() >= 7 && command.block[1] == 0xC4 && command.fault.empty()) {
                sent.emplace_back(command.block[2], DWORD{command.block[3]} << 24 |
                                                        DWORD{command.block[4]} << 16 |
                                                        DWORD{command.block[5]} << 8 | command.block[6]);
            }
        }
        return sent;
    }

    std::unique_ptr<testsupport::TempDir> simulation;
    std::unique_ptr<sim::SimScsiBus> simBus;
    platform::MessageRecorder window;
    std::unique_ptr<C_WIce> ice;
};

TEST_F(WIceDebugOnSimTest, RunsToASoftwareBreakStepsStopsAndRestarts) {
    HostList host(kImageSize);
    Map(host);
    // Eight one-byte instructions at 0x1000 to 0x1007 and a jump back to the start at 0x1008.
    // Without a breakpoint the program runs until it is stopped.
    Code(0x1000, {kNop, kNop, kNop, kNop, kNop, kNop, kNop, kNop, 0x4C, 0x00, 0x10});
    uint8_t saved = 0;
    int32_t software = 0;
    // A software breakpoint swaps the instruction for a 00 byte and hands the old byte back in
    // `saved`. Flash offset 5 is linear 0x1005.
    ASSERT_EQ(Second()->SetBreakPoint(0, 0x1005, &saved, &software, 0), S_OK);
    EXPECT_EQ(software, 1);
    EXPECT_EQ(saved, kNop);
    EXPECT_EQ(State("aprom.bin")[5], '\0');

    ASSERT_EQ(ice->Restart(), S_OK);
    EXPECT_EQ(Pc(), 0x1000);
    // The first restart register took the restart value.
    EXPECT_EQ(static_cast<BYTE>(State("sfr.bin")[0x92]), 0xFF);
    const platform::Message notice = RunToBreak();
    EXPECT_EQ(notice.wParam, 1u);
    const sIceBreakRecord record = Record(notice);
    EXPECT_EQ(record.cause, 0xE4);
    EXPECT_EQ(record.flags, sIceBreakRecord::kProgramCounter);
    EXPECT_EQ(record.pcWord, 0x1005u);
    EXPECT_EQ(Pc(), 0x1005);
    int32_t info = 0;
    EXPECT_EQ(Second()->GetBreakInfo(&info), S_OK);
    EXPECT_EQ(info, 0xE4);

    // Needs the byte that SetBreakPoint handed out, which goes back into flash. Only then can the
    // step below execute the instruction at 0x1005 and arrive at 0x1006.
    ASSERT_EQ(Second()->DelBreakPoint(0, 0x1005, &saved, &software, 0), S_OK);
    uint8_t byte = 0;
    EXPECT_EQ(ice->MemoryRead(0, 0x1005, &byte), S_OK);
    EXPECT_EQ(byte, kNop);
    ASSERT_EQ(ice->StepInto(), S_OK);
    EXPECT_EQ(Pc(), 0x1006);
    ASSERT_EQ(ice->SetPC(0x1002, 0x1002), S_OK);
    EXPECT_EQ(Pc(), 0x1002);
    ASSERT_EQ(ice->StepInto(), S_OK);
    EXPECT_EQ(Pc(), 0x1003);
    // The stepping run reports its step through the runner.
    window.Clear();
    // Unlike StepInto, this returns before the step is done; the result comes as a notice with
    // cause 0xF0 and through the done event.
    ASSERT_EQ(Second()->StepIntoT(), S_OK);
    ASSERT_TRUE(ice->Session().DoneEvent().Wait(20s));
    const auto steps = window.MessagesWithId(WM_ICE_BREAK);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(Record(steps[0]).cause, 0xF0);
    EXPECT_EQ(Pc(), 0x1004);

    // The loop runs until it is stopped.
    ASSERT_EQ(ice->Run(6, 0), S_OK);
    // A second run is refused while the first is still going, and the first is left alone: Stop
    // below still succeeds.
    EXPECT_EQ(ice->Run(6, 0), E_FAIL);
    ASSERT_EQ(ice->Stop(), S_OK);
    // Where the loop is caught depends on timing, so only its bounds are checked: 0x100A is the
    // last byte of the jump.
    EXPECT_GE(Pc(), 0x1000);
    EXPECT_LE(Pc(), 0x100A);
    ASSERT_EQ(ice->Reset(), S_OK);
    ASSERT_EQ(ice->Terminate(), S_OK);
    EXPECT_EQ(Pc(), 0x1000);
    // The restart brought the target's RAM into the image.
    EXPECT_EQ(std::memcmp(host.Image(), Memory("ram.bin", 0xF00).data(), 0xF00), 0);
}

TEST_F(WIceDebugOnSimTest, ARunFollowsAStepAsSoonAsItsBreakIsPosted) {
    Code(0x1000, {kNop, kNop, kNop, kNop, kNop, kNop, kNop, kNop, 0x4C, 0x00, 0x10});
    ASSERT_EQ(ice->Restart(), S_OK);
    const auto posted = [](const std::vector<platform::Message>& messages) {
        for (const auto& message : messages) {
            if (message.id == WM_ICE_BREAK) {
                return true;
            }
        }
        return false;
    };
    // Whether the step's runner is still winding up when Run is called depends on thread timing,
    // so the sequence is repeated many times.
    for (int i = 0; i < 200; ++i) {
        window.Clear();
        ASSERT_EQ(Second()->StepIntoT(), S_OK) << i;
        // Waits for the message alone. Waiting for the done event, as RunToBreak does, would
        // remove the very overlap this test is about.
        ASSERT_TRUE(window.WaitFor(posted, 20s)) << i;
        ASSERT_EQ(ice->Run(6, 0), S_OK) << i;
        ASSERT_EQ(ice->Stop(), S_OK) << i;
    }
}

TEST_F(WIceDebugOnSimTest, AStepWithAnUnknownCauseStillReadsTheRegisters) {
    HostList host(kImageSize);
    Describe("StatusScript=07\n");
    // Mapped after Describe, since that call made a new driver which knows nothing of an earlier
    // mapping.
    Map(host);
    // The counter starts at 0, so a nonzero value at the end can only have come from the register
    // upload.
    ASSERT_EQ(ice->Session().PcWord(), 0u);
    ASSERT_EQ(Second()->StepIntoT(), S_OK);
    ASSERT_TRUE(ice->Session().DoneEvent().Wait(20s));
    const auto notices = window.MessagesWithId(WM_ICE_BREAK);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].wParam, 1u);
    // A cause the session does not know still posts a notice, with no record attached.
    EXPECT_TRUE(notices[0].payload.empty());
    // The register upload told the program counter word.
    EXPECT_NE(ice->Session().PcWord(), 0u);
}

// Whatever moved the chip since the last register upload, GetPC gives the chip's own counter,
// with the host's memory image and without one; never the one an earlier upload told.
TEST_F(WIceDebugOnSimTest, GetPcGivesTheChipsCounterAfterResetsStepsAndRuns) {
    struct Case {
        const char* name;
        bool image;
        std::function<void()> act;
        int32_t pc;
    };
    // The lambdas reach the driver through the fixture, so they work on the object Describe made
    // for the current case. An assertion failing inside one leaves only that lambda.
    const auto steps = [this](int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(ice->StepInto(), S_OK);
        }
    };
    const auto reset = [&](int n) {
        steps(n);
        ASSERT_EQ(ice->Reset(), S_OK);
    };
    const auto stepFrom = [&](uint16_t pc) {
        ASSERT_EQ(ice->SetPC(pc, pc), S_OK);
        steps(1);
    };
    // The expected counters follow from one-byte instructions: resets and restarts give 0x1000,
    // one step from 0x1002 gives 0x1003, and four steps plus a threaded one give 0x1005.
    const Case cases[] = {
        {"reset after steps, with an image", true, [&] { reset(3); }, 0x1000},
        {"reset after steps, without an image", false, [&] { reset(3); }, 0x1000},
        {"restart after steps, without an image", false,
         [&] {
             steps(2);
             ASSERT_EQ(ice->Restart(), S_OK);
         },
         0x1000},
        {"step after SetPC, without an image", false, [&] { stepFrom(0x1002); }, 0x1003},
        {"step after SetPC, with an image", true, [&] { stepFrom(0x1002); }, 0x1003},
        {"stepping run, without an image", false,
         [&] {
             steps(4);
             ASSERT_EQ(Second()->StepIntoT(), S_OK);
             ASSERT_TRUE(ice->Session().DoneEvent().Wait(20s));
         },
         0x1005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new box per case, so that no counter or memory is carried over from the case before.
        Describe("");
        HostList host(kImageSize);
        if (c.image) {
            Map(host);
        }
        Code(0x1000, {kNop, kNop, kNop, kNop, kNop, kNop, kNop, kNop, 0x4C, 0x00, 0x10});
        ASSERT_EQ(ice->Restart(), S_OK);
        c.act();
        // The box's own value is checked first. If only the next line fails, the chip moved as
        // intended and GetPC told something stale.
        EXPECT_EQ(ChipPc(), c.pc);
        EXPECT_EQ(Pc(), c.pc);
        // Released while `host` still exists, because the mapping gave the driver pointers into
        // it.
        ice.reset();
    }
}

TEST_F(WIceDebugOnSimTest, StepAndSetPcFailWithoutABox) {
    // The object outlives the connection, and each call below has to fail cleanly with E_FAIL
    // rather than act on a closed box.
    ice->CloseIce();
    int32_t bank = 0;
    int32_t offset = 0;
    EXPECT_EQ(ice->GetPC(&bank, &offset), E_FAIL);
    EXPECT_EQ(ice->StepInto(), E_FAIL);
    EXPECT_EQ(ice->SetPC(0x1000, 0x1000), E_FAIL);
    EXPECT_EQ(ice->Reset(), E_FAIL);
    EXPECT_EQ(ice->Restart(), E_FAIL);
}

TEST_F(WIceDebugOnSimTest, MemorySlotsTakeBothAddressFormsAndStopAtTheEndOfEachSpace) {
    // bank 3, offset 0x8010 is linear 0x18010, code flash 0x17010; bank 3, offset 0x0010 is RAM 0x10.
    const uint8_t value = 0x5A;
    // An offset from 0x8000 up selects a 32K bank: 3 * 0x8000 + 0x10 is 0x18010, and less 0x1000
    // that is flash 0x17010. Below 0x8000 the bank does not count, so the next write lands in RAM
    // at 0x10.
    ASSERT_EQ(ice->MemoryWrite(3, 0x8010, &value), S_OK);
    ASSERT_EQ(Second()->MemoryWrite(3, 0x0010, &value, 0), S_OK);
    EXPECT_EQ(static_cast<uint8_t>(State("aprom.bin")[0x17010]), value);
    EXPECT_EQ(static_cast<uint8_t>(State("ram.bin")[0x10]), value);
    uint8_t byte = 0;
    EXPECT_EQ(Second()->MemoryRead(3, 0x8010, &byte, 0), S_OK);
    EXPECT_EQ(byte, value);
    byte = 0;
    EXPECT_EQ(ice->MemoryRead(0, 0x0010, &byte), S_OK);
    EXPECT_EQ(byte, value);

    // Blocks: written across a page boundary and read back through the other interface.
    std::vector<uint8_t> data(0x300);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    int32_t count = static_cast<int32_t>(data.size());
    // The range 0x2100 to 0x23FF covers three 256-byte pages. `count` goes in as the wanted length
    // and comes out as the length done, which the read below uses in turn.
    ASSERT_EQ(ice->MemoryBlockWrite(0, 0x2100, &count, data.data()), S_OK);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(Second()->MemoryBlockRead(0, 0x2100, &count, back.data(), 0), S_OK);
    EXPECT_EQ(back, data);
    count = 5;
    // The pattern repeats and is cut at the count: five bytes of "AB" give ABABA. The sixth byte
    // is still 0xFF, so the fill did not run on.
    ASSERT_EQ(Second()->MemoryBlockFill(0, 0x3000, &count, "AB", 0), S_OK);
    EXPECT_EQ(State("aprom.bin").substr(0x2000, 6), std::string("ABABA\xFF", 6));

    struct Case {
        const char* what;
        int32_t bank, offset, count;
        bool write;
        HRESULT result;
        // Blocks are shortened, not refused, when they cross the end of a space. Bank 7, offset
        // 0xFFFC is linear 0x3FFFC, which leaves 4 of the 16 bytes before 0x40000; from 0x40000 on
        // the result is S_OK with a count of 0.
        int32_t countAfter;
    };
    // The program ends at linear 0x40000: bank 7, offset 0xFFFF is its last byte.
    for (const Case& c : std::vector<Case>{
             {"4 bytes before the program end", 7, 0xFFFC, 16, false, S_OK, 4},
             {"written up to the program end", 7, 0xFFFC, 16, true, S_OK, 4},
             {"at the program end", 8, 0x8000, 16, false, S_OK, 0},
             {"written at the program end", 8, 0x8000, 16, true, S_OK, 0},
             {"below the data space, beyond the program", 0x7F, 0xFFFF, 1, false, S_OK, 0},
             {"data space without an image", 0x80, 0x8000, 16, false, E_FAIL, 16},
             {"a data-space write", 0x80, 0x8000, 16, true, E_FAIL, 0},
             {"a negative count", 0, 0x2000, -1, false, E_FAIL, -1},
             {"nothing", 0, 0x2000, 0, false, S_OK, 0},
         }) {
        // The filler is also the data for the write rows, and 0xEE is looked for in the last flash
        // byte after the loop.
        std::vector<uint8_t> buffer(16, 0xEE);
        int32_t n = c.count;
        const HRESULT result = c.write ? ice->MemoryBlockWrite(c.bank, c.offset, &n, buffer.data())
                                       : ice->MemoryBlockRead(c.bank, c.offset, &n, buffer.data());
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(n, c.countAfter) << c.what;
    }
    // Linear 0x3FFFF is the last code-flash byte, 0x3EFFF.
    EXPECT_EQ(static_cast<uint8_t>(State("aprom.bin")[0x3EFFF]), 0xEE);
    // The single-byte calls have no count with which to say that nothing was moved, so they fail
    // where a block call returns S_OK and 0.
    EXPECT_EQ(ice->MemoryRead(8, 0x8000, &byte), E_FAIL);
    EXPECT_EQ(ice->MemoryWrite(8, 0x8000, &value), E_FAIL);
    EXPECT_EQ(ice->MemoryBlockRead(0, 0x2000, nullptr, back.data()), E_FAIL);
    EXPECT_EQ(ice->MemoryBlockRead(0, 0x2000, &count, nullptr), E_FAIL);
    count = 4;
    // An empty pattern has nothing to repeat, so it is refused like a null one.
    EXPECT_EQ(ice->MemoryBlockFill(0, 0x3000, &count, ""), E_FAIL);
    EXPECT_EQ(ice->MemoryBlockFill(0, 0x3000, &count, nullptr), E_FAIL);
    EXPECT_EQ(ice->Run(7, 0), E_FAIL);
}

TEST_F(WIceDebugOnSimTest, DataSpaceReadsComeFromTheImageAndStayInsideIt) {
    // An image that ends 0x100 bytes into the external program.
    HostList host(0x400100);
    // Data-space reads are served from the mapped image at the linear address. Bank 0x80, offset
    // 0x8000 is 0x400000, so 0x100 bytes of the external program are available.
    Map(host);
    for (int i = 0; i < 0x100; ++i) {
        // Gives each of the 0x100 bytes a different value, so a read from the wrong offset shows.
        host.Image()[0x400000 + i] = static_cast<uint8_t>(0xC0 ^ i);
    }
    uint8_t byte = 0;
    EXPECT_EQ(ice->MemoryRead(0x80, 0x80FF, &byte), S_OK);
    EXPECT_EQ(byte, 0xC0 ^ 0xFF);
    EXPECT_EQ(ice->MemoryRead(0x80, 0x8100, &byte), E_FAIL);
    std::vector<uint8_t> buffer(0x40);
    int32_t count = 0x40;
    // Asks for 0x40 bytes from 0x4000F0, of which 0x10 are left before the image ends.
    EXPECT_EQ(ice->MemoryBlockRead(0x80, 0x80F0, &count, buffer.data()), S_OK);
    EXPECT_EQ(count, 0x10);
    EXPECT_EQ(buffer[0], 0xC0 ^ 0xF0);
    // Set again, because the call before shortened it to 0x10.
    count = 0x40;
    EXPECT_EQ(ice->MemoryBlockRead(0x80, 0x8100, &count, buffer.data()), S_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(WIceDebugOnSimTest, MemUpdateFillsTheImageByTable) {
    HostList host(kImageSize);
    Map(host);
    // Marks RAM sparsely with the low byte of address + 1. Later checks use two of the marks: 0x11
    // holds 0x12, and 0x110 holds 0x11.
    for (int i = 0; i < 0x200; i += 0x11) {
        const uint8_t value = static_cast<uint8_t>(i + 1);
        ASSERT_EQ(ice->MemoryWrite(0, i, &value), S_OK);
    }
    const uint8_t bank = 0x33;
    ASSERT_EQ(ice->MemoryWrite(0, 0xF8C, &bank), S_OK);
    Code(0x10A0, {1, 2, 3, 4});
    uint8_t* image = host.Image();

    ASSERT_EQ(ice->MemUpdate(0, 0, 0xF00, kRamTable), S_OK);
    EXPECT_EQ(std::memcmp(image, Memory("ram.bin", 0xF00).data(), 0xF00), 0);
    EXPECT_EQ(image[0xF8C], bank); // the registers came along
    // The low half of the table number, 0x1234 here, has no influence on the choice.
    ASSERT_EQ(Second()->MemUpdate(0, 0x10A0, 4, kProgramTable | 0x1234, 0), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(image + 0x10A0, image + 0x10A4), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Wiped before each of the next two updates, so that a register value left by the update
    // before cannot pass for a new one.
    std::memset(image + 0xF00, 0, 0x100);
    // Covers 0xF20 to 0xFDF, which includes the register at 0xF8C.
    ASSERT_EQ(ice->MemUpdate(0, 0xF20, 0xC0, kAllMemoryTable), S_OK);
    EXPECT_EQ(image[0xF8C], bank);
    std::memset(image + 0xF00, 0, 0x100);
    ASSERT_EQ(ice->MemUpdate(0, 0xF8C, 1, 0x20010000), S_OK);
    EXPECT_EQ(image[0xF8C], bank);
    image[0x400000] = 0x77;
    // Succeeds without touching the image: 0x77 stays where it was put. Data-space reads take
    // their bytes from this same image.
    EXPECT_EQ(ice->MemUpdate(128, 0x8000, 16, kExternalTable), S_OK);
    EXPECT_EQ(image[0x400000], 0x77);
    ASSERT_EQ(ice->MemUpdate(0, 0, 0, 0x20000000), S_OK);
    // The counter lies low byte first in the register block, close to the end of the image. This
    // is why kImageSize reaches to 0x4400010.
    EXPECT_EQ(image[0x4400004] | image[0x4400005] << 8, 0x1000); // the PC of the register block

    // A read never leaves the entry: "RAM2" holds 0x20 bytes from 0x100.
    image[0x120] = 0xAB;
    // The entry ends before 0x120, so of the 0x40 bytes asked for only 0x110 to 0x11F are copied,
    // and the marker behind them survives.
    ASSERT_EQ(ice->MemUpdate(1, 0x110, 0x40, kRamTable), S_OK);
    EXPECT_EQ(image[0x110], 0x11);
    EXPECT_EQ(image[0x120], 0xAB);

    struct Case {
        const char* what;
        int32_t page, address, length;
        uint32_t table;
    };
    for (const Case& c : std::vector<Case>{
             {"no entry there", 5, 0, 4, kRamTable},
             {"an unknown table", 0, 0, 4, 0x30000000},
             {"a register table the list lacks", 0, 0xF20, 1, 0x20020000},
             {"a negative length", 0, 0, -1, kRamTable},
         }) {
        EXPECT_EQ(ice->MemUpdate(c.page, c.address, c.length, c.table), E_FAIL) << c.what;
    }
    // Suppressed, nothing moves.
    image[0x11] = 0;
    // With this flag set, updates return S_OK before their arguments matter: even the unknown
    // table below is accepted. The box holds 0x12 at 0x11, so the 0 left in the image proves that
    // nothing was copied.
    ASSERT_EQ(ice->SetIceFlag(0x101), S_OK);
    EXPECT_EQ(ice->MemUpdate(0, 0, 0xF00, kRamTable), S_OK);
    EXPECT_EQ(ice->MemUpdate(5, 0, 4, 0x30000000), S_OK);
    EXPECT_EQ(image[0x11], 0);
    ASSERT_EQ(ice->SetIceFlag(0), S_OK);
    image[0x11] = 0;
    // Refreshes RAM without being told a table or range. The mark 0x12 comes back now that the
    // flag is cleared.
    ASSERT_EQ(Second()->InterMemUpdate(), S_OK);
    EXPECT_EQ(image[0x11], 0x12);
}

TEST_F(WIceDebugOnSimTest, TheImageIsNeededForUpdates) {
    // No image was mapped in this test, so there is no place to copy to.
    EXPECT_EQ(ice->MemUpdate(0, 0, 0x10, kRamTable), E_FAIL);
    EXPECT_EQ(Second()->InterMemUpdate(), E_FAIL);
}

TEST_F(WIceDebugOnSimTest, ReadSpecialSpaceReadsACountedRamArray) {
    const uint8_t elements = 3;
    ASSERT_EQ(ice->MemoryWrite(0, 0x40, &elements), S_OK);
    for (int i = 0; i < 6; ++i) {
        const uint8_t value = static_cast<uint8_t>(0xA0 + i);
        ASSERT_EQ(ice->MemoryWrite(0, 0x50 + i, &value), S_OK);
    }
    uint8_t buffer[8] = {};
    int32_t count = 0;
    int32_t length = sizeof(buffer);
    // Reads the element count from the byte at 0x40, then that many elements of 2 bytes from 0x50:
    // 3 * 2 gives 6. The length goes in as the buffer's size and comes out as the bytes copied.
    ASSERT_EQ(ice->ReadSpecialSpace(0x50, 0x40, &count, 2, &length, buffer), S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(buffer[5], 0xA5);
    // Too short for the count: nothing copied, the length tells the count.
    length = 2;
    buffer[0] = 0;
    // Two bytes cannot hold the six needed. The call still returns S_OK, but the length then
    // carries the element count, 3, and not a number of bytes, so a caller has to compare before
    // using the buffer.
    ASSERT_EQ(ice->ReadSpecialSpace(0x50, 0x40, &count, 2, &length, buffer), S_OK);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(buffer[0], 0);
    length = 8;
    // The count's address 0x2000 lies in code flash, outside RAM.
    EXPECT_EQ(ice->ReadSpecialSpace(0x50, 0x2000, &count, 2, &length, buffer), E_FAIL);
}

TEST_F(WIceDebugOnSimTest, HardwareBreakpointsTakeAComparatorEntryOfTheirKind) {
    HostList host(kImageSize);
    Map(host);
    uint8_t saved = 0;
    int32_t software = -1;
    // Four kind-1 entries, then none is left and the table stays as it was.
    for (int32_t i = 0; i < 4; ++i) {
        // The last argument is the kind. Kind 1 takes the first free one of entries 4 to 7, and
        // `software` comes back as 0 because no byte in memory is replaced.
        ASSERT_EQ(Second()->SetBreakPoint(0x80, 0x8010 + i, &saved, &software, 1), S_OK);
        EXPECT_EQ(software, 0);
        EXPECT_EQ(ice->BreakTable().AddressOf(4 + i), DWORD(0x808010 + i));
    }
    // A copy of the bytes, so that the table can be compared after the refused fifth request.
    const auto table = ice->BreakTable().Bytes();
    EXPECT_EQ(Second()->SetBreakPoint(0x80, 0x8020, &saved, &software, 1), E_FAIL);
    EXPECT_EQ(ice->BreakTable().Bytes(), table);
    EXPECT_EQ(Second()->SetBreakPoint(0x80, 0x8020, &saved, &software, 2), E_FAIL);
    // In data space, kind 0 takes a comparator too, entry 8, whereas in program space it replaces
    // the instruction byte.
    ASSERT_EQ(Second()->SetBreakPoint(0x81, 0x8000, &saved, &software, 0), S_OK);
    EXPECT_EQ(ice->BreakTable().AddressOf(8), 0x818000u);
    // The table keeps bank and offset side by side, 0x818000, while the box is sent the linear
    // address: 0x81 * 0x8000 is 0x408000.
    EXPECT_EQ(SentComparators().back(), (std::pair<int, DWORD>{8, 0x408000}));
    EXPECT_TRUE(ice->BreakTable().TestBit(8));

    EXPECT_EQ(Second()->DelBreakPoint(0x80, 0x8030, &saved, &software, 1), E_FAIL);
    EXPECT_EQ(Second()->DelBreakPoint(0x81, 0x8000, &saved, &software, 1), E_FAIL); // another kind
    // Address and kind must both match before an entry is released; both its enable bit and its
    // address are then cleared.
    ASSERT_EQ(Second()->DelBreakPoint(0x81, 0x8000, &saved, &software, 0), S_OK);
    EXPECT_FALSE(ice->BreakTable().TestBit(8));
    EXPECT_EQ(ice->BreakTable().AddressOf(8), 0u);
    // Neither program nor data space.
    EXPECT_EQ(Second()->SetBreakPoint(8, 0x8001, &saved, &software, 1), E_FAIL);
    // RAM address 0x10 is refused, as is the address before it, linear 0x40001, which lies past
    // the program size.
    EXPECT_EQ(Second()->SetBreakPoint(0, 0x10, &saved, &software, 1), E_FAIL);
}

TEST_F(WIceDebugOnSimTest, AHardwareBreakpointTheBoxRefusesLeavesNoEntry) {
    // Spoils the reply to the first C4 command only, so the second request below goes through.
    Describe("Fault1=C4#1 byte 1 0x00\n");
    HostList host(kImageSize);
    Map(host);
    uint8_t saved = 0;
    int32_t software = -1;
    EXPECT_EQ(Second()->SetBreakPoint(0x80, 0x8010, &saved, &software, 1), E_FAIL);
    // Entry 4 had been chosen for the request. When the box refuses it, address and enable bit
    // must both be withdrawn, or the table would claim a breakpoint the box does not have.
    EXPECT_EQ(ice->BreakTable().AddressOf(4), 0u);
    EXPECT_FALSE(ice->BreakTable().TestBit(4));
    // The entry is free for the next one.
    ASSERT_EQ(Second()->SetBreakPoint(0x80, 0x8011, &saved, &software, 1), S_OK);
    EXPECT_EQ(ice->BreakTable().AddressOf(4), 0x808011u);
}

TEST_F(WIceDebugOnSimTest, ComparatorsBreakTheRunInBothSpaces) {
    HostList host(kImageSize);
    Map(host);
    // The jump at 0x1006 makes this a loop with no 00 byte in it. If the comparator did not fire,
    // no break would come and RunToBreak would time out.
    Code(0x1000, {kNop, kNop, kNop, kNop, kNop, kNop, 0x4C, 0x00, 0x10});
    // Comparator 0 on an internal address, through the object's own slot.
    ASSERT_EQ(ice->SetHWBreakPointEx(0, 1, 0, 0x1004, 0, 1), S_OK);
    ASSERT_EQ(ice->Restart(), S_OK);
    platform::Message notice = RunToBreak();
    EXPECT_EQ(notice.wParam, 1u);
    EXPECT_STREQ(Record(notice).text, "Break by hardware breakpoint 0");
    EXPECT_EQ(Pc(), 0x1004);
    // The second argument is the enable, so this switches comparator 0 off again before the
    // external part.
    ASSERT_EQ(ice->SetHWBreakPointEx(0, 0, 0, 0x1004, 0, 1), S_OK);
    EXPECT_EQ(ice->SetHWBreakPointEx(2, 1, 0, 0x1004, 0, 0), E_FAIL);

    // A kind-1 breakpoint in the external program, which the target runs from the SPI flash.
    void* icp = nullptr;
    ASSERT_EQ(ice->QueryInterface(kWIceICPInterface, &icp), S_OK);
    const uint8_t external[] = {kNop, kNop, kNop, 0x00};
    // Flash offset 0 is what the target sees at linear 0x400000. The 00 byte at 0x400003 ends the
    // run even if the comparator misses, but then with a different cause and address than those
    // expected.
    ASSERT_EQ(static_cast<I_WIce_ICP*>(icp)->WriteSPIFlash(external, 0, sizeof(external)), S_OK);
    uint8_t saved = 0;
    int32_t software = -1;
    ASSERT_EQ(Second()->SetBreakPoint(0x80, 0x8002, &saved, &software, 1), S_OK);
    // The box's CPU counts its PC as page byte and 16-bit offset: linear 0x400000 is page 0x40.
    const uint8_t page = 0x40;
    // The page must be written before SetPC, which supplies only the 16-bit offset. Page 0x40 and
    // offset 0 start the target at 0x400000.
    ASSERT_EQ(ice->MemoryWrite(0, 0xF8C, &page), S_OK);
    ASSERT_EQ(ice->SetPC(0, 0), S_OK);
    notice = RunToBreak();
    EXPECT_EQ(Record(notice).cause, 0xE5);
    EXPECT_EQ(Record(notice).pcWord, 0x400002u);
    // The page is part of the reported counter, so the break inside external code is not mistaken
    // for address 2.
    EXPECT_EQ(Pc(), 0x400002);
}

TEST_F(WIceDebugOnSimTest, SoftwareBreakpointsReachTheProgramSize) {
    // The program size is linear 0x40000: bank 8, offset 0x8000, code flash 0x3F000.
    uint8_t saved = 0xEE;
    int32_t software = 0;
    // The limit is inclusive: an address equal to the program size is accepted and the next one
    // refused. Memory blocks, by contrast, already stop at this address.
    ASSERT_EQ(Second()->SetBreakPoint(8, 0x8000, &saved, &software, 0), S_OK);
    EXPECT_EQ(software, 1);
    EXPECT_EQ(State("aprom.bin")[0x3F000], '\0');
    ASSERT_EQ(Second()->DelBreakPoint(8, 0x8000, &saved, &software, 0), S_OK);
    // `saved` was overwritten with the old byte when the breakpoint was set, and flash must hold
    // that byte again.
    EXPECT_EQ(static_cast<uint8_t>(State("aprom.bin")[0x3F000]), saved);
    EXPECT_EQ(Second()->SetBreakPoint(8, 0x8001, &saved, &software, 0), E_FAIL);
}

TEST_F(WIceDebugOnSimTest, TheBreakpointTableSavesAndLoadsAsItsBytes) {
    HostList host(kImageSize);
    Map(host);
    // A reference to the driver's own table, so the checks after each load see what the driver
    // itself works with.
    C_HWBreakTable& table = ice->BreakTable();
    ASSERT_EQ(ice->SetHWBreakPointEx(1, 1, 2, 0x9234, 0, 0), S_OK);
    ASSERT_EQ(table.SetCountEntry(3, true, 0x1100, 4), 1);
    ASSERT_EQ(table.SetCondition(2, 3, true), 1);
    uint8_t saved = 0;
    int32_t software = 0;
    // Takes entry 4, as opposed to those set by index above. After the load further down entry 4
    // is empty: a breakpoint placed this way does not come back with the file.
    ASSERT_EQ(Second()->SetBreakPoint(0x80, 0x8010, &saved, &software, 1), S_OK);
    const std::string path = (module.Path() / "breaks.cfg").string();
    ASSERT_EQ(Second()->SaveBreakConfig(path.c_str()), S_OK);
    const auto savedBytes = table.Bytes();
    EXPECT_EQ(testsupport::ReadAll(path), std::string(savedBytes.begin(), savedBytes.end()));

    // Blanked first, so that the values found after loading must come from the file.
    table.Reset();
    ASSERT_EQ(Second()->LoadBreakConfig(path.c_str()), S_OK);
    bool enable = false;
    DWORD address = 0;
    BYTE count = 0;
    EXPECT_EQ(table.GetCountEntry(3, &enable, &address, &count), 1);
    EXPECT_TRUE(enable);
    EXPECT_EQ(address, 0x1100u);
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(table.TestBit(17));
    EXPECT_TRUE(table.TestBit(1));
    EXPECT_FALSE(table.TestBit(4));
    EXPECT_EQ(table.AddressOf(4), 0u);
    // The box got the loaded table: entry 1 at its linear address, entry 3, then the enable word.
    const auto sent = SentComparators();
    // A load sends comparators 0 to 3 in order, four commands. Counted from the end, entry 1 is
    // therefore the third last, with bank 2, offset 0x9234 as 0x11234.
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[sent.size() - 3], (std::pair<int, DWORD>{1, 0x11234}));
    EXPECT_EQ(sent.back(), (std::pair<int, DWORD>{3, 0x1100}));

    // A short file is read over the start of the table, the rest stays; the box gets the table.
    const std::string shortFile = module.Write("short.cfg", std::string(10, '\x01'));
    auto expected = table.Bytes();
    // Only the ten bytes the file holds are replaced in the expected table; the others keep the
    // values of the load before.
    std::fill_n(expected.begin(), 10, BYTE{0x01});
    size_t sentBefore = SentComparators().size();
    ASSERT_EQ(Second()->LoadBreakConfig(shortFile.c_str()), S_OK);
    EXPECT_EQ(table.Bytes(), expected);
    EXPECT_EQ(SentComparators().size(), sentBefore + 4);
    // No path, an empty one or one that cannot be opened resets the table, and the box gets it.
    const C_HWBreakTable reset;
    for (const char* none :
         {static_cast<const char*>(nullptr), "", "/nonexistent/breaks.cfg", module.Path().c_str()}) {
        // The full file is loaded again before each unusable path. Otherwise the table would
        // already be blank from the previous round and the reset could not be seen.
        ASSERT_EQ(Second()->LoadBreakConfig(path.c_str()), S_OK);
        ASSERT_TRUE(table.TestBit(1));
        sentBefore = SentComparators().size();
        // The message picks a word for the null path, because streaming a null character pointer
        // is undefined.
        EXPECT_EQ(Second()->LoadBreakConfig(none), S_OK) << (none ? none : "null");
        EXPECT_EQ(table.Bytes(), reset.Bytes()) << (none ? none : "null");
        EXPECT_EQ(SentComparators().size(), sentBefore + 4) << (none ? none : "null");
    }

    // Saving has no fallback: paths that merely reset the table on loading make it fail here. The
    // file written earlier must keep its contents.
    for (const char* bad : {static_cast<const char*>(nullptr), "", "/nonexistent/breaks.cfg"}) {
        EXPECT_EQ(Second()->SaveBreakConfig(bad), E_FAIL);
    }
    EXPECT_EQ(testsupport::ReadAll(path), std::string(savedBytes.begin(), savedBytes.end()));
}

// The table's file is written as every file of the program: through a temporary beside it, and
// never through a link another user planted in a shared sticky folder (its target stays as it
// was); a FIFO in the file's place is not waited on when the table is loaded.
TEST_F(WIceDebugOnSimTest, TheBreakpointFileNeverGoesThroughAStrangersLink) {
    // Gives the table an enabled entry, so that the reset caused by the FIFO can be observed.
    ASSERT_EQ(ice->SetHWBreakPointEx(1, 1, 2, 0x9234, 0, 0), S_OK);
    const std::string fifo = (module.Path() / "breaks.fifo").string();
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the test
    // here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Second()->LoadBreakConfig(fifo.c_str()), S_OK);
    EXPECT_FALSE(ice->BreakTable().TestBit(1)) << "a file that cannot be read resets the table";

    // The FIFO part has already been checked at this point. Only the link part depends on lchown
    // to a foreign user, which needs root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can make links that other users own";
    }
    const std::filesystem::path shared = module.Path() / "shared";
    std::filesystem::create_directory(shared);
    // Set explicitly, since the mode of a newly created directory is subject to the umask. 01777
    // makes it writable by everyone, with the sticky bit.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string victim = module.Write("victim.cfg", "theirs");
    const std::string link = (shared / "breaks.cfg").string();
    std::filesystem::create_symlink(victim, link);
    // lchown changes the link itself and not the file it points to, so the link belongs to another
    // user than the one running the test.
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    EXPECT_EQ(Second()->SaveBreakConfig(link.c_str()), E_FAIL);
    EXPECT_EQ(testsupport::ReadAll(victim), "theirs");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // The link is the one entry allowed in the folder; a temporary left by the failed save would
    // make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 1) << "no temporary left";
}

TEST_F(WIceDebugOnSimTest, TheHistoryShowsWhatTheTargetRanAndAnnouncesItsCycles) {
    struct DisAsm : I_DisAsm {
        HRESULT Disassemble(const uint8_t* bytes, int32_t, char* text, int32_t size) override {
            // Tells apart only what this program needs: 4C is three bytes long, and any other
            // opcode counts as one byte.
            std::snprintf(text, static_cast<size_t>(size), "%s", bytes[0] == 0x4C ? "JMP" : "NOP");
            return 0;
        }
        HRESULT InstructionLength(uint8_t opcode, int32_t* length) override {
            *length = opcode == 0x4C ? 3 : 1;
            return 0;
        }
    } disassembler;
    HostList host(kImageSize);
    Map(host);
    // The jump at 0x1001 skips the instruction at 0x1004, so that address must not appear in the
    // listing.
    const std::vector<BYTE> program{kNop, 0x4C, 0x05, 0x10, kNop, kNop, 0x00};
    Code(0x1000, program);
    ASSERT_EQ(ice->Restart(), S_OK);
    // Emptied after the restart, so that the trace holds this run only.
    ice->Session().Ice()->ClearTBuf();
    EXPECT_EQ(Record(RunToBreak()).pcWord, 0x1006u);

    EXPECT_EQ(Second()->SetDisAsm(nullptr), E_FAIL);
    ASSERT_EQ(Second()->SetDisAsm(&disassembler), S_OK);
    std::vector<uint8_t> code(program.size());
    int32_t count = static_cast<int32_t>(code.size());
    ASSERT_EQ(ice->MemoryBlockRead(0, 0x1000, &count, code.data()), S_OK);
    // Built from bytes read back through the driver, not from `program`, so the listing also
    // depends on the download and the block read. Its first byte stands for linear 0x1000.
    ice->History().SetInternalImage(code);
    const std::string trace = State("trace.bin");
    // Removes the break notice, leaving the history's own report as the message to look for.
    window.Clear();
    int length = 0;
    ASSERT_EQ(ice->History().FillHistoryByInstruction(
                  &length, std::span(reinterpret_cast<const BYTE*>(trace.data()), trace.size())),
              S_OK);
    EXPECT_EQ(std::string(ice->History().Text()), "PC      Code     Instruction          Cycle\r\n"
                                                  "00:1000 EA       NOP                  1    \r\n"
                                                  "00:1001 4C0510   JMP                  3    \r\n"
                                                  "00:1005 EA       NOP                  1    \r\n"
                                                  "00:1006 00       NOP                  1    \r\n");
    const auto reports = window.MessagesWithId(WM_USER + 100);
    ASSERT_EQ(reports.size(), 1u);
    sMsgReport report{};
    ASSERT_EQ(reports[0].payload.size(), sizeof(report));
    std::memcpy(&report, reports[0].payload.data(), sizeof(report));
    EXPECT_EQ(report.type, 6);
    // The sum of the listed cycles: 1 + 3 + 1 + 1.
    EXPECT_NE(std::string(report.text).find("Total Cycles in History: 6"), std::string::npos);
}

TEST_F(WIceDebugOnSimTest, MemoryConfigSizesRamFromTheMappingWordAndProgramFromTheChip) {
    const auto sent = [this](int code) {
        std::vector<uint8_t> parameters;
        for (const auto& command : sim::CommandLog::Read(simulation->Path().string())) {
            if (command.block.size() == 16 && command.block[1] == code) {
                // Overwritten on each match, so the result belongs to the latest command of that
                // code; with no match it is empty.
                parameters.assign(command.block.begin() + 2, command.block.end());
            }
        }
        return parameters;
    };
    // Only the low half of the word counts as the RAM size. The box gets the last address, low
    // byte first: 0x0800 - 1 is 0x07FF, sent as FF 07.
    ASSERT_EQ(ice->MemoryConfig(0, 0xABCD0800), S_OK);
    EXPECT_EQ(sent(0xC2)[0], 0xFF);
    EXPECT_EQ(sent(0xC2)[1], 0x07);
    // 0x40000 bytes of program: the long form.
    const std::vector<uint8_t> rom = sent(0xC3);
    ASSERT_GE(rom.size(), 9u);
    EXPECT_EQ(std::vector<uint8_t>(rom.begin(), rom.begin() + 9),
              (std::vector<uint8_t>{0x00, 0x10, 0xFF, 0xFF, 0x00, 0x01, 0xFF, 0x03, 0x03}));
    // A size of 0 selects the whole RAM: 0xF00 - 1 is 0x0EFF, sent as FF 0E.
    ASSERT_EQ(ice->MemoryConfig(0, 0), S_OK);
    EXPECT_EQ(sent(0xC2)[0], 0xFF);
    EXPECT_EQ(sent(0xC2)[1], 0x0E);
}

TEST_F(WIceDebugOnSimTest, TheDebuggerRecordAndTheDemoBoardNotice) {
    // The callee gets a bare pointer and fills eight values, so the array must not be shorter. The
    // last value is the number of the all-memory table.
    int32_t info[8] = {};
    ASSERT_EQ(Second()->GetIceDebuggerInfo(info), S_OK);
    EXPECT_EQ(std::vector<int32_t>(info, info + 8),
              (std::vector<int32_t>{1, 1, 3, 256, 0x10000, 0x8000, 8, 0x10030000}));
    window.Clear();
    // The refusal comes twice, as E_FAIL to the caller and as a question message to the main
    // window, which carries the text for the user.
    EXPECT_EQ(Second()->DownloadToDemoBoardFlash(0, 0, 0, 0), E_FAIL);
    const auto questions = window.MessagesWithId(WM_ICEQUESTION);
    ASSERT_EQ(questions.size(), 1u);
    sMsgReport question{};
    ASSERT_TRUE(ReadIceQuestion(questions[0], question));
    EXPECT_STREQ(question.text, "K210 doesn't support download to demo board flash");
}

} // namespace
