/*
 * Drives a whole debugging session against the simulated box: opening and probing, firmware
 * upgrade, running and stopping, register and flash access, configuration and error texts. A test
 * connects, scripts the status bytes that the box will answer, calls the session and then checks
 * the box's recorded requests, its memory, or the messages posted to the fake windows. Go starts a
 * runner that polls the status beside the test, so results of a run are read only after its done
 * event. Box and bus are shared by the sessions that one test makes, so their state is put back
 * where a test makes several.
 */
#include "SessionFixture.h"

#include "Platform/PrivateProfile.h"
#include "Session/IceIdList.h"
#include "Transport/CUsbMscExcp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>

using icetest::FakeIceBus;
using icetest::Fault;

namespace {

using namespace std::chrono_literals;

class SessionTest : public icetest::SessionFixture {};

TEST_F(SessionTest, OpenChecksTheBoxAndItsChipId) {
    int drive = 0;
    EXPECT_EQ(session->Open(&drive), S_OK);
    EXPECT_EQ(drive, 1 << 3);
    // The order is fixed. The chip id is checked at 0xAB, and a wrong chip ends the sequence
    // there, before 0xAD.
    EXPECT_EQ(box->Codes(), (std::vector<uint8_t>{0xAE, 0xAF, 0xAB, 0xAD, 0xA7, 0xA2, 0xAE}));
    EXPECT_EQ(box->online, 52);
    EXPECT_EQ(box->resetLine, 1);
    // The programming road opens without the identity check, but only the emulator box.
    box->ClearBlocks();
    EXPECT_EQ(session->OpenForIcp(), S_OK);
    EXPECT_TRUE(box->Blocks().empty());
    bus.drives[0].info = FakeIceBus::BoxInfo("DIR-AZO V1.1");
    EXPECT_EQ(session->OpenForIcp(), E_FAIL);
    bus.drives[0].info = FakeIceBus::BoxInfo();

    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    // Each case spoils one condition and must fail before 0xAD is sent. The lambdas look up
    // session when they run, so they act on the one made just before, not on the one that existed
    // when the table was built.
    for (const Case& c : std::vector<Case>{
             {"a box without /B5", [&] { bus.drives[0].info = FakeIceBus::BoxInfo("DIR-AZO V1.1"); }},
             {"another chip on the board", [&] { box->chipId = 0x2102; }},
             {"no chip chosen", [&] { session->SetChipProperty(nullptr); }},
             {"no box", [&] { bus.drives.clear(); }},
             {"a box that fails", [&] { box->SetFault(0xAF, {Fault::Fail}); }},
         }) {
        MakeSession();
        c.arrange();
        box->ClearBlocks();
        EXPECT_EQ(session->Open(&drive), E_FAIL) << c.what;
        const auto codes = box->Codes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xAD), 0) << c.what;
        // The box and the bus outlive the session, so a new session does not undo these changes.
        box->chipId = 0x2101;
        box->ClearFaults();
        bus.drives = {{FakeIceBus::BoxInfo(), box}};
    }
}

TEST_F(SessionTest, ProbesReportTheBoxAndTheFirstProbeLeavesEmulationFirst) {
    EXPECT_TRUE(session->ProbeIce());
    EXPECT_EQ(box->Codes(), (std::vector<uint8_t>{0xAE, 0xAF, 0xAB, 0xAD, 0xA7, 0xA2, 0xAE}));
    box->ClearBlocks();
    // The box is already open, so the second probe sends the id request alone and fails on the
    // changed id.
    box->chipId = 0x2199;
    EXPECT_FALSE(session->ProbeIce());
    EXPECT_EQ(box->Codes(), (std::vector<uint8_t>{0xAB}));

    // 0x2199 failed the probe above but is in this list, so ProbeIcp calls it known. The list is
    // emptied at the end so that other tests do not meet these ids.
    SetIceIdList({0x2101, 0x2199});
    bool found = false;
    bool known = false;
    DWORD id = 0;
    bool first = true;
    box->ClearBlocks();
    EXPECT_EQ(session->ProbeIcp(&found, &known, &id, &first), S_OK);
    EXPECT_TRUE(found);
    EXPECT_TRUE(known);
    EXPECT_EQ(id, 0x2199u);
    EXPECT_FALSE(first);
    EXPECT_EQ(session->BoxVersion(), 0x01020304u);
    EXPECT_EQ(session->BoardId(), 0x42);
    box->chipId = 0x3000;
    EXPECT_EQ(session->ProbeIcp(&found, &known, &id, &first), S_OK);
    EXPECT_FALSE(known);
    bus.drives[0].info = FakeIceBus::BoxInfo("DIR-AZO V1.1");
    // A missing emulator box is not an error here: the call still returns S_OK and reports it
    // through found.
    EXPECT_EQ(session->ProbeIcp(&found, &known, &id, &first), S_OK);
    EXPECT_FALSE(found);
    SetIceIdList({});
}

class FirmwareTest : public icetest::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        std::string image(0x400, '\x11');
        // The version sits 12 bytes before the end of the image, high byte first, and reads
        // 0x01020305.
        image.replace(image.size() - 12, 4, std::string("\x01\x02\x03\x05", 4));
        WriteModuleFile("IceFw.bin", image);
        Connect();
    }
    std::string Flag() {
        return platform::PrivateProfile(folder + "Diag/mUsbIce.ini")
            .Read("K210", "UpgradeFWFlag")
            .value_or("");
    }
    void SetFlag(const char* flag) {
        platform::PrivateProfile(folder + "Diag/mUsbIce.ini").Write("K210", "UpgradeFWFlag", flag);
    }
};

TEST_F(FirmwareTest, TheFlagAndTheVersionsDecideWhetherAnUpgradeIsOffered) {
    struct Case {
        const char* flag;
        uint32_t boxVersion;
        bool offered;
    };
    // The bundled version is 0x01020305. Flag 1 offers an upgrade when the versions differ, so
    // also for the newer 0x01020309. Flag 0 offers it when the box is older but not when it is
    // newer, and flag 2 not even for an older box. An empty flag still offers it for an older box.
    for (const Case& c :
         {Case{"1", 0x01020304, true}, Case{"1", 0x01020309, true}, Case{"1", 0x01020305, false},
          Case{"0", 0x01020304, true}, Case{"0", 0x01020309, false}, Case{"2", 0x01020304, false},
          Case{"", 0x01020304, true}}) {
        // Written for each case because the No answered below is stored as flag 2 and would
        // silence the next.
        SetFlag(c.flag);
        box->version = c.boxVersion;
        const size_t asked = prompt.Questions().size();
        prompt.PushAnswer(IDNO);
        EXPECT_EQ(session->CheckFirmware(), 1) << c.flag << " " << c.boxVersion;
        EXPECT_EQ(prompt.Questions().size() - asked, c.offered ? 1u : 0u) << c.flag << " " << c.boxVersion;
        if (!c.offered) {
            // The unused answer goes.
            prompt.Ask(nullptr, "", "", MB_YESNO);
        }
    }
}

TEST_F(FirmwareTest, NoIsRememberedAndYesProgramsTheBundledFirmware) {
    prompt.PushAnswer(IDNO);
    EXPECT_EQ(session->CheckFirmware(), 1);
    EXPECT_EQ(
        prompt.Questions().back().text,
        "F/W Versions are different.\nUpdate F/W with the bundled F/W file?\n\nF/W of USB: 1020304.\nF/W of "
        "IDE: 1020305.");
    EXPECT_EQ(Flag(), "2");

    SetFlag("1");
    session->SetVariant(1);
    prompt.PushAnswer(IDYES);
    box->ClearBlocks();
    EXPECT_EQ(session->CheckFirmware(), 1);
    EXPECT_EQ(prompt.Questions().back().caption, "Tessaron");
    EXPECT_EQ(box->Codes(), (std::vector<uint8_t>{0xAA, 0xE0, 0xE1, 0xE2}));
    EXPECT_TRUE(box->programmed);
    EXPECT_EQ(box->version, 0x01020305u);
    EXPECT_EQ(Flag(), "1");
}

TEST_F(FirmwareTest, TheConsolesNoIsRememberedAsAnyNo) {
    // Without a prompt object the question goes to the console, whose answer in this run is No.
    session->SetPrompt(nullptr);
    box->ClearBlocks();
    EXPECT_EQ(session->CheckFirmware(), 1);
    EXPECT_EQ(box->Codes(), (std::vector<uint8_t>{0xAA}));
    EXPECT_EQ(Flag(), "2");
}

TEST_F(FirmwareTest, TheBoxRestartingAfterTheProgramCommandIsWaitedFor) {
    // Records the progress calls in one list, with -1 for opening and -2 for closing, so that
    // their order can be compared.
    class Note : public I_IceNote {
    public:
        void Open(std::string_view) override { steps.push_back(-1); }
        void Percent(int percent) override { steps.push_back(percent); }
        void Close() override { steps.push_back(-2); }
        std::vector<int> steps;
    } note;
    session->SetNote(&note);
    // A restart looks like a failed request from here, so a failing 0xE2 is tolerated and the
    // check still returns 1.
    box->SetFault(0xE2, {Fault::Fail});
    prompt.PushAnswer(IDYES);
    EXPECT_EQ(session->CheckFirmware(), 1);
    // Eight steps of i * 100 / 8 with the fraction cut off: the third gives 37, not 37.5.
    EXPECT_EQ(note.steps,
              (std::vector<int>{-1, 0, 0, 12, 12, 25, 25, 37, 37, 50, 50, 62, 62, 75, 75, 87, 87, 100, -2}));
    // A failure before the program command is a failure.
    box->ClearFaults();
    // The request itself succeeds, but the first reply byte is forced to 0, which the session must
    // notice.
    box->SetFault(0xE1, {Fault::Byte, 0, 0x00});
    prompt.PushAnswer(IDYES);
    EXPECT_EQ(session->CheckFirmware(), E_FAIL);
}

// One status byte and the report it must lead to. A kind of 1 comes with a record of cause, flags
// and text; a kind of 4 has no record, and its cause is -1.
struct BreakCase {
    uint8_t status;
    WPARAM kind;
    int32_t cause;
    uint16_t flags;
    const char* text;
};

// Named by the status byte: the test names stay the same from build to build.
void PrintTo(const BreakCase& c, std::ostream* out) {
    char name[16];
    std::snprintf(name, sizeof name, "Status%02X", c.status);
    *out << name;
}

class BreakCauseTest : public icetest::SessionFixture, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakCauseTest, ARunEndsWithItsBreakCauseReportedToTheMainWindow) {
    const BreakCase c = GetParam();
    Connect();
    box->sfr[0xF9] = 0x34; // program counter, low byte first
    box->sfr[0xFA] = 0x12;
    box->sfr[0x8C] = 0x02; // page register
    // Two polls see the chip running, the third sees the stop, and the last argument answers later
    // reads.
    box->ScriptStatus({0x81, 0x81, c.status}, c.status);
    EXPECT_EQ(session->Go(), S_OK);
    // The runner works beside the test, so nothing may be read before it has signalled the end.
    ASSERT_TRUE(session->DoneEvent().Wait(10s));
    const auto breaks = Breaks();
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_EQ(breaks[0].wParam, c.kind);
    EXPECT_EQ(breaks[0].lParam, reinterpret_cast<LPARAM>(&session->BreakList()));
    const sIceBreakRecord record = RecordOf(breaks[0]);
    EXPECT_EQ(record.cause, c.cause);
    EXPECT_EQ(record.flags, c.flags);
    EXPECT_STREQ(record.text, c.text);
    if (c.flags == sIceBreakRecord::kProgramCounter) {
        // Page 0x02 from register 0x8C goes above the 16-bit counter 0x1234.
        EXPECT_EQ(record.pcWord, 0x021234u);
        EXPECT_EQ(record.length, 4);
    }
    EXPECT_FALSE(session->PowerDown());
    const auto running = windows.MessagesWithId(WM_ICE_STATUS);
    ASSERT_FALSE(running.empty());
    EXPECT_EQ(running[0].payload, "Running...");
}

// In the cases from 0x10 up, the cause is 0xE0 plus the low digit: 0x13 gives 0xE3 and 0x1F gives
// 0xEF. The recorded statuses below 0x10 have causes of their own from 0xF0 up.
INSTANTIATE_TEST_SUITE_P(
    Causes, BreakCauseTest,
    ::testing::Values(BreakCase{0x13, 1, 0xE3, 0x8010, "Break by hardware breakpoint 3"},
                      BreakCase{0x10, 1, 0xE0, 0x8010, "Break by hardware breakpoint 0"},
                      BreakCase{0x15, 1, 0xE5, 0x0001, ""}, BreakCase{0x0A, 1, 0xF0, 0x0001, ""},
                      BreakCase{0x1F, 1, 0xEF, 0x8010, "Trace buffer full break"},
                      BreakCase{0x0C, 1, 0xF1, 0x8010, "Break by accessing to RAM reserved region!!!"},
                      BreakCase{0x08, 1, 0xF3, 0x8010, "Break by accessing to reserved region!!!"},
                      BreakCase{0x09, 1, 0xF4, 0x8010, "Break by writing to read-only region!!!"},
                      // A plain halt during a free run has no record.
                      BreakCase{0x00, 4, -1, 0, ""}, BreakCase{0x0B, 4, -1, 0, ""}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return ::testing::PrintToString(info.param); });

TEST_F(SessionTest, IdleIsReportedOnceAndTheRunGoesOnToItsBreak) {
    Connect();
    box->ScriptStatus({0x81, 0x8E, 0x8E, 0x8F, 0x81, 0x13}, 0x13);
    EXPECT_EQ(session->Go(), S_OK);
    ASSERT_TRUE(session->DoneEvent().Wait(10s));
    const auto breaks = Breaks();
    // Three polls see idle or stop mode, but only one notice of kind 6 is sent for them; the
    // status text is posted on each poll.
    ASSERT_EQ(breaks.size(), 2u);
    EXPECT_EQ(breaks[0].wParam, 6u);
    EXPECT_EQ(breaks[1].wParam, 1u);
    const auto statuses = windows.MessagesWithId(WM_ICE_STATUS);
    std::vector<std::string> texts;
    for (const auto& message : statuses) {
        texts.push_back(message.payload);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Running...", "Idle Mode...", "Idle Mode...", "Stop Mode...",
                                               "Running..."}));
}

TEST_F(SessionTest, ASecondOfFailedStatusReadsEndsTheRunWithAFailureNotice) {
    Connect();
    box->ScriptStatus({}, 0x81);
    EXPECT_EQ(session->Go(), S_OK);
    // The runner is polling once it has told the window the chip runs.
    ASSERT_TRUE(windows.WaitFor(
        [](const std::vector<platform::Message>& messages) {
            return std::any_of(messages.begin(), messages.end(), [](const platform::Message& m) {
                return m.id == WM_ICE_STATUS && m.payload == "Running...";
            });
        },
        20s));
    // Taken before the fault is set, so the failing time cannot come out too short.
    const uint64_t failingFrom = session->Clock().Now();
    box->SetFault(0xA2, {Fault::Fail});
    ASSERT_TRUE(session->DoneEvent().Wait(20s));
    // On the driver's clock, which counts the pauses a simulated run skips.
    const uint64_t failing = session->Clock().Now() - failingFrom;
    EXPECT_GE(failing, 1000u);
    EXPECT_LT(failing, 2000u);
    const auto breaks = Breaks();
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_EQ(breaks[0].wParam, 4u);
}

TEST_F(SessionTest, StepHaltAndResetReadTheChipBack) {
    Connect();
    box->ScriptStatus({0x00, 0x13}, 0x13);
    EXPECT_EQ(session->Step(), S_OK);
    ASSERT_NE(session->BreakList().items[0], nullptr);
    EXPECT_EQ(session->BreakList().items[0]->cause, 0xE3);
    // A step that ends in idle mode does not count.
    box->ScriptStatus({0x00}, 0x8E);
    // The failed step also records power-down, and Go is refused until the halt below clears it.
    EXPECT_EQ(session->Step(), E_FAIL);
    EXPECT_TRUE(session->PowerDown());
    EXPECT_EQ(session->Go(), E_FAIL);

    // Halting a chip in power-down resets it.
    box->ClearBlocks();
    box->ScriptStatus({}, 0x00);
    int flag = 1;
    // The halt wakes the chip by resetting it but still reports E_FAIL, and flag is set to 0
    // although the call fails.
    EXPECT_EQ(session->Halt(&flag), E_FAIL);
    EXPECT_EQ(flag, 0);
    const auto codes = box->Codes();
    EXPECT_EQ(std::vector<uint8_t>(codes.begin(), codes.begin() + 4),
              (std::vector<uint8_t>{0xAE, 0xA7, 0xA2, 0xA2}));
    EXPECT_FALSE(session->PowerDown());

    // A running chip halts.
    box->ScriptStatus({}, 0x81);
    EXPECT_EQ(session->Go(), S_OK);
    // Set after Go so that the run starts on a running chip and the halt then sees it stop.
    box->ScriptStatus({0x00}, 0x00);
    EXPECT_EQ(session->Halt(&flag), S_OK);
    EXPECT_FALSE(session->RunnerActive());
    // A reset counts as done when the chip ends in a plain halt such as 0x0B; ending on the
    // breakpoint status 0x13 is a failure.
    box->ScriptStatus({0x00}, 0x13);
    EXPECT_EQ(session->Reset(true), E_FAIL);
    box->ScriptStatus({}, 0x0B);
    EXPECT_EQ(session->Reset(true), S_OK);
}

TEST_F(SessionTest, GoAndWaitHandsOutThePageAndRegisterBytes) {
    Connect();
    box->sfr[0x8C] = 0x07;
    for (int i = 0; i < 7; ++i) {
        box->sfr[0xF9 + i] = static_cast<BYTE>(0x40 + i);
    }
    box->ScriptStatus({0x81, 0x13}, 0x13);
    BYTE status[4] = {};
    // The first byte out is the page, and the next three are the first three of the register
    // block.
    EXPECT_EQ(session->GoAndWait(nullptr, status), S_OK);
    // The register block takes the dump's bytes 2, 3, 4, 6, 0, 1, 5.
    EXPECT_EQ((std::vector<BYTE>(status, status + 4)), (std::vector<BYTE>{0x07, 0x42, 0x43, 0x44}));
    EXPECT_EQ((std::vector<BYTE>(image.begin() + 0x100, image.begin() + 0x107)),
              (std::vector<BYTE>{0x42, 0x43, 0x44, 0x46, 0x40, 0x41, 0x45}));
    EXPECT_EQ(session->PcWord(), 0x074140u);

    C_IceEvent stop;
    // Set before the run, so the wait does not depend on a break. A stop on request is S_OK, with
    // the status bytes cleared and the runner ended.
    stop.Set();
    box->ScriptStatus({}, 0x81);
    EXPECT_EQ(session->GoAndWait(&stop, status), S_OK);
    EXPECT_EQ((std::vector<BYTE>(status, status + 4)), (std::vector<BYTE>{0, 0, 0, 0}));
    EXPECT_FALSE(session->RunnerActive());

    // An image too small for the register block is never written past its end.
    std::vector<BYTE> small(0x80, 0xEE);
    // The register block starts at 0x100, past these 0x80 bytes, so the update succeeds without
    // storing it. The 0xEE filling would show a write inside the image.
    session->SetRamImage(small.data(), small.size());
    box->ScriptStatus({0x13}, 0x13);
    EXPECT_EQ(session->UpdateRegister(), S_OK);
    EXPECT_EQ(small, std::vector<BYTE>(0x80, 0xEE));
}

TEST_F(SessionTest, RamUploadsStayPairedWithTheirEchoWhileTheRunnerPolls) {
    Connect();
    box->ScriptStatus({}, 0x81);
    EXPECT_EQ(session->Go(), S_OK);
    const auto statusReads = [this] {
        // The runner causes status reads while the test looks at the counter, hence the box's
        // lock.
        std::lock_guard guard(box->lock);
        return box->statusReads;
    };
    // Uploads go on until the runner has polled well inside them.
    BYTE buffer[0x20] = {};
    const int pollsBefore = statusReads();
    int rounds = 0;
    // At least 300 rounds, then on until 50 polls have fallen among them; the cap of 100000 ends
    // the loop if the runner does not poll.
    for (; rounds < 300 || (statusReads() - pollsBefore < 50 && rounds < 100000); ++rounds) {
        ASSERT_EQ(session->UploadUCRamAndFunctionRegister(0xEF0, 0x20, buffer), S_OK) << rounds;
    }
    EXPECT_GE(statusReads() - pollsBefore, 50);
    int flag = 0;
    box->ScriptStatus({}, 0x00);
    EXPECT_EQ(session->Halt(&flag), S_OK);
    const auto codes = box->Codes();
    int uploads = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        // 0xEF0 plus 0x20 crosses 0xF00, so each round makes one RAM and one register upload. Each
        // must be followed directly by its 0xCB; a status poll slipping in between would show up
        // here as 0xA2.
        if (codes[i] == 0xA1 || codes[i] == 0xA4) {
            ++uploads;
            ASSERT_LT(i + 1, codes.size());
            EXPECT_EQ(codes[i + 1], 0xCB) << i;
        }
    }
    EXPECT_EQ(uploads, 2 * rounds + 2); // and the halt's register and page reads
}

TEST_F(SessionTest, RegisterAndMemoryAccessGoWhereTheAddressSays) {
    Connect();
    // Addresses from 0xF00 on are function registers: of the 0x20 bytes from 0xEF0, the first 16
    // come from RAM and the rest from register 0 on.
    for (int i = 0; i < 0x10; ++i) {
        box->ram[0xEF0 + i] = static_cast<BYTE>(i);
        box->sfr[i] = static_cast<BYTE>(0x80 + i);
    }
    BYTE buffer[0x20] = {};
    EXPECT_EQ(session->UploadUCRamAndFunctionRegister(0xEF0, 0x20, buffer), S_OK);
    EXPECT_EQ(buffer[0x0F], 0x0F);
    EXPECT_EQ(buffer[0x10], 0x80);
    // A null buffer is refused only when there is something to store in it.
    EXPECT_EQ(session->UploadUCRamAndFunctionRegister(0, 4, nullptr), E_FAIL);
    EXPECT_EQ(session->UploadUCRamAndFunctionRegister(0, 0, nullptr), S_OK);

    EXPECT_EQ(session->WriteRegister(0x20, 0x5A, true), S_OK);
    EXPECT_EQ(session->WriteRegister(0xF20, 0xA5, true), S_OK);
    EXPECT_EQ(box->ram[0x20], 0x5A);
    EXPECT_EQ(box->sfr[0x20], 0xA5);

    box->ClearBlocks();
    box->ScriptStatus({0x81, 0x00}, 0x00);
    // Three register writes put 0xA0, 0x34 and 0x12 into 0xF6 to 0xF8, then 0xA9 is sent and the
    // status is polled until the chip stops. Register 4 sets the program counter, as the PcWord
    // check shows.
    EXPECT_EQ(session->SetCpuRegister(4, 0x1234), S_OK);
    EXPECT_EQ(box->Codes(), (std::vector<uint8_t>{0xA3, 0xA3, 0xA3, 0xA9, 0xA2, 0xA2}));
    EXPECT_EQ(box->sfr[0xF6], 0xA0);
    EXPECT_EQ(box->sfr[0xF7], 0x34);
    EXPECT_EQ(box->sfr[0xF8], 0x12);
    EXPECT_EQ(session->PcWord() & 0xFFFF, 0x1234u);
    EXPECT_EQ(session->SetCpuRegister(6, 0), E_FAIL);
    // A chip that keeps running is given up after 2000 ms.
    box->ScriptStatus({}, 0x81);
    const uint64_t before = session->Clock().Now();
    EXPECT_EQ(session->SetCpuRegister(0, 1), E_FAIL);
    EXPECT_GE(session->Clock().Now() - before, 2000u);
}

TEST_F(SessionTest, CodeFlashWritesAndReadsByKind) {
    Connect();
    session->SetCodeWindow(0x8000, 0x9000);
    // Kind 0: relative to the code-flash base, no erase.
    const BYTE data[4] = {0x12, 0x34, 0x56, 0x78};
    // Ends are inclusive, so 0x1010 to 0x1013 is four bytes, and the base is 0x1000: the data
    // lands at flash offset 0x10.
    EXPECT_EQ(session->WriteCode(0x1010, 0x1013, data, 0, 0), S_OK);
    EXPECT_EQ(box->flash[0x10], 0x12);
    BYTE back[4] = {};
    EXPECT_EQ(session->ReadCode(0x1010, 0x1013, back, 0), S_OK);
    EXPECT_EQ(std::memcmp(back, data, 4), 0);
    // Kind 1: through the window, erased first; one byte changes one byte.
    box->flash[0x8011] = 0x99;
    // 0x1010 is offset 0x10 in the window at 0x8000. The page is erased for the write, so the
    // neighbour at 0x8011 survives only because its old value is put back.
    EXPECT_EQ(session->ModifyCode(0x1010, 0x55), S_OK);
    EXPECT_EQ(box->flash[0x8010], 0x55);
    EXPECT_EQ(box->flash[0x8011], 0x99);
    // A read crossing the window's end goes on from address 0.
    box->flash[0x8FFF] = 0xAB;
    box->flash[0x0000] = 0xCD;
    BYTE split[2] = {};
    // 0x1FFF maps to 0x8FFF, the last byte before the window end; 0x2000 would map to 0x9000 and
    // is read at 0 instead.
    EXPECT_EQ(session->ReadCode(0x1FFF, 0x2000, split, 1), S_OK);
    EXPECT_EQ(split[0], 0xAB);
    EXPECT_EQ(split[1], 0xCD);
    // Ranges that run backwards or below the base are refused; the empty one is done.
    EXPECT_EQ(session->WriteCode(0x1010, 0x100E, data, 0, 0), E_FAIL);
    // An end one below the start means zero bytes and succeeds; two below is backwards. 0x0FF0
    // lies under the base 0x1000.
    EXPECT_EQ(session->ReadCode(0x1010, 0x100E, back, 0), E_FAIL);
    EXPECT_EQ(session->ReadCode(0x0FF0, 0x1010, back, 0), E_FAIL);
    EXPECT_EQ(session->WriteCode(0x1010, 0x100F, data, 0, 0), S_OK);
    EXPECT_EQ(session->ReadCode(0x1010, 0x100F, back, 0), S_OK);
}

TEST_F(SessionTest, ChipEraseChecksBlanknessAndAsksAfterTheRechecks) {
    // Set before the session is made again, so that the new session works with the blank check
    // turned on.
    chipFile =
        WriteModuleFile("BlankCheck.cfg", "[K210L]\nICE_ID=2101\nBlankCheck=1\nRecheckTimesBeforeAsk=2\n");
    MakeSession();
    Connect();
    box->ScriptStatus({}, 0x00);
    EXPECT_EQ(session->ChipErase(0), S_OK);
    const auto blocks = box->Blocks();
    uint64_t read = 0;
    for (const auto& block : blocks) {
        // Adds up the blank-check reads below 0x200000; the last request, at 0x200000, is outside
        // this sum.
        read += block.code == 0xCD && block.Word() < 0x200000 ? block.length : 0;
    }
    EXPECT_EQ(read, 0x60000u);
    EXPECT_EQ(blocks.back().Word(), 0x200000u);
    // Flash that stays programmed: asked after two attempts; Yes tries twice more, No fails.
    box->ClearBlocks();
    // Byte 2 of each 0xCD reply reads as 0, so the erase does not appear to have worked.
    box->SetFault(0xCD, {Fault::Byte, 2, 0x00});
    prompt.PushAnswer(IDYES);
    prompt.PushAnswer(IDNO);
    EXPECT_EQ(session->ChipErase(0x200), E_FAIL);
    ASSERT_EQ(prompt.Questions().size(), 2u);
    EXPECT_EQ(prompt.Questions()[0].text, "Error: Whole chip erase blank check fail! Erase again?");
    EXPECT_EQ(prompt.Questions()[0].style, MB_YESNO | MB_ICONERROR);
    const auto codes = box->Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xCF), 4);
}

TEST_F(SessionTest, ConfigChipSendsTwoAndNineBytesFromTheSizesOrTheFile) {
    Connect();
    // RAM of 0x800 bytes is sent as its last address, 0x7FF, low byte first. Code of 0x10000 gives
    // the range 0x1000 to 0xFFFF, a second range of zeros and the closing byte 1.
    EXPECT_EQ(session->ConfigChip(0x800, 0x10000), S_OK);
    auto blocks = box->Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ((std::vector<uint8_t>(blocks[0].cdb.begin() + 2, blocks[0].cdb.begin() + 4)),
              (std::vector<uint8_t>{0xFF, 0x07}));
    EXPECT_EQ((std::vector<uint8_t>(blocks[1].cdb.begin() + 2, blocks[1].cdb.begin() + 11)),
              (std::vector<uint8_t>{0x00, 0x10, 0xFF, 0xFF, 0, 0, 0, 0, 1}));
    EXPECT_EQ(session->RamSize(), 0x800u);
    box->ClearBlocks();
    // Code beyond 64K fills the second range in units of 256 bytes: 0x10000 / 256 is 0x0100 and
    // 0x2FFFF / 256 is 0x02FF. The closing byte becomes 3.
    EXPECT_EQ(session->ConfigChip(0x800, 0x30000), S_OK);
    blocks = box->Blocks();
    EXPECT_EQ((std::vector<uint8_t>(blocks[1].cdb.begin() + 2, blocks[1].cdb.begin() + 11)),
              (std::vector<uint8_t>{0x00, 0x10, 0xFF, 0xFF, 0x00, 0x01, 0xFF, 0x02, 3}));
    box->ClearBlocks();
    // The file overrides the sizes, and its bytes are sent in the order written, 12 34, whereas
    // sizes are sent low byte first.
    WriteModuleFile("MemConfig.ini", "[RAM]\r\nCFG=1234\r\n[ROM]\r\nCFG=00 11 22 33 44 55 66 77 88\r\n");
    EXPECT_EQ(session->ConfigChip(0x800, 0x10000), S_OK);
    blocks = box->Blocks();
    EXPECT_EQ((std::vector<uint8_t>(blocks[0].cdb.begin() + 2, blocks[0].cdb.begin() + 4)),
              (std::vector<uint8_t>{0x12, 0x34}));
    EXPECT_EQ(blocks[1].cdb[10], 0x88);
    box->ClearBlocks();
    // Three bytes where RAM takes two: the call fails before the first request, so the box is not
    // left half configured.
    WriteModuleFile("MemConfig.ini", "[RAM]\r\nCFG=123456\r\n");
    EXPECT_EQ(session->ConfigChip(0x800, 0x10000), E_FAIL);
    EXPECT_TRUE(box->Blocks().empty());
}

TEST_F(SessionTest, ErrorTextsNameTheStepAndTheSystemCause) {
    // This file supplies text for the high word of a code; the low word is explained separately,
    // so 0x250B below has no text of its own while 0x371D has one.
    WriteModuleFile("Diag/ErrCodeStr.ini", "[ERROR_CODE_STRING]\r\n2B06=SCSI pass through fail\r\n");
    EXPECT_EQ(session->ErrorText(CUsbMscExcp(0x2B060005)),
              "App Error Code: 0x2B06 SCSI pass through fail\nSys Error Code: 0x0005 Input/output error\n");
    EXPECT_EQ(session->ErrorText(CUsbMscExcp(0x250B371D)),
              "App Error Code: 0x250B \nSys Error Code: 0x371d The box gave an unexpected reply.\n");
    EXPECT_EQ(session->ErrorText(CUsbMscExcp(0x2B020057)), "2B02");
    // With code 0 the exception's own message is the whole text.
    EXPECT_EQ(session->ErrorText(CUsbMscExcp(0, "CUsbMscIceK210::BreakRun", "Break run command fail!")),
              "Break run command fail!");
}

} // namespace
