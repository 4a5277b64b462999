// The online box class's voice-chip operations end to end against the simulated chip behind the
// ICP box: the ISP command set, status polling and its pauses, pages and partial spans with their
// check bytes, the records, playback and volume, and the touch configuration, on two-wire and I2C
// over the disk face and on two-wire over the hid face, with what reached the chip asserted from
// its notes and each failure code driven by the chip or by fault injection.
#include "Links/CK210OnlineICPCmd.h"

#include "SimTestSupport.h"

#include "Platform/Sleep.h"
#include "Settings/sGlobalSetting.h"
#include "Sim/CommandLog.h"
#include "Sim/SimHidBus.h"
#include "Sim/SimHost.h"
#include "Sim/SimValueText.h"
#include "Support/SealedChangeGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <sstream>

using testsupport::ReadAll;

namespace {

// The same value as KvdI2CAddress in the description; a command sent to another address fails with
// code 7.
constexpr BYTE kI2C = 0x52;

// Resource numbers in the keys are decimal: KvdResource258 is the index 0x0102 that the tests
// select. KvdPdid is the 11 22 33 44 that WriteStart sends, so the two have to change together.
// Fault rules and other settings come in through extra and join the same section.
std::string Description(const std::string& faces, const std::string& extra = "") {
    return "[ICP]\nKind=icpbox\nFaces=" + faces +
           "\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\nHidProduct=0x5025\nKvdPdid=0x11223344\n"
           "KvdI2CAddress=0x52\nKvdResource258=0x4000,0x2000,0x100,16,0x100\n"
           "KvdResource7=0x304,0x102,0x506,0x708,0x90A\nKvdUserSpace=0x304,0x102,0x506,0x708,0x90A\n" +
           extra;
}

// 31 is odd, so 256 bytes in a row are all different and the pattern then repeats. The seed shifts
// it, which keeps the data of one step from passing for that of another.
std::vector<BYTE> Pattern(size_t length, int seed) {
    std::vector<BYTE> data(length);
    for (size_t i = 0; i < length; ++i) {
        data[i] = static_cast<BYTE>(i * 31 + seed);
    }
    return data;
}

// The roads to the chip: two-wire and I2C on the disk face, two-wire on the hid face.
enum class Road { Disk, I2C, Hid };

const char* Faces(Road road) {
    return road == Road::Hid ? "hid" : "disk";
}

class KvdCommands : public ::testing::Test {
public:
    // The tests drive the chip-changing commands themselves, as a sealed run of a page does.
    testsupport::SealedChangeGate gate;
    // Takes over two process-wide settings, the pause hook and the forced-HID flag, and keeps the
    // old values for the destructor. The hook records into this object's pauses, so it must be
    // taken out again before the object goes. The flag is cleared so that the face offered by the
    // box decides the transport.
    KvdCommands() : m_saved(g_GlobalSetting.IsEnforceHIDConnection) {
        m_previous = platform::SetProtocolPauseHook([this](DWORD ms) {
            // The HID layer's 10 ms pacing is not the chip's.
            if (ms != 10) {
                pauses.push_back(ms);
            }
        });
        g_GlobalSetting.IsEnforceHIDConnection = 0;
    }
    // Puts the global state back for the tests that follow. The console settings are reset even
    // when no capture was started, so a test needn't undo CaptureConsole itself.
    ~KvdCommands() override {
        platform::SetProtocolPauseHook(m_previous);
        g_GlobalSetting.IsEnforceHIDConnection = m_saved;
        g_GlobalSetting.CommandParam.LogFile.reset();
        g_GlobalSetting.CommandParam.LogToFile = 0;
        g_GlobalSetting.CommandParam.Console = 0;
    }

    // A fresh box and an open object on it.
    void Open(Road road, const std::string& extra = "") {
        // The old box goes first because it was given plain pointers to the buses, and those are
        // replaced a few lines below.
        box.reset();
        folder = std::make_unique<simtest::SimFolder>(Description(Faces(road), extra));
        host = std::make_shared<sim::SimHost>(folder->Path());
        ASSERT_TRUE(host->Error().empty()) << host->Error();
        disks = std::make_unique<sim::SimScsiBus>(host);
        hids = std::make_unique<sim::SimHidBus>(host);
        box = std::make_unique<CK210OnlineICPCmd>();
        box->SetScsiBus(disks.get());
        box->SetHidBus(hids.get());
        ASSERT_EQ(box->OpenDevice(), 1);
        // Transport 2 is the HID road and 1 the disk road. Checking it here keeps a test from
        // running on another road than the one it names.
        ASSERT_EQ(box->GetTransport(), road == Road::Hid ? 2 : 1);
        this->road = road;
        // Drops whatever pauses opening the device caused, so the tests count from a known zero.
        pauses.clear();
    }
    // Console lines from here on go to a file.
    void CaptureConsole() {
        // Opens the file for writing from the start, so a second capture in the same folder loses
        // the earlier lines. Binary mode keeps the \r\n endings as printed, which the tests
        // compare.
        console = *folder / "console.txt";
        g_GlobalSetting.CommandParam.Console = 1;
        g_GlobalSetting.CommandParam.LogToFile = 1;
        g_GlobalSetting.CommandParam.LogFile.reset(std::fopen(console.c_str(), "wb"));
    }
    std::string Console() {
        // The log file is still open and buffered, so it has to be flushed before it is read back
        // by name.
        std::fflush(g_GlobalSetting.CommandParam.LogFile.get());
        return ReadAll(console);
    }
    // Returns what the chip itself noted, not what the box was sent: log lines without the marker
    // are skipped. The marker is ten characters long, which is why the text is taken from at + 10.
    std::vector<std::string> Notes() const {
        std::istringstream log(ReadAll(*folder / "commands.log"));
        std::vector<std::string> notes;
        for (std::string line; std::getline(log, line);) {
            const auto at = line.find(" note kvd ");
            if (at != std::string::npos) {
                notes.push_back(line.substr(at + 10));
            }
        }
        return notes;
    }
    // The whole note has to match. A search for part of the text would find a refused short
    // command inside a longer accepted one.
    bool Noted(const std::string& text) const {
        const auto notes = Notes();
        return std::find(notes.begin(), notes.end(), text) != notes.end();
    }
    const char* Bus() const { return road == Road::I2C ? "i2c " : "two-wire "; }

    // The raw command on this road.
    int Raw(std::vector<BYTE> command, BYTE* reply, DWORD length) {
        return road == Road::I2C
                   ? box->RunKVDCmdI2CToFW(command.data(), DWORD(command.size()), reply, length, kI2C)
                   : box->RunKVDCmdTwoWireToFW(command.data(), DWORD(command.size()), reply, length);
    }
    // The last byte of a command is 0xFF minus the sum of the bytes before it, modulo 256: 0xFF -
    // 0x84 = 0x7B. This is the first raw command after Open on most tests, so fault rules that
    // number the raw commands have to count it.
    void EnterIsp() {
        BYTE rtn[1] = {};
        ASSERT_EQ(Raw({0x84, 0x7B}, rtn, 1), 1);
    }
    // Opens a write: a page sent without it fails with code 30. The check byte follows from D0 +
    // 11 + 22 + 33 + 44 = 0x17A, of which 0x7A is kept, and 0xFF - 0x7A = 0x85. The chip answers
    // 0xA5 when it accepts.
    void WriteStart() {
        BYTE rtn[1] = {};
        ASSERT_EQ(Raw({0xD0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x85}, rtn, 1), 1);
        ASSERT_EQ(rtn[0], 0xA5);
    }
    int WriteEnd() { return road == Road::I2C ? box->RunKVDISPWriteEndI2C(kI2C) : box->RunKVDISPWriteEnd(); }
    // The two bytes are the expected sum, high byte first; the call compares them with what the
    // chip reports and fails with 35 when they differ.
    int Checksum(BYTE high, BYTE low) {
        return road == Road::I2C ? box->CallISPChecksumI2C(high, low, kI2C) : box->CallISPChecksum(high, low);
    }
    int PartialStart() {
        return road == Road::I2C ? box->RunKVDISPWritePartialStartI2C(kI2C)
                                 : box->RunKVDISPWritePartialStart();
    }
    // Has to come between PartialStart and WritePartial, with the address of the span; without it
    // the partial write fails with code 41.
    int Backup(DWORD address) {
        return road == Road::I2C ? box->RunKVDISPWritePartialBackupI2C(address, kI2C)
                                 : box->RunKVDISPWritePartialBackup(address);
    }
    int Index(WORD index, std::string& message) {
        return road == Road::I2C ? box->RunKVDISPReadResourceIndexI2C(index, message, kI2C)
                                 : box->RunKVDISPReadResourceIndex(index, message);
    }
    int Wait() { return road == Road::I2C ? box->WaitNotBusyI2C(kI2C) : box->WaitNotBusy(); }
    // Unlike the raw commands, pages and spans have a separate method for each road. The 0 after
    // the switch is reached by no named road and is none of the codes the callers expect, so it
    // would fail their checks.
    int WritePage(DWORD address, const BYTE* data, std::string& message) {
        switch (road) {
        case Road::Disk:
            return box->RunKVDISPWritePage(address, data, message);
        case Road::I2C:
            return box->RunKVDISPWritePageI2C(address, data, message, kI2C);
        case Road::Hid:
            return box->HIDRunKVDISPWritePage(address, data, message);
        }
        return 0;
    }
    int ReadPage(DWORD address, BYTE* buffer, std::string& message) {
        switch (road) {
        case Road::Disk:
            return box->RunKVDISPReadPage(address, buffer, message);
        case Road::I2C:
            return box->RunKVDISPReadPageI2C(address, buffer, message, kI2C);
        case Road::Hid:
            return box->HIDRunKVDISPReadPage(address, buffer, message);
        }
        return 0;
    }
    int WritePartial(DWORD address, const BYTE* data, DWORD size, std::string& message) {
        switch (road) {
        case Road::Disk:
            return box->RunKVDISPWritePartial(address, data, size, message);
        case Road::I2C:
            return box->RunKVDISPWritePartialI2C(address, data, size, message, kI2C);
        case Road::Hid:
            return box->HIDRunKVDISPWritePartial(address, data, size, message);
        }
        return 0;
    }
    int ReadPartial(DWORD address, BYTE* buffer, DWORD size, std::string& message) {
        switch (road) {
        case Road::Disk:
            return box->RunKVDISPReadPartial(address, buffer, size, message);
        case Road::I2C:
            return box->RunKVDISPReadPartialI2C(address, buffer, size, message, kI2C);
        case Road::Hid:
            return box->HIDRunKVDISPReadPartial(address, buffer, size, message);
        }
        return 0;
    }
    // The binding names the elements of the caller's own array, so the method under test writes
    // its five results straight into it. The array is taken by reference to keep its length of
    // five in the type.
    int Information(bool resource, DWORD (&values)[5], std::string& message) {
        auto& [space, address, first, pages, last] = values;
        switch (road) {
        case Road::Disk:
            return resource
                       ? box->RunKVDISPReadResourceInformation(space, address, first, pages, last, message)
                       : box->RunKVDISPGetUserSpaceInformation(space, address, first, pages, last, message);
        case Road::I2C:
            return resource ? box->RunKVDISPReadResourceInformationI2C(space, address, first, pages, last,
                                                                       message, kI2C)
                            : box->RunKVDISPGetUserSpaceInformationI2C(space, address, first, pages, last,
                                                                       message, kI2C);
        case Road::Hid:
            return resource
                       ? box->HIDRunKVDISPReadResourceInformation(space, address, first, pages, last, message)
                       : box->HIDRunKVDISPGetUserSpaceInformation(space, address, first, pages, last,
                                                                  message);
        }
        return 0;
    }
    size_t Count(DWORD ms) const { return size_t(std::count(pauses.begin(), pauses.end(), ms)); }

    // The order matters at the end of a test: the box is destroyed before the buses it points to,
    // those before the host, and the folder goes after them.
    std::unique_ptr<simtest::SimFolder> folder;
    std::shared_ptr<sim::SimHost> host;
    std::unique_ptr<sim::SimScsiBus> disks;
    std::unique_ptr<sim::SimHidBus> hids;
    std::unique_ptr<CK210OnlineICPCmd> box;
    Road road = Road::Disk;
    std::vector<DWORD> pauses;
    std::string console;

private:
    BYTE m_saved;
    platform::SleepHook m_previous;
};

// Runs the commands in a fixed order on each road, since the expected pauses and reply lengths
// below are lists in that same order.
TEST_F(KvdCommands, IspCommandsReachTheChipAsTheirBytesOnEveryRoad) {
    for (Road road : {Road::Disk, Road::I2C, Road::Hid}) {
        SCOPED_TRACE(Faces(road) + std::string(road == Road::I2C ? " i2c" : ""));
        Open(road);
        EnterIsp();
        WriteStart();
        // Only the pauses of the commands below are counted, not those of entering ISP and
        // starting the write.
        pauses.clear();
        std::string message;
        EXPECT_EQ(WriteEnd(), 1);
        EXPECT_EQ(PartialStart(), 1);
        EXPECT_EQ(Index(0x0102, message), 1) << message;
        EXPECT_EQ(Backup(0x12345), 1);
        BYTE status = 0;
        EXPECT_EQ(road == Road::I2C ? box->CallReadStatusI2C(status, kI2C) : box->CallReadStatus(status), 1);
        EXPECT_EQ(status, 0x40);
        // The partial start above began a new sum and no data followed, so the chip reports 0.
        EXPECT_EQ(Checksum(0, 0), 1);
        // 50 ms after each accepted command with a return byte.
        EXPECT_EQ(pauses, std::vector<DWORD>(4, 50));
        const std::string bus = Bus();
        // Each of these ends in the complement check byte: D8 01 23 45 sums to 0x141, 0x41 is
        // kept, and 0xFF - 0x41 = 0xBE.
        for (const char* bytes : {"D1 2E", "D7 28", "D5 01 02 27", "D8 01 23 45 BE", "11 EE", "D4 2B"}) {
            EXPECT_TRUE(Noted(bus + bytes)) << bytes;
        }
        if (road != Road::Hid) {
            // Each raw command asks for its reply's length, a single byte too.
            std::vector<uint64_t> asked;
            for (const auto& line : sim::CommandLog::Read(folder->Path())) {
                // 0xEF is the two-wire raw command and 0xF0 the I2C one; the disk log's other
                // lines are left out.
                if (line.face == "disk" && line.block.size() > 1 && (line.block[1] == 0xEF || line.block[1] == 0xF0)) {
                    asked.push_back(line.length);
                }
            }
            // In order: enter ISP, write start, write end, partial start, index and backup with
            // one byte each, the status with two and the checksum with three.
            EXPECT_EQ(asked, (std::vector<uint64_t>{1, 1, 1, 1, 1, 1, 2, 3}));
        }
    }
}

// Writes a page and a span, reads both back, then looks at the chip's memory and notes, so a
// mistake made alike in writing and reading would still show.
TEST_F(KvdCommands, PagesAndPartialSpansCarryTheirCheckBytesBothWays) {
    for (Road road : {Road::Disk, Road::I2C, Road::Hid}) {
        SCOPED_TRACE(Faces(road) + std::string(road == Road::I2C ? " i2c" : ""));
        Open(road);
        EnterIsp();
        WriteStart();
        const auto page = Pattern(512, 1);
        std::string message;
        ASSERT_EQ(WritePage(0x800, page.data(), message), 1) << message;
        std::vector<BYTE> back(512);
        ASSERT_EQ(ReadPage(0x800, back.data(), message), 1) << message;
        EXPECT_EQ(back, page);
        ASSERT_EQ(PartialStart(), 1);
        // The 100 bytes from 0xA9C end at 0xAFF, inside one 512-byte page and clear of the page at
        // 0x800, which is compared again further down.
        ASSERT_EQ(Backup(0xA9C), 1);
        const auto span = Pattern(100, 2);
        ASSERT_EQ(WritePartial(0xA9C, span.data(), 100, message), 1) << message;
        std::vector<BYTE> spanBack(100);
        ASSERT_EQ(ReadPartial(0xA9C, spanBack.data(), 100, message), 1) << message;
        EXPECT_EQ(spanBack, span);
        // Reads the chip's memory from its state file. It comes back as char, which may be signed,
        // so each side is compared as a BYTE.
        const auto memory = ReadAll(*folder / "state/ICP/kvd.bin");
        EXPECT_TRUE(std::equal(page.begin(), page.end(), memory.begin() + 0x800,
                               [](BYTE a, char b) { return a == BYTE(b); }));
        // Page: D2, address, then 512 data bytes and their check byte; read: D3, address, command check.
        const std::string bus = Bus();
        EXPECT_TRUE(Noted(bus + "D2 00 08 00 data 513"));
        EXPECT_TRUE(Noted(bus + "D3 00 08 00 24"));
        EXPECT_TRUE(Noted(bus + "D9 00 0A 9C 00 64 data 101"));
        // DA + 0A + 9C + 64 is 0x1E4, which leaves 0xE4 and so the check byte 0x1B. The 00 64
        // before it is the span's length of 100.
        EXPECT_TRUE(Noted(bus + "DA 00 0A 9C 00 64 1B"));
        ASSERT_EQ(WriteEnd(), 1);
        // The write partial start began the sum afresh.
        const unsigned sum = std::accumulate(span.begin(), span.end(), 0u) & 0xFFFF;
        // The chip's sum covers the 100 span bytes alone: the 512 bytes of the page, written
        // before the partial start, are no longer in it.
        EXPECT_EQ(Checksum(BYTE(sum >> 8), BYTE(sum)), 1);
    }
}

TEST_F(KvdCommands, StatusPollingCountsReadsAndPausesAndStaysQuietWhenAsked) {
    struct Case {
        const char* extra;
        int ready;
        size_t reads;
    };
    // The wait reads the status at most 41 times. With 40 busy polls the 41st read is ready and
    // gives 1; with 41 the last read is still busy and gives 32. A reply that is no status ends
    // the wait at the first read with 31. That case has to stay last, because its box is used
    // again after the loop.
    const Case cases[] = {
        {"KvdBusyPolls=40\n", 1, 41},
        {"KvdBusyPolls=41\n", 32, 41},
        {"KvdStatus=0xC0\n", 32, 41}, // valid but not ready: bit 7 set
        {"Fault1=EF byte 1 0x34\nKvdStatus=0x12\n", 31, 1}, // no status at all: the read failed
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.extra);
        Open(Road::Disk, one.extra);
        EnterIsp();
        WriteStart();
        ASSERT_EQ(WriteEnd(), 1);
        // The write end has a 50 ms pause of its own, which would otherwise be counted with those
        // of the polling.
        pauses.clear();
        box->m_nQuiet = 1;
        EXPECT_EQ(box->WaitNotBusy(), one.ready);
        box->m_nQuiet = 0;
        const auto notes = Notes();
        EXPECT_EQ(size_t(std::count(notes.begin(), notes.end(), "two-wire 11 EE")), one.reads);
        // The pauses lie between the reads, so there is one fewer of them than reads and none
        // after the last.
        EXPECT_EQ(Count(50), one.reads - 1);
    }
    // 0x12, 0x34 is no status: 31, and the line unless quiet.
    CaptureConsole();
    BYTE status = 0;
    EXPECT_EQ(box->CallReadStatus(status), 31);
    box->m_nQuiet = 1;
    EXPECT_EQ(box->CallReadStatus(status), 31);
    EXPECT_EQ(Console(), "Error:  Call read status fail, checksum is invalid.[0x12,0x34] \r\n");
    // Busy is 32, printed as information unless quiet.
    Open(Road::Disk, "KvdBusyPolls=3\n");
    EnterIsp();
    WriteStart();
    ASSERT_EQ(WriteEnd(), 1);
    CaptureConsole();
    EXPECT_EQ(box->CallReadStatus(status), 32);
    box->m_nQuiet = 1;
    EXPECT_EQ(box->CallReadStatus(status), 32);
    EXPECT_EQ(Console(), "Information:  Call read status, chip is busy.[0xFF,0xFF] \r\n");
}

// Each case gets a fresh box that has entered ISP. Entering is raw command number one, so a rule
// on EF#2 hits the first raw command of the case itself. Faults on other op codes need no such
// counting.
TEST_F(KvdCommands, FailuresOfTheChipAndTheBoxGiveTheirCodes) {
    struct Case {
        const char* name;
        const char* extra;
        std::function<int(KvdCommands&)> run;
        int code;
    };
    const auto page = Pattern(512, 3);
    // The write is started first so that the faulted page transfer, and not a missing start, is
    // what fails.
    const auto writePage = [&page](KvdCommands& t) {
        std::string message;
        t.WriteStart();
        return t.WritePage(0, page.data(), message);
    };
    const auto readPage = [](KvdCommands& t) {
        std::vector<BYTE> back(512);
        std::string message;
        return t.ReadPage(0, back.data(), message);
    };
    // Start and backup are in place, so the 41 expected of this one comes from the echo alone. The
    // cases that leave out the backup call the methods directly.
    const auto writePartial = [&page](KvdCommands& t) {
        std::string message;
        t.PartialStart();
        t.Backup(0x10);
        return t.WritePartial(0x10, page.data(), 20, message);
    };
    // Different causes can share a code: a bad check byte and a wrong sum both give 35, and a
    // missing echo, a bad echo and a page outside a write all give 30. A caller can tell from the
    // code which step failed, but not why.
    const Case cases[] = {
        {"read page check byte", "Fault1=B1 model badcheck\n", readPage, 34},
        {"checksum invalid", "Fault1=EF#2 model badcheck\n", [](KvdCommands& t) { return t.Checksum(0, 0); },
         35},
        {"checksum different", "Fault1=EF#2 model wrongsum\n",
         [](KvdCommands& t) { return t.Checksum(0, 0); }, 35},
        {"write page no echo", "Fault1=CB model noecho\n", writePage, 30},
        {"write page bad echo", "Fault1=B0 model badecho\n", writePage, 30},
        {"write page outside a write", "",
         [&page](KvdCommands& t) {
             std::string message;
             // Only ISP has been entered here, so the chip gives no good echo for the page.
             return t.WritePage(0, page.data(), message);
         },
         30},
        {"write partial bad echo", "Fault1=B5 model badecho\n", writePartial, 41},
        {"write partial no echo", "Fault1=CB model noecho\n", writePartial, 41},
        {"write partial without backup", "",
         [&page](KvdCommands& t) {
             std::string message;
             t.PartialStart();
             // The same address and length as in writePartial, which leaves the missing backup as
             // the only difference.
             return t.WritePartial(0x10, page.data(), 20, message);
         },
         41},
        {"write end refused", "Fault1=EF#2 model refuse\n", [](KvdCommands& t) { return t.WriteEnd(); }, 29},
        {"partial start refused", "Fault1=EF#2 model refuse\n",
         [](KvdCommands& t) { return t.PartialStart(); }, 36},
        {"unknown resource", "",
         [](KvdCommands& t) {
             std::string message;
             // The description has no record for 0x0103, next to the known 0x0102 (258), so the
             // chip refuses it.
             return t.Index(0x0103, message);
         },
         36},
        {"backup refused", "Fault1=EF#2 model refuse\n", [](KvdCommands& t) { return t.Backup(0x100); }, 40},
        {"read page busy beyond the wait", "Fault1=EF#2+ model chipbusy\n", readPage, 33},
        {"wrong I2C address", "",
         [](KvdCommands& t) {
             BYTE rtn[1] = {};
             const BYTE command[] = {0x84, 0x7B};
             // One above the address the chip answers to, so the transfer itself fails with 7.
             return t.box->RunKVDCmdI2CToFW(command, 2, rtn, 1, kI2C + 1);
         },
         7},
        {"one-wire reply", "Fault1=B3 model wire\n",
         [](KvdCommands& t) {
             const BYTE command[] = {0xF1, 0x05};
             return t.box->RunKVDCmdOneWireToFW(command, 2, 1);
         },
         27},
        {"I2C command of 14 bytes", "",
         [](KvdCommands& t) {
             const std::vector<BYTE> command(14, 0x01);
             BYTE reply[2] = {};
             // Too long for the I2C call, which turns it down as a bad parameter with code 5.
             return t.box->RunKVDCmdI2CToFW(command.data(), 14, reply, 2, kI2C);
         },
         5},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        Open(Road::Disk, one.extra);
        EnterIsp();
        EXPECT_EQ(one.run(*this), one.code);
    }
}

// Pins the exact message of each method, as the wording, the final period and sometimes the code
// differ from road to road: a partial read beyond the address range gives 42 on the disk face and
// 5 over HID, and a partial write without echo gives 41 and 30.
TEST_F(KvdCommands, PageAndPartialFailuresKeepEachTransfersTextsAndCodesOnEveryRoad) {
    enum class Op { WritePage, ReadPage, WritePartial, ReadPartial };
    struct Case {
        Op op;
        Road road;
        const char* extra; // "" : an address beyond 24 bits; else the fault and a good address
        int code;
        const char* message;
    };
    const Case cases[] = {
        {Op::WritePage, Road::Disk, "", 30, "Run KVD ISP write page fail, parameter is valid."},
        {Op::ReadPage, Road::Disk, "", 30, "Run KVD ISP read page fail, parameter is invalid"},
        {Op::WritePartial, Road::Disk, "", 5, "Run KVD write partial fail, parameter is valid"},
        {Op::ReadPartial, Road::Disk, "", 42, "Run KVD ISP read partial fail, parameter is invalid"},
        {Op::WritePage, Road::I2C, "", 30,
         "Run KVD ISP write page using I2C protocol fail, parameter is valid."},
        {Op::ReadPage, Road::I2C, "", 30,
         "Run KVD ISP read page usint I2C protocol fail, parameter is invalid"},
        {Op::WritePartial, Road::I2C, "", 5,
         "Run KVD write partial using I2C protocol fail, parameter is valid"},
        {Op::ReadPartial, Road::I2C, "", 42,
         "Run KVD ISP read partial using I2C protocol fail, parameter is invalid"},
        {Op::WritePage, Road::Hid, "", 30, "Run KVD ISP write page fail, parameter is valid."},
        {Op::ReadPage, Road::Hid, "", 30, "Run KVD ISP read page fail, parameter is invalid"},
        {Op::WritePartial, Road::Hid, "", 5, "Run KVD write partial fail, parameter is valid"},
        {Op::ReadPartial, Road::Hid, "", 5, "Run KVD ISP read partial fail, parameter is invalid"},
        {Op::WritePage, Road::Disk, "Fault1=CB model noecho\n", 30,
         "Run KVD ISP write page fail, read echo fail."},
        {Op::WritePartial, Road::Disk, "Fault1=CB model noecho\n", 41,
         "Run KVD write partial fail, read echo fail"},
        {Op::WritePage, Road::I2C, "Fault1=CB model noecho\n", 30,
         "Run KVD ISP write page using I2C protocol fail, read echo fail."},
        {Op::WritePartial, Road::I2C, "Fault1=CB model noecho\n", 41,
         "Run KVD write partial using I2C protocol fail, read echo fail"},
        {Op::WritePage, Road::Hid, "Fault1=CB model noecho\n", 30,
         "Run KVD ISP write page fail, read echo fail."},
        {Op::WritePartial, Road::Hid, "Fault1=CB model noecho\n", 30,
         "Run KVD ISP write partial fail, read echo fail."},
    };
    const auto data = Pattern(512, 5);
    for (const Case& c : cases) {
        const std::string text = c.message;
        SCOPED_TRACE(text);
        Open(c.road, c.extra);
        // An empty extra marks the cases with an address that doesn't fit; they are turned down
        // before the chip's state matters, so nothing is prepared for them.
        const bool refused = std::string(c.extra).empty();
        EnterIsp();
        if (!refused && c.op == Op::WritePage) {
            WriteStart();
        } else if (!refused) {
            PartialStart();
            // The backup address has to equal the good address used below, 0x10, or the write
            // would fail before the faulted echo.
            Backup(0x10);
        }
        // Started only now, so the console holds the lines of the failing call and not those of
        // the preparation.
        CaptureConsole();
        // 0x1000000 is the first address that needs a 25th bit; commands carry three address
        // bytes.
        const DWORD address = refused ? 0x1000000 : 0x10;
        std::vector<BYTE> back(512);
        std::string message;
        int result = 0;
        switch (c.op) {
        case Op::WritePage:
            result = WritePage(address, data.data(), message);
            break;
        case Op::ReadPage:
            result = ReadPage(address, back.data(), message);
            break;
        case Op::WritePartial:
            result = WritePartial(address, data.data(), 20, message);
            break;
        case Op::ReadPartial:
            result = ReadPartial(address, back.data(), 20, message);
            break;
        }
        EXPECT_EQ(result, c.code);
        EXPECT_EQ(message, text);
        // Printed with one period whether the message keeps it or not.
        const std::string stem = text.back() == '.' ? text.substr(0, text.size() - 1) : text;
        EXPECT_NE(Console().find("Error:  " + stem + ". \r\n"), std::string::npos) << Console();
    }
}

// The index selects the record to be read. The chip sends the address before the space: the
// description's 0x304,0x102 come out as space 0x102 and address 0x304, and the other three keep
// their order.
TEST_F(KvdCommands, RecordsSplitIntoTheirFiveValuesOnEveryRoad) {
    for (Road road : {Road::Disk, Road::I2C, Road::Hid}) {
        SCOPED_TRACE(Faces(road) + std::string(road == Road::I2C ? " i2c" : ""));
        Open(road);
        EnterIsp();
        std::string message;
        ASSERT_EQ(Index(7, message), 1);
        for (bool resource : {true, false}) {
            // Zeroed for each kind, so values left from the first read can't pass for those of the
            // second.
            DWORD values[5] = {};
            ASSERT_EQ(Information(resource, values, message), 1) << message;
            EXPECT_EQ(std::vector<DWORD>(values, values + 5),
                      (std::vector<DWORD>{0x102, 0x304, 0x506, 0x708, 0x90A}));
        }
        // The message is that of the last read, so this relies on the user space record coming
        // second in the loop above.
        if (road != Road::Hid) {
            EXPECT_EQ(message, std::string("Run KVD ISP get user space Information") +
                                   (road == Road::I2C ? " using I2C protocol" : "") +
                                   " success(Space:0x102, Address:0x304)");
        }
    }
}

// Every cut reply has to fail, leave the caller's buffers as they were and be the last thing sent.
// The runs below fill their outputs with marker values, so a partial copy would show.
TEST_F(KvdCommands, EveryReplyCutShortFailsOnEveryRoadAndNothingFollowsIt) {
    struct Case {
        const char* name;
        Road road;
        const char* fault;
        std::function<int(KvdCommands&, std::string&)> run;
        int code;
        const char* says; // the command and both lengths, in the link's text
    };
    // The records: the values stay as they were.
    const auto record = [](bool resource) {
        return [resource](KvdCommands& t, std::string& message) {
            EXPECT_EQ(t.Index(7, message), 1);
            DWORD values[5] = {1, 2, 3, 4, 5};
            const int result = t.Information(resource, values, message);
            EXPECT_EQ(std::vector<DWORD>(values, values + 5), (std::vector<DWORD>{1, 2, 3, 4, 5}));
            return result;
        };
    };
    // 0x55 is not a status the box is set to give, so finding it afterwards shows that the output
    // was not written.
    const auto status = [](KvdCommands& t, std::string&) {
        BYTE value = 0x55;
        const int result = t.road == Road::I2C ? t.box->CallReadStatusI2C(value, kI2C) : t.box->CallReadStatus(value);
        EXPECT_EQ(value, 0x55);
        return result;
    };
    const auto readPage = [](KvdCommands& t, std::string& message) {
        std::vector<BYTE> back(512, 0x77);
        const int result = t.ReadPage(0, back.data(), message);
        EXPECT_EQ(back, std::vector<BYTE>(512, 0x77));
        return result;
    };
    const auto readPartial = [](KvdCommands& t, std::string& message) {
        std::vector<BYTE> back(20, 0x77);
        const int result = t.ReadPartial(0x10, back.data(), 20, message);
        EXPECT_EQ(back, std::vector<BYTE>(20, 0x77));
        return result;
    };
    // This one checks no output, as the cut falls on the echo that follows the page and not on
    // data meant for the caller.
    const auto writePage = [](KvdCommands& t, std::string& message) {
        t.WriteStart();
        const auto page = Pattern(512, 9);
        return t.WritePage(0, page.data(), message);
    };
    const auto checksum = [](KvdCommands& t, std::string&) { return t.Checksum(0, 0); };
    const auto touch = [](KvdCommands& t, std::string& message) {
        std::vector<BYTE> back(256, 0x77);
        const int result = t.road == Road::I2C ? t.box->RunKVDUploadTouchConfigurationI2C(back.data(), 256, message, kI2C)
                                               : t.box->RunKVDUploadTouchConfiguration(back.data(), 256, message);
        EXPECT_EQ(back, std::vector<BYTE>(256, 0x77));
        return result;
    };
    // Accepts the command and then loses the echo: the caller's echo byte has to stay at 0x55 and
    // not become 0.
    const auto playback = [](KvdCommands& t, std::string&) {
        const BYTE play[] = {0x7D, 0x01, 0x10, 0x00};
        BYTE echo[1] = {0x55};
        const int result = t.box->RunKVDISPMultiplePlayback(play, 4, echo, 1);
        EXPECT_EQ(echo[0], 0x55);
        return result;
    };
    // Lengths differ by road. The disk face asks for the reply itself, 13 bytes for a record or
    // 513 for a page with its check byte; HID reads whole 513-byte reports, so its texts count
    // those. The fault numbers follow the frames: over HID a raw command is a header and an
    // acknowledge, so EF#4 is the acknowledge of the second command, after entering ISP. Several
    // cuts lose a single byte, such as 12 of 13, which a looser length check would let through.
    const Case cases[] = {
        {"resource record", Road::Disk, "Fault1=B4 short 3\n", record(true), 37, "0xB4 with 13 bytes in failed: SCSI status 0x00, 3 of 13"},
        {"user space record", Road::Disk, "Fault1=B4 short 12\n", record(false), 50, "12 of 13"},
        {"resource record", Road::I2C, "Fault1=F4 short 3\n", record(true), 37, "0xF4 with 13 bytes in failed: SCSI status 0x00, 3 of 13"},
        {"user space record", Road::I2C, "Fault1=F4 short 3\n", record(false), 50, "3 of 13"},
        {"resource record", Road::Hid, "Fault1=B4#2 short 6\n", record(true), 48, "The acknowledge of op 0xB4 came back short: 6 of 513 bytes"},
        {"user space record", Road::Hid, "Fault1=B4#2 short 14\n", record(false), 48, "14 of 513"},
        {"status", Road::Disk, "Fault1=EF#2 short 1\n", status, 31, "0xEF with 2 bytes in failed: SCSI status 0x00, 1 of 2"},
        {"status", Road::I2C, "Fault1=F0#2 short 1\n", status, 31, "1 of 2"},
        {"status", Road::Hid, "Fault1=EF#4 short 4\n", status, 31, "op 0xEF came back short: 4 of 513"},
        {"checksum", Road::Disk, "Fault1=EF#2 short 2\n", checksum, 7, "2 of 3"},
        {"read page", Road::Disk, "Fault1=B1 short 100\n", readPage, 7, "0xB1 with 513 bytes in failed: SCSI status 0x00, 100 of 513"},
        {"read page", Road::I2C, "Fault1=F2 short 512\n", readPage, 7, "512 of 513"},
        {"read page", Road::Hid, "Fault1=B1#3 short 100\n", readPage, 54, "The data report of op 0xB1 came back short: 100 of 513 bytes"},
        {"read partial", Road::Disk, "Fault1=B6 short 20\n", readPartial, 7, "20 of 21"},
        {"read partial", Road::Hid, "Fault1=B6#3 short 20\n", readPartial, 54, "op 0xB6 came back short: 20 of 513"},
        {"write page echo", Road::Disk, "Fault1=CB short 1\n", writePage, 30, "sub-command 0xCB: the reply came back short, 1 of 16 bytes"},
        {"write page echo", Road::Hid, "Fault1=CB#2 short 3\n", writePage, 30, "op 0xCB came back short: 3 of 513"},
        {"touch upload", Road::Disk, "Fault1=70 short 256\n", touch, 7, "256 of 257"},
        {"touch upload", Road::I2C, "Fault1=72 short 10\n", touch, 7, "10 of 257"},
        {"playback echo", Road::Disk, "Fault1=CB short 15\n", playback, 45, "15 of 16"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(std::string(one.name) + " " + one.fault);
        Open(one.road, one.fault);
        EnterIsp();
        // Needed for the HID cases, whose text is looked up in the console. It starts after
        // entering ISP so that only the failing operation's lines are there.
        CaptureConsole();
        std::string message;
        EXPECT_EQ(one.run(*this, message), one.code);
        // The disk road keeps the transport's text; the HID road prints its frame's.
        const std::string said = one.road != Road::Hid ? box->GetLastErrorText() : Console();
        EXPECT_NE(said.find(one.says), std::string::npos) << said << " / " << message;
        // The command cut short was the last: no step went on with the zeros it left.
        const auto log = sim::CommandLog::Read(folder->Path());
        // Guards the look at the last entry below, which would be undefined on an empty log.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().fault, "short");
    }
}

// Sends good and bad command forms over each road and checks code, echo, pause and note together,
// so a refused form is shown to have stopped before the chip.
TEST_F(KvdCommands, PlaybackAndVolumeFormsAreCheckedBeforeAnythingIsSent) {
    struct Case {
        std::vector<BYTE> command;
        bool volume;
        int code;
    };
    // Fills the command up to the wanted length with 0x01. What is tested is the count against the
    // length, so the filler's value carries no meaning.
    const auto items = [](std::vector<BYTE> head, size_t count) {
        head.resize(head.size() + count, 0x01);
        return head;
    };
    // A 7D command with count n needs n + 1 bytes after the count: 3 takes 4 of them and refuses 3
    // or 5. The count itself may be 1 to 32. For 72 and 73 the second byte is a channel mask,
    // where 4 is refused; 72 with a count of 2 takes 5 more bytes, 73 takes 7. An unknown first
    // byte such as 55 gives 5 as well.
    const Case cases[] = {
        {items({0x7D, 3}, 4), false, 1},     {items({0x7D, 3}, 3), false, 5},
        {items({0x7D, 3}, 5), false, 5},     {items({0x7D, 0}, 2), false, 5},
        {items({0x7D, 1}, 2), false, 1},     {items({0x7D, 32}, 33), false, 1},
        {items({0x7D, 33}, 34), false, 5},   {items({0x72, 1, 2}, 5), false, 1},
        {items({0x72, 3, 2}, 5), false, 1},  {items({0x72, 4, 2}, 5), false, 5},
        {items({0x72, 1, 2}, 6), false, 5},  {items({0x7A, 2}, 5), false, 1},
        {items({0x7A, 2}, 6), false, 5},     {items({0x73, 2, 2}, 7), false, 1},
        {items({0x73, 4, 2}, 7), false, 5},  {items({0x73, 2, 2}, 6), false, 5},
        {items({0x55, 2}, 4), false, 5},     {{0xF2, 0x01, 0x10, 0x20}, true, 1},
        {{0xF3, 0x01, 0x10, 0x20}, true, 5}, {{0xF2, 0x01, 0x10}, true, 5},
    };
    for (Road road : {Road::Disk, Road::I2C, Road::Hid}) {
        Open(road);
        CaptureConsole();
        for (const Case& one : cases) {
            // The call below has a HID form for playback but none for volume.
            if (road == Road::Hid && one.volume) {
                continue;
            }
            SCOPED_TRACE(Faces(road) + std::string(road == Road::I2C ? " i2c " : " ") +
                         sim::HexBytes(one.command));
            pauses.clear();
            BYTE reply[1] = {};
            const DWORD length = DWORD(one.command.size());
            const int result =
                road == Road::Hid ? box->HIDRunKVDISPMultiplePlayback(one.command.data(), length, reply, 1)
                : one.volume
                    ? (road == Road::I2C
                           ? box->RunKVDSetChannelVolumeI2C(one.command.data(), length, reply, 1, kI2C)
                           : box->RunKVDSetChannelVolume(one.command.data(), length, reply, 1))
                    : (road == Road::I2C
                           ? box->RunKVDISPMultiplePlaybackI2C(one.command.data(), length, reply, 1, kI2C)
                           : box->RunKVDISPMultiplePlayback(one.command.data(), length, reply, 1));
            EXPECT_EQ(result, one.code);
            // 0xA5 is the chip's echo for an accepted command; a refused one leaves the reply at
            // the 0 it was set to.
            EXPECT_EQ(reply[0], one.code == 1 ? 0xA5 : 0);
            // The disk face pauses 200 ms once after an accepted command; a refused one must not
            // pause, and the HID road has no such pause.
            EXPECT_EQ(Count(200), one.code == 1 && road != Road::Hid ? 1u : 0u);
            const std::string kind = one.volume ? "volume " : "play ";
            // All commands of a road go to the same box, and the refused 7D with three bytes is
            // the beginning of the accepted one with four. The exact match in Noted keeps them
            // apart.
            EXPECT_EQ(Noted(kind + sim::HexBytes(one.command)), one.code == 1);
        }
        // The lines name what failed.
        const std::string lines = Console();
        EXPECT_NE(lines.find(
                      "Run KVD ISP multiple playback fail, parameter is valid. Number:0, need between 1~32."),
                  std::string::npos);
        EXPECT_NE(
            lines.find("Run KVD ISP multiple playback silence fail, parameter is valid. Play channel bit "
                       "mask:0x4"),
            std::string::npos);
        EXPECT_NE(
            lines.find("Run KVD ISP multiple playback 2 byte fail, parameter is valid. Number:2, Multiply "
                       "Index count:2"),
            std::string::npos);
        if (road != Road::Hid) {
            EXPECT_NE(lines.find(road == Road::I2C
                                     ? "Run KVD set channel volume function fail fail, parameter is "
                                       "valid. Command:F3"
                                     : "Run KVD set channel volume function fail, parameter is valid. "
                                       "Command:F3"),
                      std::string::npos);
        }
        // Closes the console file before the next Open replaces the folder it lies in.
        g_GlobalSetting.CommandParam.LogFile.reset();
    }
    // One-wire playback: no echo, the rest of the command as data.
    Open(Road::Disk);
    const BYTE oneWire[] = {0xF1, 0x02, 0x10, 0x11};
    EXPECT_EQ(box->RunKVDISPMultiplePlaybackOneWire(oneWire, 4, 1), 1);
    EXPECT_TRUE(Noted("play F1 02 10 11"));
    // The same bytes cut to two: the count still says 2 but no indices follow, so the form is
    // refused with 5. A first byte other than F1 gives 0 instead.
    EXPECT_EQ(box->RunKVDISPMultiplePlaybackOneWire(oneWire, 2, 1), 5);
    const BYTE notOneWire[] = {0x7D, 0x01, 0x10};
    EXPECT_EQ(box->RunKVDISPMultiplePlaybackOneWire(notOneWire, 3, 1), 0);
    // A playback whose echo cannot be read.
    Open(Road::Disk, "Fault1=CB model noecho\n");
    BYTE reply[1] = {};
    const BYTE play[] = {0x7D, 0x01, 0x10};
    // A count of 1 needs four bytes and this has three, so the form check answers 5 before the
    // echo fault can act. The four-byte command below gets through and fails on the echo with 45.
    EXPECT_EQ(box->RunKVDISPMultiplePlayback(play, 3, reply, 1), 5);
    const BYTE playOne[] = {0x7D, 0x01, 0x10, 0x00};
    EXPECT_EQ(box->RunKVDISPMultiplePlayback(playOne, 4, reply, 1), 45);
}

TEST_F(KvdCommands, HidPlaybackFramesFailWithTheirOwnCodes) {
    const BYTE play[] = {0x7D, 0x01, 0x10, 0x00};
    // The op's receipts: the header, its acknowledge, the output report.
    for (const auto& [rule, code] : std::vector<std::pair<std::string, int>>{
             {"Fault1=B2#1 fail\n", 51}, {"Fault1=B2#2 fail\n", 48}, {"Fault1=B2#3 fail\n", 55}}) {
        SCOPED_TRACE(rule);
        Open(Road::Hid, rule);
        BYTE reply[1] = {};
        EXPECT_EQ(box->HIDRunKVDISPMultiplePlayback(play, 4, reply, 1), code);
    }
}

// 300 is more than a single byte can hold, so both size bytes of the command are in play. It also
// has to equal the size set for the chip.
TEST_F(KvdCommands, TouchConfigurationGoesUpAndDownWhole) {
    for (Road road : {Road::Disk, Road::I2C}) {
        SCOPED_TRACE(road == Road::I2C ? "i2c" : "two-wire");
        Open(road, "KvdTouchSize=300\n");
        EnterIsp();
        const auto touch = Pattern(300, 5);
        std::string message;
        const bool i2c = road == Road::I2C;
        ASSERT_EQ(i2c ? box->RunKVDDownloadTouchConfigurationI2C(touch.data(), 300, message, kI2C)
                      : box->RunKVDDownloadTouchConfiguration(touch.data(), 300, message),
                  1)
            << message;
        // One pause for the download; the upload adds the second one, counted below without
        // clearing in between.
        EXPECT_EQ(Count(50), 1u);
        std::vector<BYTE> back(300);
        ASSERT_EQ(i2c ? box->RunKVDUploadTouchConfigurationI2C(back.data(), 300, message, kI2C)
                      : box->RunKVDUploadTouchConfiguration(back.data(), 300, message),
                  1)
            << message;
        EXPECT_EQ(back, touch);
        EXPECT_EQ(Count(50), 2u);
        // Upload: 0x04, C8 00, the size and the command's check byte.
        EXPECT_TRUE(Noted(std::string(Bus()) + "C8 00 01 2C 0A"));
    }
    // The bad check byte reaches only the 16-byte upload, which returns 62. Sizes of 0 or 2048 are
    // turned down with 61 before any transfer, fault or not.
    Open(Road::Disk, "Fault1=70 model badcheck\nKvdTouchSize=300\n");
    EnterIsp();
    std::vector<BYTE> big(2048);
    std::string message;
    EXPECT_EQ(box->RunKVDUploadTouchConfiguration(big.data(), 16, message), 62);
    EXPECT_EQ(box->RunKVDUploadTouchConfiguration(big.data(), 2048, message), 61);
    EXPECT_NE(message.find("0x7FF"), std::string::npos) << message;
    EXPECT_EQ(box->RunKVDUploadTouchConfiguration(big.data(), 0, message), 61);
    EXPECT_EQ(box->RunKVDDownloadTouchConfiguration(big.data(), 2048, message), 63);
    EXPECT_NE(message.find("0x7FF"), std::string::npos) << message;
    // 2047 is 0x7FF, the largest size allowed, so this one passes the size check and its 7 comes
    // from the transfer itself, not the 63 of a refused size.
    EXPECT_EQ(box->RunKVDDownloadTouchConfiguration(big.data(), 2047, message), 7);
}

TEST_F(KvdCommands, HidRefusesWhatItsBuffersOrReportsCannotHold) {
    // 65-byte reports hold one id byte and 64 of data, far too few for a page and its check byte.
    Open(Road::Hid, "HidOutputLength=65\nHidInputLength=65\n");
    // Opening the device leaves entries of its own, so the log is compared with its state from
    // here and not with an empty one.
    const auto before = ReadAll(*folder / "commands.log");
    BYTE reply[17] = {};
    const BYTE status[] = {0x11, 0xEE};
    // One byte over the 16 that the HID road can return, so it is refused although the command
    // itself is good and the buffer is large enough.
    EXPECT_EQ(box->RunKVDCmdTwoWireToFW(status, 2, reply, 17), 5);
    const auto page = Pattern(512, 1);
    std::vector<BYTE> back(512);
    std::string message;
    EXPECT_EQ(box->HIDRunKVDISPWritePage(0, page.data(), message), 5);
    EXPECT_EQ(box->HIDRunKVDISPWritePartial(0, page.data(), 10, message), 5);
    EXPECT_EQ(box->HIDRunKVDISPReadPage(0, back.data(), message), 5);
    EXPECT_EQ(box->HIDRunKVDISPReadPartial(0, back.data(), 10, message), 5);
    // The text of the last refusal names the report length that was too small.
    EXPECT_NE(message.find("65"), std::string::npos) << message;
    // Nothing reached the box.
    EXPECT_EQ(ReadAll(*folder / "commands.log"), before);
    // The HID road's raw command: up to 16 reply bytes come back.
    EXPECT_EQ(box->RunKVDCmdTwoWireToFW(status, 2, reply, 16), 1);
    EXPECT_EQ(reply[0], 0x40);
    EXPECT_EQ(reply[1], 0xBF);
}

} // namespace
