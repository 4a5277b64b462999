// A debugger host of the emulator driver: it loads Halcyd.so from a module folder of its own over a
// simulated box and drives the target through the interfaces only: runs to breaks, steps, stops,
// resets, reads and writes memory in both address forms, sets breakpoints of both sorts and keeps
// the comparator table in a file. What the box did is checked in its simulation state.
#include "HostDriver.h"
#include "I_WIce.h"
#include "Platform/MessageTarget.h"
#include "Platform/PrivateProfile.h"
#include "Session/sIceBreakRecord.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks the driver as a debugger would use it, comparing what its calls return with what the
// simulated box recorded. One driver library and module folder serve the whole program, while the
// fixture gives each test a new box folder and an opened ice object, closed again afterwards.
// Tests act through ice and through second and icp, two further interfaces of the same object.
// Results are read back from the box's state files and command log, and breaks arrive as messages
// at window. A test must place code in memory and set the PC before it runs the target.
constexpr uint8_t kNop = 0xEA;

// One module folder and one loaded driver for the whole program, as a host has.
class Driver {
public:
    // The local static is built on first use and then shared, so the library is loaded once and
    // its module folder stays on disk until the program ends.
    static Driver& Instance() {
        static Driver driver;
        return driver;
    }
    LoadWIceFunc load = nullptr;
    testsupport::TempDir module;

private:
    Driver() {
        // The driver's copy and its settings files all go into one folder, and they are written
        // before the load at the end, so the driver finds them whenever it first reads them.
        hosttest::CopyDriver(module.Path());
        module.Write("ChipProperty.cfg", "[SpeechSupportedMainBody]\nAvailableMainBodys={K210L}\n"
                                         "[K210L]\nICE_ID=2101\n");
        // 0x40000 bytes of program after the code-flash base.
        module.Write("ChipHw.ini", "[K210L]\nItem6=0x41000\n");
        module.Write("Diag/mUsbIce.ini", "[K210]\r\nUsbFwPath=IceFw.bin\r\nUpgradeFWFlag=2\r\n");
        module.Write("ZoLog.ini", "[Log]\nLevel=0\n");
        module.Write("IceFw.bin", std::string(0x400, '\x11'));
        load = hosttest::LoadDriver(module.Path());
    }
};

class HalcydHostDebug : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Driver::Instance().load, nullptr) << dlerror();
        m_box.Write("boxes.ini", "[ICE]\nKind=icebox\nFaces=disk\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\n"
                                 "Firmware=01.02.03.04\nChipId=0x2101\nApromSize=256K\n"
                                 "Flash3Id=EF 40 16 00\nFlash3Size=1M\n");
        // The variable has to name this test's box before the driver is asked to open one.
        // TearDown leaves it set, because the next SetUp overwrites it.
        setenv("FLASHPRESS_SIM", m_box.Path().c_str(), 1);
        I_WIce* raw = nullptr;
        ASSERT_EQ(Driver::Instance().load(&raw, "K210L"), S_OK);
        ice.reset(raw);
        void* out = nullptr;
        ASSERT_EQ(ice->QueryInterface(kWIce2Interface, &out), S_OK);
        second = static_cast<I_WIce2*>(out);
        ASSERT_EQ(ice->QueryInterface(kWIceICPInterface, &out), S_OK);
        icp = static_cast<I_WIce_ICP*>(out);
        // The recorder is attached before the box is opened, so it also receives anything the
        // driver sends while opening. It is the only window given to the driver here, and
        // RunToBreak finds its break notices there.
        ASSERT_EQ(ice->SetMainWnd(&window), S_OK);
        ASSERT_EQ(ice->OpenIce("USB", nullptr, nullptr, nullptr), S_OK);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so ice may still be null
        // here.
        if (ice) {
            ice->CloseIce();
        }
        ice.reset();
    }
    // Writes target code in bank 0. The count goes in as the wanted length and comes back as the
    // length written, so both result and count are checked. A failed ASSERT here leaves only this
    // helper, and the calling test carries on.
    void Code(int32_t offset, std::vector<uint8_t> bytes) {
        int32_t count = static_cast<int32_t>(bytes.size());
        ASSERT_EQ(ice->MemoryBlockWrite(0, offset, &count, bytes.data()), S_OK);
        ASSERT_EQ(count, static_cast<int32_t>(bytes.size()));
    }
    std::string State(const char* name) const { return testsupport::ReadAll(m_box.Path() / "state/ICE" / name); }
    // The file is read anew on each call, so the answer is the box's present state. Numbers come
    // back as decimal text, so a PC of 0x1000 reads "4096"; a missing key gives an empty string.
    std::string Cpu(const char* key) const {
        return platform::PrivateProfile((m_box.Path() / "state/ICE/values.ini").string())
            .Read("Model", key)
            .value_or("");
    }
    // The command blocks the box received with this code.
    std::vector<std::vector<uint8_t>> Blocks(int code) const {
        // A log line holds box, face, direction and length, followed by the block's bytes in hex.
        // The code is the second byte, block[1]. Lines with fewer than 16 bytes, from another face
        // or marked as a fault are left out, so a test counts only complete blocks that were not
        // faulted.
        std::vector<std::vector<uint8_t>> blocks;
        std::ifstream log(m_box.Path() / "commands.log");
        for (std::string line; std::getline(log, line);) {
            std::istringstream fields(line);
            std::string box, face, direction, length;
            if (!(fields >> box >> face >> direction >> length) || face != "disk") {
                continue;
            }
            std::vector<uint8_t> block;
            std::string byte;
            // The size is tested first, so reading stops after 16 bytes and whatever follows on
            // the line is never parsed as hex.
            while (block.size() < 16 && fields >> byte) {
                block.push_back(static_cast<uint8_t>(std::stoi(byte, nullptr, 16)));
            }
            if (block.size() == 16 && block[1] == code && line.find(" fault ") == std::string::npos) {
                blocks.push_back(block);
            }
        }
        return blocks;
    }
    // Runs until the driver's break notice and hands it back.
    sIceBreakRecord RunToBreak(WPARAM expectedKind = 1) {
        // Notices of an earlier run must go first, or the wait below would end at once on an old
        // break.
        window.Clear();
        EXPECT_EQ(ice->Run(6, 0), S_OK);
        // Run returns before the target breaks, so the result is awaited as a message, for at most
        // 20 seconds.
        EXPECT_TRUE(window.WaitFor(
            [](const std::vector<platform::Message>& messages) {
                for (const auto& message : messages) {
                    if (message.id == WM_USER + 560) {
                        return true;
                    }
                }
                return false;
            },
            20s));
        sIceBreakRecord record;
        const auto notices = window.MessagesWithId(WM_USER + 560);
        if (notices.empty()) {
            return record;
        }
        EXPECT_EQ(notices[0].wParam, expectedKind);
        // The payload is copied only if its size matches the record exactly. Otherwise the caller
        // gets the record as constructed, as it does when no notice came.
        if (notices[0].payload.size() == sizeof(record)) {
            std::memcpy(&record, notices[0].payload.data(), sizeof(record));
        }
        return record;
    }

    testsupport::TempDir m_box;
    // Declared before ice, so it is destroyed after it: the driver object holds no pointer to a
    // recorder that is already gone.
    platform::MessageRecorder window;
    hosttest::Ice ice;
    // This pointer and icp belong to the object held by ice and must not be used after ice is
    // reset.
    I_WIce2* second = nullptr;
    I_WIce_ICP* icp = nullptr;
};

TEST_F(HalcydHostDebug, RunsToASoftwareBreakStepsStopsAndResets) {
    // Eight NOPs fill 0x1000 to 0x1007, and the last three bytes jump back to 0x1000 (address low
    // byte first). The loop keeps the target running until a break or a stop.
    Code(0x1000, {kNop, kNop, kNop, kNop, kNop, kNop, kNop, kNop, 0x4C, 0x00, 0x10});
    uint8_t saved = 0;
    int32_t software = 0;
    // With a last argument of 0 the break is a software one: the call hands back the opcode it
    // found there and sets software to 1.
    ASSERT_EQ(second->SetBreakPoint(0, 0x1005, &saved, &software, 0), S_OK);
    EXPECT_EQ(saved, kNop);
    EXPECT_EQ(software, 1);
    ASSERT_EQ(ice->Restart(), S_OK);
    EXPECT_EQ(Cpu("Pc"), "4096");

    const sIceBreakRecord record = RunToBreak();
    EXPECT_EQ(record.cause, 0xE4);
    EXPECT_EQ(record.flags, sIceBreakRecord::kProgramCounter);
    // The PC rests on the breakpoint's own address, not behind it.
    EXPECT_EQ(Cpu("Pc"), std::to_string(0x1005));
    int32_t info = 0;
    EXPECT_EQ(second->GetBreakInfo(&info), S_OK);
    EXPECT_EQ(info, 0xE4);

    ASSERT_EQ(second->DelBreakPoint(0, 0x1005, &saved, &software, 0), S_OK);
    // Deleting the break restores the opcode. Code flash begins at 0x1000, so address 0x1005 is
    // byte 5 of aprom.bin. The step that follows then executes a plain one-byte NOP and ends at
    // 0x1006.
    EXPECT_EQ(static_cast<uint8_t>(State("aprom.bin")[5]), kNop);
    ASSERT_EQ(ice->StepInto(), S_OK);
    EXPECT_EQ(Cpu("Pc"), std::to_string(0x1006));
    ASSERT_EQ(ice->SetPC(0x1002, 0x1002), S_OK);
    EXPECT_EQ(Cpu("Pc"), std::to_string(0x1002));
    int32_t bank = -1;
    int32_t offset = -1;
    ASSERT_EQ(ice->GetPC(&bank, &offset), S_OK);
    EXPECT_EQ(bank, 0);
    EXPECT_EQ(offset, 0x1002);

    // No breakpoint is left, so the loop runs on. A second Run is refused while the target is
    // running, and only Stop brings it to a halt.
    ASSERT_EQ(ice->Run(6, 0), S_OK);
    EXPECT_EQ(ice->Run(6, 0), E_FAIL);
    EXPECT_NE(Cpu("Cpu"), "halt");
    ASSERT_EQ(ice->Stop(), S_OK);
    EXPECT_EQ(Cpu("Cpu"), "halt");
    ASSERT_EQ(ice->Reset(), S_OK);
    EXPECT_EQ(Cpu("Pc"), "4096");
    ASSERT_EQ(ice->Restart(), S_OK);
    EXPECT_EQ(static_cast<uint8_t>(State("sfr.bin")[0x92]), 0xFF);
    EXPECT_EQ(ice->Run(7, 0), E_FAIL);
}

TEST_F(HalcydHostDebug, MemoryInBothAddressFormsStopsAtTheEndOfEachSpace) {
    // bank 3, offset 0x8010 is linear 0x18010 (code flash 0x17010); bank 3, offset 0x0010 is 0x10.
    const uint8_t value = 0xA7;
    // From offset 0x8000 up, the linear address is bank * 0x8000 plus the offset's low 15 bits: 3
    // * 0x8000 + 0x10 = 0x18010. Below 0x8000 the bank plays no part, so the next write lands in
    // RAM at 0x10.
    ASSERT_EQ(second->MemoryWrite(3, 0x8010, &value, 0), S_OK);
    ASSERT_EQ(ice->MemoryWrite(3, 0x0010, &value), S_OK);
    EXPECT_EQ(static_cast<uint8_t>(State("aprom.bin")[0x17010]), value);
    EXPECT_EQ(static_cast<uint8_t>(State("ram.bin")[0x10]), value);
    uint8_t byte = 0;
    ASSERT_EQ(ice->MemoryRead(3, 0x8010, &byte), S_OK);
    EXPECT_EQ(byte, value);

    std::vector<uint8_t> data(0x240);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i ^ 0x5C);
    }
    int32_t count = static_cast<int32_t>(data.size());
    ASSERT_EQ(second->MemoryBlockWrite(1, 0x81F0, &count, data.data(), 0), S_OK);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(ice->MemoryBlockRead(1, 0x81F0, &count, back.data()), S_OK);
    EXPECT_EQ(back, data);
    // Bank 1, offset 0x81F0 is linear 0x81F0, and less the code-flash base of 0x1000 that is
    // 0x71F0 in the image.
    EXPECT_EQ(State("aprom.bin").substr(0x71F0, data.size()), std::string(data.begin(), data.end()));
    count = 7;
    ASSERT_EQ(ice->MemoryBlockFill(0, 0x3000, &count, "xyz"), S_OK);
    EXPECT_EQ(count, 7);
    // The three-byte pattern repeats and is cut at the count, giving seven bytes. The eighth is
    // still 0xFF, which shows that the fill did not run over.
    EXPECT_EQ(State("aprom.bin").substr(0x2000, 8), "xyzxyzx\xFF");

    // The count is both input and output. A transfer that meets the program end succeeds with a
    // smaller count: bank 7, offset 0xFFFC is linear 0x3FFFC, which leaves 4 bytes before 0x40000.
    // In data space a failed read leaves the count at 16, while a failed write sets it to 0.
    struct Case {
        const char* what;
        int32_t bank, offset, count;
        bool write;
        HRESULT result;
        int32_t countAfter;
    };
    for (const Case& c : std::vector<Case>{
             {"4 bytes before the program end", 7, 0xFFFC, 16, false, S_OK, 4},
             {"at the program end", 8, 0x8000, 16, false, S_OK, 0},
             {"written at the program end", 8, 0x8000, 16, true, S_OK, 0},
             {"data space, no image", 0x80, 0x8000, 16, false, E_FAIL, 16},
             {"a data-space write", 0x80, 0x8000, 16, true, E_FAIL, 0},
         }) {
        std::vector<uint8_t> buffer(16);
        int32_t n = c.count;
        const HRESULT result = c.write ? second->MemoryBlockWrite(c.bank, c.offset, &n, buffer.data(), 0)
                                       : second->MemoryBlockRead(c.bank, c.offset, &n, buffer.data(), 0);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(n, c.countAfter) << c.what;
    }
    count = -1;
    EXPECT_EQ(ice->MemoryBlockRead(0, 0x2000, &count, back.data()), E_FAIL);
    count = 4;
    EXPECT_EQ(second->MemoryBlockFill(0, 0x3000, &count, "", 0), E_FAIL);
    EXPECT_EQ(ice->MemoryRead(0x80, 0x8000, &byte), E_FAIL);
    // Suppressed updates succeed without a list; otherwise there is none to update.
    EXPECT_EQ(ice->MemUpdate(0, 0, 0x10, 0x10000000), E_FAIL);
    ASSERT_EQ(ice->SetIceFlag(1), S_OK);
    EXPECT_EQ(ice->MemUpdate(0, 0, 0x10, 0x10000000), S_OK);
}

TEST_F(HalcydHostDebug, ComparatorsBreakTheRunAndTheTableGoesToAFileAndBack) {
    Code(0x1000, {kNop, kNop, kNop, kNop, kNop, kNop, 0x4C, 0x00, 0x10});
    // Comparator 0 through the in-circuit slot, an entry of kind 1 in the external program.
    ASSERT_EQ(icp->ICPSetHWBreakPoint(0, 1, 0, 0x1004), S_OK);
    ASSERT_EQ(ice->Restart(), S_OK);
    const sIceBreakRecord first = RunToBreak();
    EXPECT_STREQ(first.text, "Break by hardware breakpoint 0");
    EXPECT_EQ(Cpu("Pc"), std::to_string(0x1004));

    const uint8_t external[] = {kNop, kNop, kNop, 0x00};
    // The external program starts at flash address 0, which the target sees as bank 0x80, offset
    // 0x8000: 0x80 * 0x8000 = linear 0x400000. The breakpoint at offset 0x8002 therefore sits on
    // the third NOP.
    ASSERT_EQ(icp->WriteSPIFlash(external, 0, sizeof(external)), S_OK);
    uint8_t saved = 0;
    int32_t software = -1;
    ASSERT_EQ(second->SetBreakPoint(0x80, 0x8002, &saved, &software, 1), S_OK);
    EXPECT_EQ(software, 0);
    // With the one at 0x8002 these make four external breakpoints, and a fifth is refused.
    // Comparator 0, set through icp, does not use up one of the four. Deleting an address that was
    // never set fails too.
    for (int32_t i = 1; i < 4; ++i) {
        ASSERT_EQ(second->SetBreakPoint(0x80, 0x8010 + i, &saved, &software, 1), S_OK);
    }
    EXPECT_EQ(second->SetBreakPoint(0x80, 0x8020, &saved, &software, 1), E_FAIL);
    EXPECT_EQ(second->DelBreakPoint(0x80, 0x8020, &saved, &software, 1), E_FAIL);
    // The box's CPU counts its PC as page byte and 16-bit offset: linear 0x400000 is page 0x40.
    const uint8_t page = 0x40;
    ASSERT_EQ(ice->MemoryWrite(0, 0xF8C, &page), S_OK);
    ASSERT_EQ(ice->SetPC(0, 0), S_OK);
    EXPECT_EQ(RunToBreak().cause, 0xE5);
    // Only the 16-bit offset shows here; the page byte is not part of this value.
    EXPECT_EQ(Cpu("Pc"), "2");

    const std::string path = (m_box.Path() / "breaks.cfg").string();
    ASSERT_EQ(second->SaveBreakConfig(path.c_str()), S_OK);
    const std::string file = testsupport::ReadAll(path);
    ASSERT_EQ(file.size(), 72u);
    // Entry 0: 0x1004 with the opcode-read kind and its mask; entry 4 in use.
    EXPECT_EQ(file.substr(0, 7), std::string("\x04\x10\x00\x00\x00\xFF\xF9", 7));
    // The address is stored low byte first with the bank above the offset, so bank 0x80, offset
    // 0x8002 becomes 0x00808002. This is the banked form, not the linear 0x400002.
    EXPECT_EQ(file.substr(24, 4), std::string("\x02\x80\x80\x00", 4));

    ASSERT_EQ(second->LoadBreakConfig(nullptr), S_OK);
    // Counted after the load with a null path, so that anything that call sends is not taken for
    // the work of the next one.
    const size_t sent = Blocks(0xC4).size();
    ASSERT_EQ(second->LoadBreakConfig(path.c_str()), S_OK);
    const auto blocks = Blocks(0xC4);
    // Each load of a file sends exactly four comparator blocks, so the first new one is at index
    // sent. The later loads bring the total to sent + 8 and sent + 12.
    ASSERT_EQ(blocks.size(), sent + 4);
    // Entry 0 went back to the box at its linear address; the enable word keeps bit 0 alone.
    EXPECT_EQ(std::vector<uint8_t>(blocks[sent].begin() + 2, blocks[sent].begin() + 7),
              (std::vector<uint8_t>{0, 0x00, 0x00, 0x10, 0x04}));
    const auto enables = Blocks(0xC5);
    ASSERT_FALSE(enables.empty());
    EXPECT_EQ(enables.back()[2], 0x01);
    EXPECT_EQ(enables.back()[3], 0x00);
    // A short file is read over the start of the table and one that cannot be opened resets it;
    // the box gets the table either way.
    const std::string shortFile = m_box.Write("short.cfg", "0123456789");
    EXPECT_EQ(second->LoadBreakConfig(shortFile.c_str()), S_OK);
    EXPECT_EQ(Blocks(0xC4).size(), sent + 8);
    EXPECT_EQ(second->LoadBreakConfig((m_box.Path() / "missing.cfg").c_str()), S_OK);
    EXPECT_EQ(Blocks(0xC4).size(), sent + 12);
    // The missing file has reset the table, so the enable bit that entry 0 had after the full load
    // is now clear.
    EXPECT_EQ(Blocks(0xC5).back()[2], 0x00);
    EXPECT_EQ(second->SaveBreakConfig((m_box.Path() / "no/such/folder.cfg").c_str()), E_FAIL);
}

} // namespace
