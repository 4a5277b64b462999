// In-circuit programming from the command line (writer mode 1, /Operation) run as a separate
// process against simulation folders: program and verify on the online box and through the
// emulator (the target's memories read back), a flipped bit failing the verify, erase alone, the
// device check before an operation, the offline box's flashes, and the runs that must not pass:
// an SPI flash image the chip or path cannot take, an operation left with nothing to do, an
// object under another name, an unusable external flash file, a CID or reset level the box
// fails, a chip database value no chip can have, a second run on a box in use, and a stop from
// another process.
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Platform/HelperProcess.h"
#include "Platform/ScopedEnvironment.h"
#include "Platform/SharedMemory.h"
#include "Sim/CommandLog.h"
#include "Support/ProgramModule.h"
#include "Support/UnreadableFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramModule;
using testsupport::ProgramResult;
using testsupport::ReadAll;
using Bytes = std::vector<uint8_t>;

constexpr const char* kChips = "[ICPToolSpeech]\nAvailableSeries = {K210 Series}\n"
                               "[K210 Series]\nAvailableChips = {K210L, K210G}\n"
                               "[K210L]\nApRomSize = 65536\nLdRomSize = 4096\nLdRomStartAddress = 100000\n"
                               "CfgSize = 16\nChipPID = 0x00AB210F\nICE_ID = 0x2101\nSeriesEnum = 0x900001\n"
                               "MainBodySize = 131072\nGeneralMainBodyName = MAINBODY_K210L\nHasExtSPIFlash = 1\n"
                               "[K210G]\nApRomSize = 65536\nLdRomSize = 4096\nLdRomStartAddress = 100000\n"
                               "CfgSize = 16\nChipPID = 0x00AB230F\nICE_ID = 0x2103\nSeriesEnum = 0x900001\n"
                               "MainBodySize = 131072\nGeneralMainBodyName = MAINBODY_K210G\nHasExtSPIFlash = 1\n"
                               "[SupportPackageForm]\nAvailablePackageForm = {PkgSop8, PkgTssop28, PkgLqfp48}\n"
                               "[PkgSop8]\nPackageForm = SOP 8\nPackageSymbol = S\nPacketName = SOP8\n"
                               "[PkgTssop28]\nPackageForm = TSSOP 28\nPackageSymbol = T\nPacketName = TSSOP28\n"
                               "[PkgLqfp48]\nPackageForm = LQFP 48\nPackageSymbol = Q\nPacketName = LQFP48\n";

constexpr const char* kStopBlock = "Global\\FlashpressSharedMemory";

std::string IcpBox(const std::string& extra) {
    return "[ICP]\nKind=icpbox\nFaces=disk\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\nHidProduct=0x5025\n"
           "Firmware=01.02.03.04\n" +
           extra;
}
// The online box with a K210L board behind it.
const std::string kOnlineBox = IcpBox("Cid=0x2101\nPdid=0x00AB210F\nFlash3Size=1M\nFlash3Id=EF 40 14 00\n"
                                      "CfgSize=32\n");
const std::string kOfflineBox = IcpBox("Flash1Size=32M\nFlash2Size=4M\n");
// The emulator's answers for a chip whose board is there.
std::string Emulator(const char* chip, const char* id) {
    return std::string("[Driver]\nPDID=0x00AB210F\nSpiId=0xEF4014\nAprSize=64K\n[Probe.") + chip +
           "]\nResult=0\nBoxFound=1\nBoardFound=1\nChipId=" + id + "\n";
}

Bytes Pattern(size_t count, uint8_t seed) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>((i * 7 + seed + i / 0x4000) % 0xFB);
    }
    return bytes;
}

std::string AsText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A "MergeInfoV1" code area: APROM, LDROM and SPI flash in that order.
std::string Merged(const std::vector<Bytes>& parts) {
    std::string area("MergeInfoV1\0", 12);
    const auto put32 = [&area](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            area += static_cast<char>(v >> (8 * i));
        }
    };
    put32(static_cast<uint32_t>(parts.size()));
    uint32_t offset = 16 + 8 * static_cast<uint32_t>(parts.size());
    for (const Bytes& part : parts) {
        put32(offset);
        put32(static_cast<uint32_t>(part.size()));
        offset += static_cast<uint32_t>(part.size());
    }
    for (const Bytes& part : parts) {
        area += AsText(part);
    }
    return area;
}

Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Head(const Bytes& bytes, size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
}

// The box operation of each command the boxes of a simulation folder received: the disk face's
// sub-command, the op of each HID frame header.
std::vector<uint8_t> BoxOps(const fs::path& folder) {
    std::vector<uint8_t> ops;
    for (const sim::LoggedCommand& command : sim::CommandLog::Read(folder.string())) {
        if (command.face == "disk" && command.block.size() > 1) {
            ops.push_back(command.block[1]);
        } else if (command.face == "hid" && command.direction == "feature-out" && command.block.size() > 2) {
            ops.push_back(command.block[2]);
        }
    }
    return ops;
}

bool HasOp(const fs::path& folder, uint8_t op) {
    const std::vector<uint8_t> ops = BoxOps(folder);
    return std::find(ops.begin(), ops.end(), op) != ops.end();
}

// Whether the chip was sent a whole-chip erase: by the box (0xE9) or through the emulator.
bool Erased(const fs::path& folder) {
    return HasOp(folder, 0xE9) || ReadAll((folder / "halcyd.log").string()).find("EraseWholeChip") != std::string::npos;
}

// The first line after the first "Error: " line that claims success, else empty.
std::string SuccessAfterError(const ProgramResult& result) {
    bool failed = false;
    for (const std::string& line : result.Lines()) {
        failed = failed || line.rfind("Error: ", 0) == 0;
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (failed && lower.find("success") != std::string::npos && lower.find("unsuccess") == std::string::npos) {
            return line;
        }
    }
    return {};
}

// An object file written by the project's own object writer whose body is `body`: the code
// (merged when there is more than the APROM; none when the one part is empty) and the
// configuration word; with `vss`, the trailer's flag that asks for the SPI flash's VSS control pin.
std::string WriteObject(const fs::path& file, const std::vector<Bytes>& parts, const std::string& body,
                        bool vss = false) {
    C_CodeFileHeader header;
    header.format = 0x1100;
    header.variant = 0x3000;
    header.chipID = 0x05880000;
    std::memset(header.bodyName, 0, sizeof header.bodyName);
    std::memcpy(header.bodyName, body.data(), std::min(body.size(), sizeof header.bodyName));
    const std::string code = parts.size() == 1 ? AsText(parts[0]) : Merged(parts);
    std::string written = code + std::string("\x78\x56\x34\x12", 4);
    written.resize(code.size() + 30, '\0');
    written[code.size() + 18] = vss ? 1 : 0;
    const std::string path = file.string();
    EXPECT_TRUE(header.WriteFile(path.c_str(), written.data(), static_cast<DWORD>(written.size()), nullptr, nullptr));
    return path;
}

// The commands that change the chip or its board: the box's erase, memory and SPI flash writes,
// reset level, I/O mode and E8 value; the emulator's erases, writes and register changes.
std::vector<std::string> ChipChanges(const fs::path& folder) {
    std::vector<std::string> changes;
    for (const uint8_t op : BoxOps(folder)) {
        for (const uint8_t changing : {0xE9, 0xE6, 0xAE, 0x74, 0xE8, 0x32, 0x42, 0x45}) {
            if (op == changing) {
                char text[8];
                std::snprintf(text, sizeof text, "0x%02X", op);
                changes.emplace_back(text);
            }
        }
    }
    std::istringstream driver(ReadAll((folder / "halcyd.log").string()));
    for (std::string line; std::getline(driver, line);) {
        if (line.rfind("Erase", 0) == 0 || line.rfind("Write", 0) == 0 || line.rfind("Modify", 0) == 0) {
            changes.push_back(line);
        }
    }
    return changes;
}

std::vector<std::string> LinesOf(const ProgramResult& result, std::string_view prefix) {
    std::vector<std::string> found;
    for (const std::string& line : result.Lines()) {
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

// The lines end in the blank before the line end; it says nothing.
std::string Trimmed(std::string line) {
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

class ConsoleIcpProgram : public ::testing::Test {
protected:
    ConsoleIcpProgram() : module(FLASHPRESS_PROGRAM) { Prepare(module); }

    static void Prepare(const ProgramModule& module) {
        module.Write("Flashpress.ini",
                     "[Main]\nVersion=1.00.000\n[DEFAULT_UI_SHOW]\nMode=1\nUIStyle=0\nSupportWriter=0\n");
        module.Write("ChipProperty.cfg", kChips);
        module.Copy(FLASHPRESS_HALCYD_STANDIN, "Halcyd.so");
        // The box path powers the target's SPI flash through these images before writing it.
        module.Write("Diag/FLASH_LDOEN.bin", "LDO-FLASH");
        module.Write("Diag/USRCFG_LDOEN.bin", "CFG!");
    }

    // A simulation folder of its own: the boxes and the emulator's answers.
    fs::path Attach(const std::string& boxes, const std::string& driver, bool keepPauses = false) {
        const fs::path folder = module.Root() / ("sim" + std::to_string(m_folders++));
        fs::create_directories(folder);
        std::ofstream(folder / "boxes.ini") << "[Simulation]\nKeepPauses=" << (keepPauses ? 1 : 0) << "\n" << boxes;
        std::ofstream(folder / "halcyd.ini") << (driver.empty() ? std::string("[Driver]\n") : driver);
        module.SetEnvironment("FLASHPRESS_SIM", folder.string());
        return folder;
    }

    // An object file whose body is `body`: the code (merged when there is more than the APROM)
    // and the configuration word.
    std::string Object(const std::string& name, const std::vector<Bytes>& parts, const std::string& body) const {
        return WriteObject(module.Root() / name, parts, body);
    }

    ProgramModule module;

private:
    int m_folders = 0;
};

TEST_F(ConsoleIcpProgram, OnlineProgramAndVerifyOnBothPathsWithTheSpiFlashWhereTheChipHasOne) {
    const Bytes aprom = Pattern(0x6100, 3);
    const Bytes spi = Pattern(0x2200, 9);
    const std::string spiFile = module.Write("extra.bin", "spi");
    for (const bool emulator : {false, true}) {
        SCOPED_TRACE(emulator ? "emulator path" : "box path");
        const fs::path folder = Attach(emulator ? "" : kOnlineBox, emulator ? Emulator("K210L", "0x2101") : "");
        const std::string object = Object("tone.obj", {aprom, {}, spi}, emulator ? "K210L_LQFP48" : "K210L");
        std::vector<std::string> arguments = {"/Operation:epv", "/FlashFile:" + object};
        if (emulator) {
            arguments.push_back("/SPIFlashFile:" + spiFile);
        }
        const ProgramResult result = module.Run(arguments);
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        EXPECT_TRUE(result.HasLine("Information:  Set current chip name K210L...")) << Describe(result);
        EXPECT_TRUE(result.HasLine(emulator ? "Information:  Use ICP Interface (ICECLK,ICEDATA)"
                                            : "Information:  Use ICP Interface (BP00,BP01)"))
            << Describe(result);
        EXPECT_TRUE(LinesOf(result, "Error: ").empty()) << Describe(result);
        EXPECT_EQ(Trimmed(result.Lines().back()), "Information:  Terminated to do operation...");
        const fs::path state = folder / "state" / (emulator ? "halcyd" : "ICP");
        EXPECT_EQ(Head(ReadBytes(state / "aprom.bin"), aprom.size()), aprom);
        EXPECT_EQ(Head(ReadBytes(state / (emulator ? "spiflash.bin" : "flash3.bin")), spi.size()), spi);
    }
}

// An SPI flash image the run cannot take (a chip or package without SPI flash, the box path, the
// offline box for such a chip) fails the run before the chip or the box is touched, instead of an
// "Error: " line followed by success without it.
TEST_F(ConsoleIcpProgram, AnSpiFlashImageTheRunWouldDropFailsItBeforeAnyErase) {
    const Bytes aprom = Pattern(0x6100, 3);
    const std::string spiFile = module.Write("extra.bin", "spi");
    const struct {
        const char* name;
        std::string boxes;
        std::string driver;
        std::string body;
        bool offline;
        const char* refusal;
    } cases[] = {
        {"emulator path, SOP8 package", "", Emulator("K210L", "0x2101"), "K210L_SOP8", false,
         "Can't support to program SPIFlash on K210L..."},
        {"emulator path, TSSOP28 package", "", Emulator("K210L", "0x2101"), "K210L_TSSOP28", false,
         "Can't support to program SPIFlash on K210L..."},
        {"emulator path, K210G chip", "", Emulator("K210G", "0x2103"), "K210G", false,
         "Can't support to program SPIFlash on K210G..."},
        {"box path", kOnlineBox, "", "K210L", false,
         "Can't support program SPIFlash on ICP Interface (ICECLK,ICEDATA)..."},
        {"offline box, K210G chip", kOfflineBox, "", "K210G", true, "Can't support to program SPIFlash on K210G..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = Attach(c.boxes, c.driver);
        const std::string object = Object("tone.obj", {aprom}, c.body);
        const std::vector<std::string> arguments =
            c.offline ? std::vector<std::string>{"/Operation:pv", "/OfflineInternalFlash:" + object,
                                                 "/OfflineExternalFlash:" + spiFile}
                      : std::vector<std::string>{"/Operation:epv", "/FlashFile:" + object, "/SPIFlashFile:" + spiFile};
        const ProgramResult result = module.Run(arguments);
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        const std::vector<std::string> errors = LinesOf(result, "Error: ");
        ASSERT_EQ(errors.size(), 1u) << Describe(result);
        EXPECT_EQ(Trimmed(errors[0]), std::string("Error:  ") + c.refusal);
        EXPECT_FALSE(result.HasLine("All Process Success")) << Describe(result);
        EXPECT_FALSE(Erased(folder)) << Describe(result);
        for (const char* written : {"ICP/aprom.bin", "ICP/flash2.bin", "halcyd/aprom.bin"}) {
            EXPECT_NE(Head(ReadBytes(folder / "state" / written), aprom.size()), aprom) << written;
        }
    }
}

// Erase asked alone erases: the box's whole-chip erase with its blank check on either face, the
// emulator's on its path; the chip is blank afterwards.
TEST_F(ConsoleIcpProgram, EraseAloneLeavesTheChipBlankOnEachPath) {
    const Bytes aprom = Pattern(0x3100, 2);
    const std::string object = Object("tone.obj", {aprom}, "K210L");
    std::string hid = kOnlineBox;
    hid.replace(hid.find("Faces=disk"), 10, "Faces=hid");
    const struct {
        const char* name;
        std::string boxes;
        std::string driver;
        const char* state;
    } cases[] = {
        {"box, disk face", kOnlineBox, "", "ICP"},
        {"box, HID face", hid, "", "ICP"},
        {"emulator", "", Emulator("K210L", "0x2101"), "halcyd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = Attach(c.boxes, c.driver);
        ASSERT_EQ(module.Run({"/Operation:pv", "/FlashFile:" + object}).exitCode, 0);
        const fs::path memory = folder / "state" / c.state / "aprom.bin";
        ASSERT_EQ(Head(ReadBytes(memory), aprom.size()), aprom);

        const ProgramResult result = module.Run({"/Operation:e", "/FlashFile:" + object});
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        EXPECT_TRUE(LinesOf(result, "Error: ").empty()) << Describe(result);
        EXPECT_TRUE(Erased(folder)) << Describe(result);
        EXPECT_EQ(result.HasLine("Information:  Blank Check Flash..."), c.driver.empty()) << Describe(result);
        const Bytes chip = ReadBytes(memory);
        EXPECT_EQ(chip, Bytes(chip.size(), 0xFF));
    }
}

// A run that would do less than it was asked (no image to program or verify, a verify of a chip
// it has just erased, an erase the offline box cannot do) is refused before the box hears an erase.
TEST_F(ConsoleIcpProgram, ARunThatWouldLeaveAnOperationUndoneIsRefusedBeforeAnyErase) {
    const std::string object = Object("tone.obj", {Pattern(0x900, 6)}, "K210L");
    const struct {
        const char* name;
        std::string boxes;
        std::string driver;
        std::vector<std::string> arguments;
        const char* refusal;
    } cases[] = {
        {"program without an image, box", kOnlineBox, "", {"/Operation:pv"},
         "No image to program: give the flash file"},
        {"verify without an image, emulator", "", Emulator("K210L", "0x2101"), {"/Operation:v"},
         "No image to verify: give the flash file"},
        {"erase then verify only, box", kOnlineBox, "", {"/Operation:ev", "/FlashFile:" + object},
         "Erase with verify but without program is not run: the verify would compare an erased chip"},
        {"erase then verify only, emulator", "", Emulator("K210L", "0x2101"), {"/Operation:ev", "/FlashFile:" + object},
         "Erase with verify but without program is not run: the verify would compare an erased chip"},
        {"erase without a chip to blank-check, box", kOnlineBox, "", {"/Operation:e"},
         "Erase needs the chip for its blank check: no chip is chosen (give the flash file or /Device)"},
        {"erase alone, offline box", kOfflineBox, "", {"/Operation:e", "/OfflineInternalFlash:" + object},
         "The offline box is only given images: erase alone can't be done on it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = Attach(c.boxes, c.driver);
        const ProgramResult result = module.Run(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        const std::vector<std::string> errors = LinesOf(result, "Error: ");
        ASSERT_FALSE(errors.empty()) << Describe(result);
        EXPECT_EQ(Trimmed(errors.back()), std::string("Error:  ") + c.refusal) << Describe(result);
        EXPECT_FALSE(result.HasLine("All Process Success")) << Describe(result);
        EXPECT_FALSE(Erased(folder)) << Describe(result);
    }
}

// /Device beside another option runs the check and then the rest: an operation programs the chip,
// a reset level reaches the box.
TEST_F(ConsoleIcpProgram, TheDeviceCheckIsFollowedByWhatElseWasAsked) {
    const Bytes aprom = Pattern(0x2300, 8);
    const std::string object = Object("tone.obj", {aprom}, "K210L");
    const fs::path folder = Attach(kOnlineBox, "");
    const ProgramResult programmed = module.Run({"/Operation:epv", "/Device:K210L", "/FlashFile:" + object});
    EXPECT_EQ(programmed.exitCode, 0) << Describe(programmed);
    EXPECT_TRUE(programmed.HasLine("Information:  Terminated to check connection...")) << Describe(programmed);
    EXPECT_TRUE(programmed.HasLine("All Process Success")) << Describe(programmed);
    EXPECT_EQ(Head(ReadBytes(folder / "state" / "ICP" / "aprom.bin"), aprom.size()), aprom);

    const fs::path other = Attach(kOnlineBox, "");
    const ProgramResult reset = module.Run({"/Device:K210L", "/SetReset:1"});
    EXPECT_EQ(reset.exitCode, 0) << Describe(reset);
    EXPECT_TRUE(reset.HasLine("Information:  Terminated to check connection...")) << Describe(reset);
    EXPECT_TRUE(HasOp(other, 0xAE)) << Describe(reset);
}

// One box, one process: from the path check to the end of the programming the box stays this
// run's, on the box's path and on the emulator's, so a second run from a run-time folder of its
// own, started in between, is refused and drives neither the box nor the emulator: on the
// operation's own road, and on /Device's, which takes the box before its check. The refusal is
// its one error: nothing is tried after it.
TEST_F(ConsoleIcpProgram, ASecondRunBetweenTheCheckAndTheProgrammingIsRefused) {
    const Bytes aprom = Pattern(0x2300, 8);
    const std::string object = Object("tone.obj", {aprom}, "K210L");
    const std::vector<std::string> arguments = {"/Operation:epv", "/FlashFile:" + object};
    const std::vector<std::string> secondRuns[] = {
        arguments,
        {"/Operation:epv", "/Device:K210L", "/FlashFile:" + object},
    };
    // The first run is held in its first command after the check (the box's hold rule, or its
    // driver's on the emulator's path), which lets go of the box's state as a real box's wait
    // does: a run stopped at a line instead may be stopped inside a command, holding that state.
    const struct {
        const char* path;
        std::string boxes;
        std::string driver;
        std::string chipsHome; // where the first run's image lands
    } paths[] = {
        {"Information:  Use ICP Interface (BP00,BP01)", kOnlineBox + "Fault1=E7#1 hold 60000\n", "", "ICP"},
        {"Information:  Use ICP Interface (ICECLK,ICEDATA)", kOnlineBox,
         "[Driver]\nHold=TransferRamBlock#1 60000\n" + Emulator("K210L", "0x2101").substr(9), "halcyd"},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.path);
        const fs::path folder = Attach(path.boxes, path.driver);
        const fs::path held = folder / "state" / path.chipsHome / "held";
        module.SetEnvironment("FLASHPRESS_RUNTIME_DIR", (module.Root() / "first-run").string());
        // What the box and the emulator were sent: the box's command log, the driver's call log.
        const auto sent = [&folder] {
            return std::pair(sim::CommandLog::Read(folder.string()).size(), ReadAll((folder / "halcyd.log").string()));
        };
        std::vector<ProgramResult> second;
        std::vector<bool> untouched;
        const auto runSecond = [&](pid_t) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!fs::exists(held) && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            module.SetEnvironment("FLASHPRESS_RUNTIME_DIR", (module.Root() / "second-run").string());
            for (const auto& run : secondRuns) {
                const auto before = sent();
                second.push_back(module.Run(run));
                untouched.push_back(sent() == before);
            }
            std::error_code ignored;
            fs::remove(held, ignored);
        };
        const ProgramResult first = module.Run(arguments, std::chrono::seconds(240), {path.path, {}}, runSecond);
        EXPECT_EQ(first.exitCode, 0) << Describe(first);
        ASSERT_EQ(second.size(), std::size(secondRuns)) << Describe(first);
        for (size_t i = 0; i < second.size(); ++i) {
            SCOPED_TRACE(secondRuns[i][1]);
            EXPECT_EQ(second[i].exitCode, 1) << Describe(second[i]);
            EXPECT_FALSE(second[i].HasLine("All Process Success")) << Describe(second[i]);
            EXPECT_TRUE(untouched[i]) << Describe(second[i]);
            const auto errors = LinesOf(second[i], "Error: ");
            ASSERT_EQ(errors.size(), 1u) << Describe(second[i]);
            EXPECT_NE(errors[0].find("Already other process access"), std::string::npos) << Describe(second[i]);
        }
        EXPECT_EQ(Head(ReadBytes(folder / "state" / path.chipsHome / "aprom.bin"), aprom.size()), aprom);
    }
}

// SIGTERM or SIGINT asks the run to stop: it ends through the interrupt's road with an "Error: "
// line and exit 1 instead of dying between two box commands; a second signal ends it at once.
TEST_F(ConsoleIcpProgram, AStopSignalEndsTheRunWithAnErrorLine) {
    const std::string object = Object("tone.obj", {Pattern(0x6100, 3)}, "K210L");
    const struct {
        const char* name;
        std::vector<int> signals;
        std::vector<int> exitCodes;
        const char* line; // null: the run ends at once, with no line of its own
    } cases[] = {
        {"SIGTERM", {SIGTERM}, {1}, "Error:  The run was stopped by SIGTERM before it finished."},
        {"SIGINT", {SIGINT}, {1}, "Error:  The run was stopped by SIGINT before it finished."},
        // Two of one kind may arrive as one; two kinds are two requests, the second ends the run.
        {"a second signal", {SIGTERM, SIGINT}, {128 + SIGTERM, 128 + SIGINT}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Attach(kOnlineBox, "");
        const ProgramResult result = module.Run({"/Operation:epv", "/FlashFile:" + object}, std::chrono::seconds(240),
                                                {"Information:  Use ICP Interface (BP00,BP01)", c.signals});
        EXPECT_NE(std::find(c.exitCodes.begin(), c.exitCodes.end(), result.exitCode), c.exitCodes.end())
            << Describe(result);
        if (c.line != nullptr) {
            EXPECT_EQ(Trimmed(result.Lines().back()), c.line) << Describe(result);
            EXPECT_FALSE(result.HasLine("Programming Success")) << Describe(result);
        } else {
            EXPECT_FALSE(result.HasLine("The run was stopped")) << Describe(result);
        }
    }
}

// The process's one stop (SIGINT, SIGTERM, the outside stop flag of /EnableInterrupt) reaches each
// ICP road: asked while a command before the first chip-changing one is held by the box (or a
// driver call by the emulator), the run ends with nothing changed; asked while the first
// chip-changing command is held, the run ends at the end of that command. Either way within a
// second, with an "Error: " line, exit 1 and no success line. The boxes keep their pauses. The
// offline box's first command is already a change (its reset level): before it, the stop comes
// on a line, in the wait after the object's check, too short for the outside flag's poll.
TEST_F(ConsoleIcpProgram, AStopEndsEachRoadWithTheCommandInHand) {
    const std::string object = Object("tone.obj", {Pattern(0x2100, 3)}, "K210L");
    const std::string key = module.Folder() + "/ZoInterrupt.ini";
    const std::string runtime = (module.Root() / "run").string();
    module.SetEnvironment("FLASHPRESS_RUNTIME_DIR", runtime);
    std::string hid = kOnlineBox;
    hid.replace(hid.find("Faces=disk"), 10, "Faces=hid");
    enum class Stop { Interrupt, Terminate, OutsideFlag };
    const char* const stopNames[] = {"SIGINT", "SIGTERM", "the outside stop flag"};
    struct Timing {
        // The hold rule (the emulator's: its driver's), or (`line`) the line the stop follows at once.
        std::string at;
        bool changed;
        bool line = false;
    };
    const struct {
        const char* name;
        std::string boxes;
        std::string driver;
        std::vector<std::string> operations;
        // Per operation: before the first change, in the middle.
        std::function<std::pair<Timing, Timing>(const std::string&)> timings;
    } roads[] = {
        {"box, disk face", kOnlineBox, "", {"e", "p", "v", "epv"},
         [](const std::string& op) {
             // The configuration backup's read comes before any change.
             return std::make_pair(Timing{"E7#1 hold 20000", false},
                                   Timing{op.find('e') != std::string::npos ? "E9#1 hold 20000"
                                          : op == "p"                        ? "E6#1 hold 20000"
                                                                             : "E7#3 hold 20000",
                                          op != "v"});
         }},
        {"box, HID face", hid, "", {"e", "p", "v", "epv"},
         [](const std::string& op) {
             return std::make_pair(Timing{"E7#1 hold 20000", false},
                                   Timing{op.find('e') != std::string::npos ? "E9#1 hold 20000"
                                          : op == "p"                        ? "E6#1 hold 20000"
                                                                             : "E7#4 hold 20000",
                                          op != "v"});
         }},
        {"offline box", kOfflineBox, "", {"p", "v", "pv"},
         [](const std::string& op) {
             // Its first command already sets the reset level: the stop comes in the wait that
             // follows the object's check (a verify alone has none, so is stopped in the middle only).
             return std::make_pair(Timing{op == "v" ? "" : "Information:  Check object file is compatible", false, true},
                                   // Its reset level comes first, a change before any verify.
                                   Timing{op == "v" ? "44#1 hold 20000" : "45#1 hold 20000", true});
         }},
        {"emulator", "", Emulator("K210L", "0x2101"), {"e", "p", "v", "epv"},
         [](const std::string& op) {
             // The chip's PDID is read before any change.
             return std::make_pair(Timing{"TransferRamBlock#1", false},
                                   Timing{op.find('e') != std::string::npos ? "EraseWholeChip#1"
                                          : op == "p"                        ? "WriteAPROM#1"
                                                                             : "ReadAPROM#1",
                                          op != "v"});
         }},
    };
    int turn = 0;
    for (const auto& road : roads) {
        for (const std::string& op : road.operations) {
            const auto [before, middle] = road.timings(op);
            const Timing timings[] = {before, middle};
            for (const Timing& timing : timings) {
                if (timing.at.empty()) {
                    continue;
                }
                // The three stops take turns; a run stopped on a line holds no command long enough
                // for the outside flag's poll.
                const Stop stop = static_cast<Stop>(turn++ % (timing.line ? 2 : 3));
                SCOPED_TRACE(std::string(road.name) + ", /Operation:" + op + ", " + stopNames[int(stop)] +
                             (&timing == &timings[1] ? " in the middle" : " before the first change"));
                // A stop on a line has only the few milliseconds the run takes from it to its gate;
                // one that comes after the gate says nothing of it and is asked again. A gate that
                // lets a change through fails each time.
                constexpr int kAttempts = 3;
                for (int attempt = 1;; ++attempt) {
                    const fs::path folder = Attach(road.boxes, road.driver, true);
                    const std::string file =
                        (road.boxes == kOfflineBox ? "/OfflineInternalFlash:" : "/FlashFile:") + object;
                    if (op == "v") {
                        // A verify compares a programmed chip; only the stopped run's commands count.
                        ASSERT_EQ(module.Run({"/Operation:pv", file}).exitCode, 0);
                        fs::remove(folder / "commands.log");
                        fs::remove(folder / "halcyd.log");
                        // The fault rules count the box's commands from here.
                        fs::remove(folder / "state" / "ICP" / "control");
                    }
                    const bool emulator = !road.driver.empty();
                    std::ofstream(folder / "boxes.ini", std::ios::trunc)
                        << "[Simulation]\nKeepPauses=1\n"
                        << road.boxes << (timing.line || emulator ? "" : "Fault1=" + timing.at + "\n");
                    if (emulator) {
                        std::string driver = road.driver;
                        driver.replace(driver.find("[Driver]\n"), 9,
                                       "[Driver]\nHold=" + timing.at + " 20000\n");
                        std::ofstream(folder / "halcyd.ini", std::ios::trunc) << driver;
                    }
                    const fs::path held = folder / "state" / (emulator ? "halcyd" : "ICP") / "held";
                    fs::remove(key);
                    std::vector<std::string> arguments = {"/Operation:" + op, file};
                    if (stop == Stop::OutsideFlag) {
                        arguments.push_back("/EnableInterrupt");
                    }
                    std::chrono::steady_clock::time_point released{};
                    const auto deliver = [&](pid_t pid) {
                        if (!timing.line) {
                            for (int wait = 0; wait < 2000 && !fs::exists(held); ++wait) {
                                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                            }
                            ASSERT_TRUE(fs::exists(held)) << "the box never held " << timing.at;
                        }
                        if (stop == Stop::OutsideFlag) {
                            std::ofstream(key, std::ios::trunc) << "[Interrupt]\nIsInterrupt=1\n";
                            // The key is polled once a second; a sanitizer build on a loaded machine
                            // (CI runs the suites side by side) may take a few.
                            std::this_thread::sleep_for(std::chrono::milliseconds(4000));
                        } else {
                            ::kill(pid, stop == Stop::Interrupt ? SIGINT : SIGTERM);
                        }
                        fs::remove(held);
                        released = std::chrono::steady_clock::now();
                    };
                    const ProgramResult result =
                        module.Run(arguments, std::chrono::seconds(120),
                                   {timing.line ? timing.at : "Information:  Start to do",
                                    {},
                                    std::chrono::milliseconds(0)},
                                   deliver);
                    const auto ended = std::chrono::steady_clock::now();
                    const std::vector<std::string> changes = ChipChanges(folder);
                    if (timing.line && !timing.changed && !changes.empty() && attempt < kAttempts) {
                        std::printf("%s, /Operation:%s: the stop came after the run's gate, run again\n",
                                    road.name, op.c_str());
                        continue;
                    }
                    EXPECT_EQ(result.exitCode, 1) << Describe(result);
                    EXPECT_FALSE(LinesOf(result, "Error: ").empty()) << Describe(result);
                    EXPECT_FALSE(result.HasLine("All Process Success")) << Describe(result);
                    EXPECT_EQ(SuccessAfterError(result), "") << Describe(result);
                    EXPECT_LT(ended - released, std::chrono::seconds(1)) << Describe(result);
                    if (!timing.changed) {
                        EXPECT_EQ(changes, std::vector<std::string>()) << Describe(result);
                    } else if (!timing.line) {
                        // A held change was the last one: the run ended with it.
                        const std::string heldOp = emulator ? timing.at.substr(0, timing.at.find('#'))
                                                            : "0x" + timing.at.substr(0, 2);
                        const auto isHeld = [&heldOp](const std::string& change) {
                            return change.rfind(heldOp, 0) == 0;
                        };
                        if (std::find_if(changes.begin(), changes.end(), isHeld) != changes.end()) {
                            EXPECT_TRUE(isHeld(changes.back())) << Describe(result);
                            EXPECT_EQ(std::count_if(changes.begin(), changes.end(), isHeld), 1)
                                << Describe(result);
                        }
                    }
                    break;
                }
            }
        }
    }
    // The device check before a reset level, and a test script's run: stopped while the box holds
    // the check's (or the script's run's) first command, nothing is set or erased.
    const std::string script = module.Write("scripts/program.txt", "/Operation:epv /FlashFile:" + object + "\n");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* hold;
        int signal;
    } others[] = {
        {"/Device with /SetReset", {"/Device:K210L", "/SetReset:1"}, "E4#1 hold 20000", SIGTERM},
        {"/TestScript", {"/TestScript:" + script}, "E7#1 hold 20000", SIGINT},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        const fs::path folder = Attach(kOnlineBox + "Fault1=" + other.hold + "\n", "", true);
        const fs::path held = folder / "state" / "ICP" / "held";
        std::chrono::steady_clock::time_point released{};
        const ProgramResult result = module.Run(
            other.arguments, std::chrono::seconds(120), {"Information:  ", {}, std::chrono::milliseconds(0)},
            [&](pid_t pid) {
                for (int wait = 0; wait < 2000 && !fs::exists(held); ++wait) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                ASSERT_TRUE(fs::exists(held));
                ::kill(pid, other.signal);
                // A script's runs are processes of their own, which hear the stop when the script
                // passes it on: a user's stop during the held command reaches them while the box
                // still holds it, however busy the machine is.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                fs::remove(held);
                released = std::chrono::steady_clock::now();
            });
        EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(1)) << Describe(result);
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_FALSE(LinesOf(result, "Error: ").empty()) << Describe(result);
        EXPECT_EQ(SuccessAfterError(result), "") << Describe(result);
        EXPECT_EQ(ChipChanges(folder), std::vector<std::string>()) << Describe(result);
    }
}

// An empty image is refused before the box or the emulator is reached.
TEST_F(ConsoleIcpProgram, AnEmptyImageIsRefusedBeforeAnyBoxCommand) {
    const std::string empty = module.Write("empty.obj", "");
    const fs::path folder = Attach(kOnlineBox, "");
    const ProgramResult result = module.Run({"/Operation:epv", "/FlashFile:" + empty});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_EQ(LinesOf(result, "Error: "),
              std::vector<std::string>{"Error:  The image file \"" + empty +
                                       "\" is empty (its size reads 0 bytes); nothing would be programmed from it."})
        << Describe(result);
    EXPECT_FALSE(fs::exists(folder / "state" / "ICP" / "aprom.bin"));
}

TEST_F(ConsoleIcpProgram, AFlippedBitFailsTheVerifyOnBothPaths) {
    const Bytes aprom = Pattern(0x5000, 5);
    for (const bool emulator : {false, true}) {
        SCOPED_TRACE(emulator ? "emulator" : "box");
        const fs::path folder = Attach(emulator ? "" : kOnlineBox, emulator ? Emulator("K210L", "0x2101") : "");
        const std::string object = Object("verify.obj", {aprom}, "K210L");
        const ProgramResult programmed = module.Run({"/Operation:epv", "/FlashFile:" + object});
        ASSERT_EQ(programmed.exitCode, 0) << Describe(programmed);
        const ProgramResult verified = module.Run({"/Operation:v", "/FlashFile:" + object});
        EXPECT_EQ(verified.exitCode, 0) << Describe(verified);

        const fs::path memory = folder / "state" / (emulator ? "halcyd" : "ICP") / "aprom.bin";
        Bytes chip = ReadBytes(memory);
        ASSERT_GT(chip.size(), 0x1234u);
        chip[0x1234] ^= 0x10;
        std::ofstream(memory, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(chip.data()), static_cast<std::streamsize>(chip.size()));
        const ProgramResult flipped = module.Run({"/Operation:v", "/FlashFile:" + object});
        EXPECT_EQ(flipped.exitCode, 1) << Describe(flipped);
        EXPECT_TRUE(flipped.HasLine("Flash verifying fail (address:0x00001234)")) << Describe(flipped);
        EXPECT_EQ(Trimmed(flipped.Lines().back()), "Information:  Terminated to do operation...");
    }
}

TEST_F(ConsoleIcpProgram, AnObjectOfNoListedChipEndsBeforeAnyBoxIsTouched) {
    const fs::path folder = Attach(kOnlineBox, "");
    const std::string object = Object("alien.obj", {Pattern(0x100, 1)}, "ZZ9000");
    const ProgramResult result = module.Run({"/Operation:epv", "/FlashFile:" + object});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    const std::vector<std::string> errors = LinesOf(result, "Error: ");
    ASSERT_EQ(errors.size(), 1u) << Describe(result);
    EXPECT_EQ(Trimmed(errors[0]), "Error:  Can't find chip item name from object...");
    EXPECT_EQ(Trimmed(result.Lines().back()), "Information:  Terminated to do operation...");
    EXPECT_FALSE(fs::exists(folder / "state" / "ICP" / "aprom.bin"));
}

TEST_F(ConsoleIcpProgram, AnObjectTheRunCannotReadSaysWhyBeforeAnyBoxIsTouched) {
    const fs::path folder = Attach(kOnlineBox, "");
    const std::string object = testsupport::UnreadableFile(module.Root(), "locked.obj");
    if (object.empty()) {
        GTEST_SKIP() << "no file here that this user cannot read";
    }
    const ProgramResult result = module.Run({"/Operation:epv", "/FlashFile:" + object});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    const std::vector<std::string> errors = LinesOf(result, "Error: ");
    ASSERT_EQ(errors.size(), 2u) << Describe(result);
    EXPECT_EQ(Trimmed(errors[0]), "Error:  cannot open " + object + ": Permission denied");
    EXPECT_EQ(Trimmed(errors[1]), "Error:  Can't find chip item name from object...");
    EXPECT_FALSE(fs::exists(folder / "state" / "ICP" / "aprom.bin"));
}

TEST_F(ConsoleIcpProgram, OfflineBoxGetsTheChipImageWithALimitCount) {
    const Bytes aprom = Pattern(0x3300, 7);
    const fs::path folder = Attach(kOfflineBox, "");
    const std::string object = Object("offline.obj", {aprom}, "K210L");
    const ProgramResult result =
        module.Run({"/Operation:pv", "/OfflineInternalFlash:" + object, "/SetLimitCount:3"});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(LinesOf(result, "Error: ").empty()) << Describe(result);
    EXPECT_TRUE(result.HasLine("Information:  Set current chip name K210L...")) << Describe(result);
    EXPECT_EQ(Trimmed(result.Lines().back()), "Information:  Terminated to do offline operation...");
    const Bytes image = ReadBytes(folder / "state" / "ICP" / "flash2.bin");
    EXPECT_EQ(Head(image, aprom.size()), aprom);
    ASSERT_GT(image.size(), 0x3FF004u);
    EXPECT_EQ(Bytes(image.begin() + 0x3FF000, image.begin() + 0x3FF004), (Bytes{'F', 'P', 'S', '2'}));

    // A limit out of range is refused by the command line before the box is touched again.
    const ProgramResult refused = module.Run({"/Operation:pv", "/OfflineInternalFlash:" + object, "/SetLimitCount:0"});
    EXPECT_EQ(refused.exitCode, 1) << Describe(refused);
    EXPECT_FALSE(LinesOf(refused, "Error: ").empty()) << Describe(refused);
}

// The offline box takes objects of the current UI's family only: another is refused with the
// run's judgement, before the box is opened, so with or without the box the refusal is the same.
TEST_F(ConsoleIcpProgram, AnOfflineObjectOfAnotherUIsFamilyIsRefusedBeforeTheBoxIsOpened) {
    module.Write("Flashpress.ini", "[Main]\nVersion=1.00.000\n[DEFAULT_UI_SHOW]\nMode=1\nUIStyle=1\nSupportWriter=0\n");
    const std::string object = Object("offline.obj", {Pattern(0x3300, 7)}, "K210L");
    for (const std::string& boxes : {kOfflineBox, std::string()}) {
        SCOPED_TRACE(boxes.empty() ? "no box" : "offline box");
        const fs::path folder = Attach(boxes, "");
        const ProgramResult result = module.Run({"/Operation:pv", "/OfflineInternalFlash:" + object});
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_EQ(LinesOf(result, "Error: "),
                  std::vector<std::string>{"Error:  Forbidden: You are downloading a K210L obj file, but current UI "
                                           "is not compatible with this obj file."})
            << Describe(result);
        EXPECT_EQ(BoxOps(folder), std::vector<uint8_t>{}) << Describe(result);
    }
}

// The chip comes from the object's content, but the steps know an object by its name: under
// another name the run is refused, online and offline, before any box hears a command.
TEST_F(ConsoleIcpProgram, AnObjectUnderAnotherNameIsRefusedBeforeAnyBoxCommand) {
    const std::string object = Object("tone.dat", {Pattern(0x800, 2)}, "K210L");
    const std::string refusal =
        "Error:  The file \"" + object + "\" holds an object, but its name does not end in \".obj\".";
    const struct {
        const char* name;
        std::string boxes;
        std::vector<std::string> arguments;
        const char* closing;
    } cases[] = {
        {"program", kOnlineBox, {"/Operation:epv", "/FlashFile:" + object}, "Information:  Terminated to do operation..."},
        {"verify", kOnlineBox, {"/Operation:v", "/FlashFile:" + object}, "Information:  Terminated to do operation..."},
        {"offline", kOfflineBox, {"/Operation:pv", "/OfflineInternalFlash:" + object},
         "Information:  Terminated to do offline operation..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = Attach(c.boxes, "");
        const ProgramResult result = module.Run(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        const std::vector<std::string> errors = LinesOf(result, "Error: ");
        ASSERT_EQ(errors.size(), 1u) << Describe(result);
        EXPECT_EQ(Trimmed(errors[0]), refusal);
        EXPECT_EQ(Trimmed(result.Lines().back()), c.closing);
        EXPECT_TRUE(BoxOps(folder).empty());
    }
}

// The external flash file goes to the offline box's SPI flash 1 as it is; one that gives no data
// fails the run before the box is touched, naming the file and why on the line after the failure.
TEST_F(ConsoleIcpProgram, OfflineExternalFlashLandsOnSpiFlashOne) {
    const Bytes aprom = Pattern(0x1200, 4);
    const Bytes spi = Pattern(0x5100, 8);
    const std::string object = Object("offline.obj", {aprom}, "K210L");
    const fs::path folder = Attach(kOfflineBox, "");
    const ProgramResult result = module.Run({"/Operation:pv", "/OfflineInternalFlash:" + object,
                                             "/OfflineExternalFlash:" + module.Write("external.bin", AsText(spi))});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(LinesOf(result, "Error: ").empty()) << Describe(result);
    EXPECT_EQ(Head(ReadBytes(folder / "state" / "ICP" / "flash1.bin"), spi.size()), spi);
    EXPECT_EQ(Head(ReadBytes(folder / "state" / "ICP" / "flash2.bin"), aprom.size()), aprom);

    const std::string empty = module.Write("empty.bin", "");
    const std::string text = module.Write("external.txt", AsText(spi));
    const std::string unreadable = testsupport::UnreadableFile(module.Root(), "locked.bin");
    const struct {
        std::string file;
        std::string reason;
    } cases[] = {
        {empty, empty + " is empty"},
        {text, text + ": only .obj and .bin files are loaded"},
        {unreadable, "cannot open " + unreadable + ": Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.file.empty()) {
            continue; // no file here that this user cannot read
        }
        const fs::path other = Attach(kOfflineBox, "");
        const ProgramResult failed =
            module.Run({"/Operation:pv", "/OfflineInternalFlash:" + object, "/OfflineExternalFlash:" + c.file});
        EXPECT_EQ(failed.exitCode, 1) << Describe(failed);
        const std::vector<std::string> errors = LinesOf(failed, "Error: ");
        ASSERT_EQ(errors.size(), 2u) << Describe(failed);
        EXPECT_EQ(Trimmed(errors[0]), "Error:  Failed to load SPIFlash content from the file");
        EXPECT_EQ(Trimmed(errors[1]), "Error:  " + c.reason);
        EXPECT_FALSE(failed.HasLine("All Process Success")) << Describe(failed);
        EXPECT_TRUE(BoxOps(other).empty());
    }
}

// Every road loads and judges what it was given before the chip hears a command that changes it:
// a file that is missing, empty, without code, too large, cut short or for another chip, or a
// companion image that is missing, ends the run with an "Error: " line and exit 1, and the box's
// log (or the emulator's) holds no erase, write or reset.
TEST_F(ConsoleIcpProgram, EachRoadJudgesItsInputsBeforeAnyChipChangingCommand) {
    std::string hid = kOnlineBox;
    hid.replace(hid.find("Faces=disk"), 10, "Faces=hid");
    const fs::path inputs = module.Root() / "inputs";
    fs::create_directories(inputs);
    const std::string good = WriteObject(inputs / "good.obj", {Pattern(0x900, 6)}, "K210L");
    Bytes cut = ReadBytes(good);
    cut.resize(256 + 0x100);
    const std::string truncated = module.Write("inputs/truncated.obj", AsText(cut));
    const std::string withSpi = WriteObject(inputs / "spi.obj", {Pattern(0x900, 6), {}, Pattern(0x800, 2)}, "K210L");
    const std::string emptySpi = module.Write("inputs/empty-spi.bin", "");
    const struct {
        const char* name;
        std::string file;
    } files[] = {
        {"missing", (inputs / "missing.obj").string()},
        {"empty", module.Write("inputs/empty.obj", "")},
        {"no code", WriteObject(inputs / "config-only.obj", {Bytes{}}, "K210L")},
        {"too big", WriteObject(inputs / "big.obj", {Pattern(0x10100, 1)}, "K210L")},
        {"truncated", truncated},
        {"wrong chip", WriteObject(inputs / "other.obj", {Pattern(0x900, 6)}, "K210G")},
        {"unlisted chip", WriteObject(inputs / "unlisted.obj", {Pattern(0x900, 6)}, "Z999")},
        {"missing companion", ""},
    };
    const struct {
        const char* name;
        std::string boxes;
        std::string driver;
        bool offline;
    } roads[] = {
        {"box, disk face", kOnlineBox, "", false},
        {"box, HID face", hid, "", false},
        {"emulator", "", Emulator("K210L", "0x2101"), false},
        {"offline box", kOfflineBox, "", true},
    };
    for (const auto& road : roads) {
        for (const auto& input : files) {
            // The offline box programs whichever listed chip the object names: another chip is no
            // wrong one there.
            if (road.offline && std::string(input.name) == "wrong chip") {
                continue;
            }
            SCOPED_TRACE(std::string(road.name) + ", " + input.name);
            std::vector<std::string> arguments = {road.offline ? "/Operation:pv" : "/Operation:epv"};
            const bool companion = input.file.empty();
            if (road.offline) {
                arguments.push_back("/OfflineInternalFlash:" + (companion ? good : input.file));
                if (companion) {
                    arguments.push_back("/OfflineExternalFlash:" + emptySpi);
                }
            } else if (companion && !road.driver.empty()) {
                // The emulator's configuration comes from the object: an SPI flash image alone cannot run.
                arguments.push_back("/SPIFlashFile:" + module.Write("inputs/spi.bin", AsText(Pattern(0x800, 3))));
            } else {
                // The box powers the target's SPI flash through the LDO images, here taken away.
                arguments.push_back("/FlashFile:" + (companion ? withSpi : input.file));
            }
            if (companion && road.driver.empty() && !road.offline) {
                fs::remove(fs::path(module.Folder()) / "Diag" / "FLASH_LDOEN.bin");
            }
            const fs::path folder = Attach(road.boxes, road.driver);
            const ProgramResult result = module.Run(arguments);
            Prepare(module);
            EXPECT_EQ(result.exitCode, 1) << Describe(result);
            EXPECT_FALSE(LinesOf(result, "Error: ").empty()) << Describe(result);
            EXPECT_EQ(SuccessAfterError(result), "") << Describe(result);
            EXPECT_EQ(ChipChanges(folder), std::vector<std::string>()) << Describe(result);
        }
    }
}

// A CID that cannot be read is no CID 0: the board is not taken for the object's, on either face
// of the box, and nothing is erased.
TEST_F(ConsoleIcpProgram, AFailedCidReadEndsTheRunBeforeAnyErase) {
    const std::string object = Object("tone.obj", {Pattern(0x900, 6)}, "K210L");
    for (const char* face : {"disk", "hid"}) {
        SCOPED_TRACE(face);
        std::string box = kOnlineBox + "Fault1=E4 fail\n";
        box.replace(box.find("Faces=disk"), 10, std::string("Faces=") + face);
        const fs::path folder = Attach(box, "");
        const ProgramResult result = module.Run({"/Operation:epv", "/FlashFile:" + object});
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_TRUE(result.HasLine("Error:  Get board CID fail")) << Describe(result);
        EXPECT_TRUE(HasOp(folder, 0xE4));
        EXPECT_FALSE(HasOp(folder, 0xE9));
    }
}

// The device check says why a board is not the device asked for as an error, so that its exit
// status 1 comes with an "Error: " line: a CID that cannot be read (not shown as a CID 0), or
// another chip's board.
TEST_F(ConsoleIcpProgram, ADeviceCheckThatFindsNoValidDeviceSaysWhyAsAnError) {
    const auto onHid = [](std::string box) {
        box.replace(box.find("Faces=disk"), 10, "Faces=hid");
        return box;
    };
    const struct {
        const char* name;
        std::string box;
        const char* error;
    } cases[] = {
        {"CID read fails, disk face", kOnlineBox + "Fault1=E4 fail\n", "Error:  Get board CID fail"},
        {"CID read fails, HID face", onHid(kOnlineBox + "Fault1=E4 fail\n"), "Error:  Get board CID fail"},
        {"another chip's board", IcpBox("Cid=0x2103\nPdid=0x00AB230F\n"),
         "Error:  The board's chip K210G (CID 0x2103) is not the device asked for, K210L (CID 0x2101)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Attach(c.box, "");
        const ProgramResult result = module.Run({"/Device:K210L"});
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_TRUE(result.HasLine(c.error)) << Describe(result);
        EXPECT_TRUE(result.HasLine("Information:  Device Invalid.")) << Describe(result);
        EXPECT_FALSE(result.HasLine("Board CID:0x0000")) << Describe(result);
    }
}

// The whole-chip erase clears the chip on the board: its blank check covers that chip (by the
// board's CID), not the smaller one the object was made for.
TEST_F(ConsoleIcpProgram, TheBlankCheckCoversTheBoardsChipNotTheObjects) {
    std::string chips = kChips;
    chips.replace(chips.find("{K210L, K210G}"), 14, "{K210L, K210G, K210M}");
    chips += "[K210M]\nApRomSize = 12288\nLdRomSize = 4096\nLdRomStartAddress = 100000\nCfgSize = 16\n"
             "ChipPID = 0x00AB2102\nICE_ID = 0x2102\nSeriesEnum = 0x900001\nMainBodySize = 131072\n"
             "GeneralMainBodyName = MAINBODY_K210L\nHasExtSPIFlash = 1\n";
    module.Write("ChipProperty.cfg", chips);
    const std::string object = Object("small.obj", {Pattern(0x900, 6)}, "K210M");
    const fs::path folder = Attach(kOnlineBox, "");
    const ProgramResult result = module.Run({"/Operation:e", "/FlashFile:" + object});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    // The reads after the erase, below the LDROM: they reach the end of the board's 64 KiB.
    uint64_t end = 0;
    bool erased = false;
    for (const sim::LoggedCommand& command : sim::CommandLog::Read(folder.string())) {
        if (command.face != "disk" || command.block.size() < 6) {
            continue;
        }
        erased = erased || command.block[1] == 0xE9;
        if (erased && command.block[1] == 0xE7) {
            const uint32_t address = command.block[2] | command.block[3] << 8 | command.block[4] << 16 |
                                     static_cast<uint32_t>(command.block[5]) << 24;
            if (address < 0x100000) {
                end = std::max<uint64_t>(end, address + command.length);
            }
        }
    }
    EXPECT_TRUE(erased) << Describe(result);
    EXPECT_EQ(end, 0x10000u) << Describe(result);
}

// The path check only probes the box: a CID it fails to read on the HID face, read again by the
// run that relies on it, is said as a warning and the run succeeds.
TEST_F(ConsoleIcpProgram, AFailedCidProbeRetriedByTheRunIsAWarning) {
    const Bytes aprom = Pattern(0x900, 6);
    const std::string object = Object("tone.obj", {aprom}, "K210L");
    std::string box = kOnlineBox + "Fault1=E4#1 fail\n";
    box.replace(box.find("Faces=disk"), 10, "Faces=hid");
    const fs::path folder = Attach(box, "");
    const ProgramResult result = module.Run({"/Operation:epv", "/FlashFile:" + object});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_EQ(LinesOf(result, "Error: "), std::vector<std::string>()) << Describe(result);
    EXPECT_FALSE(LinesOf(result, "Warning:  ").empty()) << Describe(result);
    EXPECT_EQ(Head(ReadBytes(folder / "state" / "ICP" / "aprom.bin"), aprom.size()), aprom);
}

// The reset level set low after the target's SPI flash is a step of the flow like any other: when
// the box refuses it, the flash is not programmed.
TEST_F(ConsoleIcpProgram, ARefusedResetLevelEndsTheOnlineFlow) {
    const Bytes aprom = Pattern(0x2100, 3);
    const std::string object = Object("tone.obj", {aprom, {}, Pattern(0x1100, 9)}, "K210L");
    // The first reset level is the LDO images' high one, the second the low one after the SPI flash.
    const fs::path folder = Attach(kOnlineBox + "Fault1=AE#2 fail\n", "");
    const ProgramResult result = module.Run({"/Operation:epv", "/FlashFile:" + object});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_TRUE(result.HasLine("Error:  Set reset level low fail.")) << Describe(result);
    EXPECT_FALSE(result.HasLine("All Process Success")) << Describe(result);
    EXPECT_NE(Head(ReadBytes(folder / "state" / "ICP" / "aprom.bin"), aprom.size()), aprom);
}

// A size or address of the chip database that no chip can have stops the run by chip, key and
// value before the box hears a command.
TEST_F(ConsoleIcpProgram, AChipWithAnInvalidSizeIsNotRun) {
    const std::string good = "[K210L]\nApRomSize = 65536\n";
    const std::string database = kChips;
    ASSERT_NE(database.find(good), std::string::npos);
    const std::string object = Object("tone.obj", {Pattern(0x900, 6)}, "K210L");
    for (const char* value : {"-65536", "4294967295"}) {
        SCOPED_TRACE(value);
        std::string damaged = database;
        damaged.replace(damaged.find(good), good.size(), std::string("[K210L]\nApRomSize = ") + value + "\n");
        module.Write("ChipProperty.cfg", damaged);
        const fs::path folder = Attach(kOnlineBox, "");
        const ProgramResult result = module.Run({"/Operation:epv", "/FlashFile:" + object});
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        // The parser's own report of the value comes first.
        const std::vector<std::string> errors = LinesOf(result, "Error: ");
        ASSERT_FALSE(errors.empty()) << Describe(result);
        EXPECT_EQ(Trimmed(errors.back()), std::string("Error:  The chip K210L is not run: its item in ChipProperty.cfg "
                                                      "holds the invalid value ApRomSize = ") +
                                              value + ".");
        EXPECT_EQ(Trimmed(result.Lines().back()), "Information:  Terminated to do operation...");
        EXPECT_TRUE(BoxOps(folder).empty());
    }
    module.Write("ChipProperty.cfg", kChips);
}

// With /EnableInterrupt another process stops a run on a slow box through the shared stop byte
// or the interrupt key: the run ends with "Exist external interrupt" and leaves the chip unfinished.
TEST_F(ConsoleIcpProgram, EnableInterruptStopsAnOperation) {
    const Bytes aprom = Pattern(0x10000, 5);
    const std::string object = Object("long.obj", {aprom}, "K210L");
    const std::string runtime = (module.Root() / "run").string();
    module.SetEnvironment("FLASHPRESS_RUNTIME_DIR", runtime);
    testsupport::ScopedEnvironment environment;
    environment.Set("FLASHPRESS_RUNTIME_DIR", runtime);
    const std::string key = module.Folder() + "/ZoInterrupt.ini";
    std::string box = kOnlineBox;
    box.replace(box.find("Faces=disk"), 10, "Faces=hid");
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "interrupt key" : "stop byte");
        const fs::path folder = Attach(box, "", true);
        fs::remove(key);
        std::unique_ptr<testsupport::HelperProcess> stopper;
        std::atomic<bool> running{true};
        std::thread keyWriter;
        if (byKey) {
            // The run clears the key when it starts; the stop is set after that.
            keyWriter = std::thread([&] {
                while (running && ReadAll(key).find("IsInterrupt=0") == std::string::npos) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                if (running) {
                    std::ofstream(key, std::ios::trunc) << "[Interrupt]\nIsInterrupt=1\n";
                }
            });
        } else {
            stopper = std::make_unique<testsupport::HelperProcess>(
                FLASHPRESS_LINKS_HELPER, std::vector<std::string>{"stop", "Global\\FlashpressSharedMemory", "600"});
        }
        const ProgramResult result = module.Run({"/Operation:epv", "/FlashFile:" + object, "/EnableInterrupt"});
        running = false;
        if (keyWriter.joinable()) {
            keyWriter.join();
        }
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_TRUE(result.HasLine("Error:  Exist external interrupt")) << Describe(result);
        EXPECT_FALSE(result.HasLine("All Process Success")) << Describe(result);
        // The outside flag is the process's stop request: the run's end says so last.
        EXPECT_EQ(Trimmed(result.Lines().back()),
                  "Error:  The run was stopped by the outside stop flag before it finished.");
        EXPECT_NE(Head(ReadBytes(folder / "state" / "ICP" / "aprom.bin"), aprom.size()), aprom);
        if (stopper) {
            stopper->CloseInput();
            EXPECT_EQ(stopper->ReadLine(), std::optional<std::string>("open=0"));
        }
    }
}

// Two interruptible runs of one user on two boxes share the stop block's one name: the first to
// end leaves it to the other, which a supervisor still stops through it.
TEST_F(ConsoleIcpProgram, ARunEndingFirstLeavesTheStopBlockToTheOtherRun) {
    const Bytes aprom = Pattern(0x10000, 5);
    const std::string longObject = Object("long.obj", {aprom}, "K210L");
    const std::string shortObject = Object("short.obj", {Pattern(0x100, 2)}, "K210L");
    const std::string runtime = (module.Root() / "run").string();
    testsupport::ScopedEnvironment environment;
    environment.Set("FLASHPRESS_RUNTIME_DIR", runtime);
    const std::string block = platform::SharedMemory::ObjectName(kStopBlock);
    std::string slowBox = kOnlineBox;
    slowBox.replace(slowBox.find("Faces=disk"), 10, "Faces=hid");
    module.SetEnvironment("FLASHPRESS_RUNTIME_DIR", runtime);
    const fs::path slowFolder = Attach(slowBox, "", true);

    // The other box is another module's, with a simulation folder of its own.
    ProgramModule other(FLASHPRESS_PROGRAM);
    Prepare(other);
    const fs::path fastFolder = other.Root() / "sim";
    fs::create_directories(fastFolder);
    std::ofstream(fastFolder / "boxes.ini") << "[Simulation]\nKeepPauses=0\n" << kOnlineBox;
    std::ofstream(fastFolder / "halcyd.ini") << "[Driver]\n";
    other.SetEnvironment("FLASHPRESS_SIM", fastFolder.string());
    other.SetEnvironment("FLASHPRESS_RUNTIME_DIR", runtime);

    ProgramResult slow;
    std::thread slowRun([&] { slow = module.Run({"/Operation:epv", "/FlashFile:" + longObject, "/EnableInterrupt"}); });
    const auto blockExists = [&] {
        const int fd = ::shm_open(block.c_str(), O_RDONLY, 0);
        if (fd >= 0) {
            ::close(fd);
        }
        return fd >= 0;
    };
    const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!blockExists() && std::chrono::steady_clock::now() < waitUntil) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const ProgramResult fast = other.Run({"/Operation:epv", "/FlashFile:" + shortObject, "/EnableInterrupt"});
    // It ends first (at the writer's lock the other run holds), having taken the block's name.
    EXPECT_TRUE(fast.HasLine("Information:  Terminated to do operation...")) << Describe(fast);
    EXPECT_TRUE(blockExists()) << "the run that ended took the name from the one still running";
    testsupport::HelperProcess stopper(FLASHPRESS_LINKS_HELPER, std::vector<std::string>{"stop", kStopBlock, "20"});
    slowRun.join();
    EXPECT_EQ(stopper.ReadLine(), std::optional<std::string>("open=0"));
    EXPECT_EQ(slow.exitCode, 1) << Describe(slow);
    EXPECT_TRUE(slow.HasLine("Error:  Exist external interrupt")) << Describe(slow);
    EXPECT_FALSE(slow.HasLine("All Process Success")) << Describe(slow);
    EXPECT_NE(Head(ReadBytes(slowFolder / "state" / "ICP" / "aprom.bin"), aprom.size()), aprom);
    EXPECT_FALSE(blockExists()) << "the last run left the name behind";
}

// Another user's block, or a link of anyone's, under the stop block's name would leave the run deaf
// to its supervisor: the run does not start, and says which name and why.
TEST_F(ConsoleIcpProgram, AStopBlockNameTakenByAnotherUserOrALinkEndsTheRunBeforeTheBox) {
    const std::string object = Object("short.obj", {Pattern(0x100, 2)}, "K210L");
    const std::string runtime = (module.Root() / "run").string();
    testsupport::ScopedEnvironment environment;
    environment.Set("FLASHPRESS_RUNTIME_DIR", runtime);
    module.SetEnvironment("FLASHPRESS_RUNTIME_DIR", runtime);
    const std::string block = platform::SharedMemory::ObjectName(kStopBlock);
    const std::string name = "/dev/shm" + block;
    const std::string ownObject = block + "-own";
    const auto makeObject = [](const std::string& object, uid_t owner) {
        const int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd, 0) << object;
        EXPECT_EQ(::ftruncate(fd, 273), 0);
        EXPECT_EQ(::fchown(fd, owner, owner), 0);
        ::close(fd);
    };
    const auto makeLink = [&](const std::string& to, uid_t owner) {
        ASSERT_EQ(::symlink(to.c_str(), name.c_str()), 0) << name;
        EXPECT_EQ(::lchown(name.c_str(), owner, owner), 0);
    };
    const struct {
        const char* name;
        bool needsRoot;
        std::function<void()> plant;
        std::string error;
    } cases[] = {
        {"another user's object", true, [&] { makeObject(block, 54321); },
         block + " of outside interruption belongs to uid 54321"},
        {"a dangling link", false, [&] { makeLink("/dev/shm/nothing-here", ::geteuid()); },
         "The name " + name + " of the shared memory of outside interruption is a symbolic link of uid " +
             std::to_string(::geteuid())},
        {"a link to the user's own object", false,
         [&] {
             makeObject(ownObject, ::geteuid());
             makeLink("/dev/shm" + ownObject, ::geteuid());
         },
         "The name " + name + " of the shared memory of outside interruption is a symbolic link"},
        {"another user's link to the user's own object", true,
         [&] {
             makeObject(ownObject, ::geteuid());
             makeLink("/dev/shm" + ownObject, 54321);
         },
         "The name " + name + " of the shared memory of outside interruption is a symbolic link of uid 54321"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            continue; // only root can give an object or a link away
        }
        c.plant();
        const fs::path folder = Attach(kOnlineBox, "");
        const ProgramResult result = module.Run({"/Operation:epv", "/FlashFile:" + object, "/EnableInterrupt"});
        const bool stillLink = fs::is_symlink(name);
        ::unlink(name.c_str());
        ::shm_unlink(block.c_str());
        ::shm_unlink(ownObject.c_str());
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        const auto errors = LinesOf(result, "Error: ");
        ASSERT_EQ(errors.size(), 1u) << Describe(result);
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << Describe(result);
        EXPECT_TRUE(BoxOps(folder).empty());
        EXPECT_EQ(stillLink, std::string(c.name).find("link") != std::string::npos) << "the name was changed";
    }
}

} // namespace

namespace {

// The README's example: the sample module of writer mode 1 programs its object into the sample
// box, and a changed byte on the chip fails the next verify.
TEST(ConsoleIcpSample, ProgramsTheSampleObjectAndCatchesAChangedByte) {
    const std::string samples = std::string(FLASHPRESS_SAMPLES_DIR) + "/icp";
    ProgramModule module(FLASHPRESS_PROGRAM);
    module.Copy(samples + "/Flashpress.ini", "Flashpress.ini");
    module.Copy(samples + "/ChipProperty.cfg", "ChipProperty.cfg");
    const fs::path sim = module.Root() / "sim";
    fs::create_directories(sim);
    fs::copy_file(samples + "/boxes.ini", sim / "boxes.ini");
    module.SetEnvironment("FLASHPRESS_SIM", sim.string());
    const std::string object = samples + "/K210L-tone.obj";

    const ProgramResult programmed = module.Run({"/Operation:epv", "/FlashFile:" + object});
    ASSERT_EQ(programmed.exitCode, 0) << Describe(programmed);
    EXPECT_TRUE(programmed.HasLine("Information:  Use ICP Interface (BP00,BP01)")) << Describe(programmed);
    for (const std::string& line : programmed.Lines()) {
        EXPECT_NE(Trimmed(line), "Information:") << "an empty line\n" << Describe(programmed);
    }
    const fs::path memory = sim / "state" / "ICP" / "aprom.bin";
    Bytes chip = ReadBytes(memory);
    ASSERT_GE(chip.size(), 0x1000u);
    EXPECT_EQ(chip[0x10], static_cast<uint8_t>((0x10 * 7 + 1) % 0xFB));

    chip[0x10] ^= 0x01;
    std::ofstream(memory, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(chip.data()), static_cast<std::streamsize>(chip.size()));
    const ProgramResult verified = module.Run({"/Operation:v", "/FlashFile:" + object});
    EXPECT_EQ(verified.exitCode, 1) << Describe(verified);
    EXPECT_TRUE(verified.HasLine("Error:  Flash verifying fail (address:0x00000010)")) << Describe(verified);
}

} // namespace

namespace {

// The runs on the README's sample that could not finish (an object whose code area holds only the
// configuration word, the boot loader asked for from an object without one, an image larger than
// the chip, SPI flash data for a chip without SPI flash) are refused before the box is opened.
TEST(ConsoleIcpSample, ARunThatCouldNotFinishIsRefusedBeforeTheBoxIsOpened) {
    const std::string samples = std::string(FLASHPRESS_SAMPLES_DIR) + "/icp";
    ProgramModule module(FLASHPRESS_PROGRAM);
    module.Copy(samples + "/Flashpress.ini", "Flashpress.ini");
    module.Copy(samples + "/ChipProperty.cfg", "ChipProperty.cfg");
    const fs::path sim = module.Root() / "sim";
    module.SetEnvironment("FLASHPRESS_SIM", sim.string());
    const fs::path dir = module.Root();
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> errors;
    } cases[] = {
        {"configuration word only",
         {"/Operation:epv", "/FlashFile:" + WriteObject(dir / "config.obj", {Bytes{}}, "K210L")},
         {"Error:  The flash file \"" + (dir / "config.obj").string() +
              "\" holds no code to program (its code area is empty).",
          "Error:  Failed to load flash content from object file"}},
        {"boot loader only, none in the object",
         {"/Operation:epv", "/FlashFile:" + samples + "/K210L-tone.obj", "/SetProgramOption:1"},
         {"Error:  The flash file \"" + samples +
              "/K210L-tone.obj\" holds no boot loader (LDROM), and the program option asks for the boot loader "
              "only.",
          "Error:  Failed to load boot loader content from object file"}},
        {"larger than the chip",
         {"/Operation:epv", "/FlashFile:" + WriteObject(dir / "big.obj", {Pattern(0x10100, 1)}, "K210L")},
         {"Error:  The flash file \"" + (dir / "big.obj").string() + "\" is too large for K210L.",
          "Error:  Flash data size(0x00010100) is over chip flash size(0x00010000)"}},
        {"SPI flash data, chip without SPI flash",
         {"/Operation:pv",
          "/FlashFile:" + WriteObject(dir / "spi.obj", {Pattern(0x900, 1), {}, Pattern(0x800, 2)}, "K210L")},
         {"Error:  K210L has no SPI flash, but the object \"" + (dir / "spi.obj").string() +
              "\" brings SPI flash data.",
          "Error:  Can't support to program SPIFlash on K210L..."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(sim);
        fs::create_directories(sim);
        fs::copy_file(samples + "/boxes.ini", sim / "boxes.ini");
        const ProgramResult result = module.Run(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        std::vector<std::string> errors;
        for (const std::string& line : LinesOf(result, "Error: ")) {
            errors.push_back(Trimmed(line));
        }
        EXPECT_EQ(errors, c.errors) << Describe(result);
        EXPECT_TRUE(BoxOps(sim).empty()) << Describe(result);
    }
}

// A KVD5 chip named by the object goes to the KVD5 box, not to the ICP page.
TEST(ConsoleIcpKVD5, TheObjectOfAKVD5ChipIsProgrammedThroughItsBox) {
    ProgramModule module(FLASHPRESS_PROGRAM);
    module.Write("Flashpress.ini", "[Main]\nVersion=1.00.000\n[DEFAULT_UI_SHOW]\nMode=1\nUIStyle=1\nSupportWriter=0\n");
    module.Write("ChipProperty.cfg", "[ICPToolSpeech]\nAvailableSeries = {KVD5 Series}\n"
                                     "[KVD5 Series]\nAvailableChips = {KVD5336}\n"
                                     "[KVD5336]\nApRomSize = 65536\nChipPID = 0x00533600\nSeriesEnum = 0x900012\n");
    const fs::path sim = module.Root() / "sim";
    fs::create_directories(sim);
    std::ofstream(sim / "boxes.ini") << "[Simulation]\nKeepPauses=0\n"
                                        "[KVD5]\nKind=kvd5\nFaces=hid,bulk\nHidProduct=0x8223\nHidInputLength=65\n"
                                        "HidOutputLength=65\nHidFeatureLength=65\nFlash1Id=EF 40 01\n"
                                        "Flash1Size=64K\nStatus=0x40\n";
    module.SetEnvironment("FLASHPRESS_SIM", sim.string());
    const Bytes voice = Pattern(0x1800, 4);
    C_CodeFileHeader header;
    header.format = 0x1100;
    header.variant = 0x3000;
    header.chipID = 0x05880000;
    std::memset(header.bodyName, ' ', sizeof header.bodyName);
    std::memcpy(header.bodyName, "KVD5336", 7);
    const std::string code = AsText(voice) + std::string(30, '\0');
    const std::string object = (module.Root() / "voice.obj").string();
    ASSERT_TRUE(header.WriteFile(object.c_str(), code.data(), static_cast<DWORD>(code.size()), nullptr, nullptr));

    const ProgramResult result = module.Run({"/Operation:p", "/FlashFile:" + object});
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(result.HasLine("Information:  Set current chip name KVD5336...")) << Describe(result);
    EXPECT_FALSE(result.HasLine("ICP Interface")) << Describe(result);
    EXPECT_EQ(Head(ReadBytes(sim / "state" / "KVD5" / "flash1.bin"), voice.size()), voice);

    // The box's download erases and programs whatever the letters say: without program the run
    // is refused and the flash keeps what it holds, a changed byte too.
    const fs::path flash = sim / "state" / "KVD5" / "flash1.bin";
    Bytes before = ReadBytes(flash);
    ASSERT_GT(before.size(), 0x20u);
    before[0x20] ^= 0x01;
    std::ofstream(flash, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(before.data()), static_cast<std::streamsize>(before.size()));
    for (const char* operation : {"/Operation:v", "/Operation:e"}) {
        SCOPED_TRACE(operation);
        const ProgramResult refused = module.Run({operation, "/FlashFile:" + object});
        EXPECT_EQ(refused.exitCode, 1) << Describe(refused);
        EXPECT_TRUE(refused.HasLine("Error:  The KVD5 series is programmed whole (erase, program and verify in one "
                                    "run): an operation without program is not run on it."))
            << Describe(refused);
        EXPECT_EQ(ReadBytes(flash), before);
    }
}

// The boot loader option leaves the APROM out of the plan: a verify under it compares what a
// program would write, so an object without a boot loader is refused for verify as for program,
// even where the chip already holds everything else the object gives (its SPI flash and its
// configuration) and the verify would pass on those.
TEST_F(ConsoleIcpProgram, TheBootLoaderOptionRefusesAnObjectWithoutOneForVerifyAsForProgram) {
    std::string chips = kChips;
    const std::string spiKey = "HasExtSPIFlash = 1\n[K210G]";
    chips.replace(chips.find(spiKey), spiKey.size(), "HasExtSPIFlash = 1\nIsSkipEnLDO33BeforeProgramSPIFlash = 1\n[K210G]");
    module.Write("ChipProperty.cfg", chips);
    const fs::path folder = Attach(kOnlineBox, "");
    const std::string object = Object("tone.obj", {Pattern(0x1300, 3), {}, Pattern(0x900, 9)}, "K210L");
    const ProgramResult programmed = module.Run({"/Operation:pv", "/FlashFile:" + object});
    ASSERT_EQ(programmed.exitCode, 0) << Describe(programmed);
    for (const char* operation : {"/Operation:v", "/Operation:pv"}) {
        SCOPED_TRACE(operation);
        const std::vector<std::string> before = ChipChanges(folder);
        const ProgramResult result = module.Run({operation, "/FlashFile:" + object, "/SetProgramOption:1"});
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_TRUE(result.HasLine("Error:  The flash file \"" + object +
                                   "\" holds no boot loader (LDROM), and the program option asks for the boot "
                                   "loader only."))
            << Describe(result);
        EXPECT_EQ(ChipChanges(folder), before) << "the refused run changed the chip";
    }
}

// The emulator road on the real driver and the simulated emulator box, for an object that asks
// for the SPI flash's VSS control pin: the driver's setup of the pin needs the chip's hardware
// description and the pin port's two registers. A chip entry without them is refused before the
// chip hears any command that changes it (the erase first of all); with them the run programs the
// chip.
TEST_F(ConsoleIcpProgram, TheEmulatorsVssSetupIsLookedUpBeforeTheErase) {
    module.Copy(FLASHPRESS_HALCYD, "Halcyd.so");
    module.Copy(FLASHPRESS_VANTRY_PRODUCT, "Vantry.so");
    module.Write("Vantry.cfg", "[Vantry]\n");
    module.Write("Diag/mUsbIce.ini", "[K210]\nUpgradeFWFlag=0\n");
    module.Write("ChipProperty.cfg",
                 "[SpeechSupportedMainBody]\nAvailableMainBodys = {K210L}\n"
                 "[ICPToolSpeech]\nAvailableSeries = {K210 Series}\n[K210 Series]\nAvailableChips = {K210L}\n"
                 "[K210L]\nApRomSize = 65536\nLdRomSize = 4096\nLdRomStartAddress = 100000\nCfgSize = 16\n"
                 "ChipPID = 0x00AB210F\nICE_ID = 0x2101\nSeriesEnum = 0x900001\nMainBodySize = 131072\n"
                 "GeneralMainBodyName = Body\nHasExtSPIFlash = 1\nSpiFlashVssCtrl = 1\n"
                 "AliasPortName = {BP0, BP1, BP2, BP3}\n");
    // The VSS control pin is BP2.3.
    module.Write("ChipHw.cfg", "[K210L]\nGpio=0.0-7|1.0-7|2.0-7|3.0-7\nGroup37=2.3\nItem6=0x11000\n");
    const Bytes aprom = Pattern(0x2100, 4);
    const Bytes spi = Pattern(0x1800, 8);
    const std::string object = WriteObject(module.Root() / "vss.obj", {aprom, {}, spi}, "K210L", true);
    const struct {
        const char* name;
        const char* registers; // ChipSFR.cfg
        const char* refusal;   // empty: the run programs the chip
    } cases[] = {
        {"both registers", "[Body]\nBP2R=F88h\nBP2D=F89h\n", ""},
        {"no data register", "[Body]\nBP2R=F88h\n", "Cannot find the VSS control port BP2D."},
        {"no mode register", "[Body]\nBP2D=F89h\n", "Cannot find the VSS control port BP2R."},
        {"no register information", "[Other]\nBP2R=F88h\nBP2D=F89h\n", "Cannot find SFRInfo from chip name K210L."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        module.Write("ChipSFR.cfg", c.registers);
        const fs::path folder = Attach("[ICE]\nKind=icebox\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\n"
                                       "Firmware=01.02.03.04\nChipId=0x2101\nPdid=0x00AB210F\nApromSize=64K\n"
                                       "CfgStartAddress=0x200000\nCfgSize=512\nFlash3Id=EF 40 14 00\n"
                                       "Flash3Size=1M\n",
                                       "");
        const ProgramResult result = module.Run({"/Operation:epv", "/FlashFile:" + object});
        // The emulator box's commands that change the chip: its erases, code and SPI flash writes,
        // RAM and register writes.
        std::vector<std::string> changes;
        for (const sim::LoggedCommand& command : sim::CommandLog::Read(folder.string())) {
            for (const uint8_t changing : {0xCF, 0xCE, 0xCC, 0x32, 0xA0, 0xA3}) {
                if (command.face == "disk" && command.block.size() > 1 && command.block[1] == changing) {
                    char text[8];
                    std::snprintf(text, sizeof text, "0x%02X", changing);
                    changes.emplace_back(text);
                }
            }
        }
        if (*c.refusal == '\0') {
            EXPECT_EQ(result.exitCode, 0) << Describe(result);
            EXPECT_TRUE(result.HasLine("SPI VSS Control successfully.")) << Describe(result);
            EXPECT_EQ(Head(ReadBytes(folder / "state" / "ICE" / "flash3.bin"), spi.size()), spi);
            continue;
        }
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_EQ(LinesOf(result, "Error: ").front(), std::string("Error:  ") + c.refusal) << Describe(result);
        EXPECT_EQ(changes, std::vector<std::string>{}) << Describe(result);
    }
}

} // namespace
