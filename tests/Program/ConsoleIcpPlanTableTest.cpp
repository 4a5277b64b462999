// The plan each in-circuit road makes of its object before it changes a chip, as a table run on
// the real program against the simulated boxes: object kinds (one region or several, merged,
// with SPI flash data, packages) x paths (the online box's disk and HID faces, the emulator, the
// offline box) x the program option x the operation. Each row is either refused with an
// "Error: " line, exit 1 and no chip-changing command, or ends with exit 0 and every chip image
// equal to what the test computes from the object's own parts.
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Common/ObjFile/C_MCPFile.h"
#include "Sim/CommandLog.h"
#include "Support/ProgramModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramModule;
using testsupport::ProgramResult;
using testsupport::ReadAll;

constexpr const char* kChips = "[ICPToolSpeech]\nAvailableSeries = {K210 Series}\n"
                               "[K210 Series]\nAvailableChips = {K210L, K210M}\n"
                               "[K210L]\nApRomSize = 65536\nLdRomSize = 4096\nLdRomStartAddress = 100000\n"
                               "CfgSize = 16\nChipPID = 0x00AB210F\nICE_ID = 0x2101\nSeriesEnum = 0x900001\n"
                               "MainBodySize = 131072\nGeneralMainBodyName = MAINBODY_K210L\nHasExtSPIFlash = 1\n"
                               "[K210M]\nApRomSize = 12288\nLdRomSize = 4096\nLdRomStartAddress = 100000\n"
                               "CfgSize = 16\nChipPID = 0x00AB2102\nICE_ID = 0x2102\nSeriesEnum = 0x900001\n"
                               "MainBodySize = 131072\nGeneralMainBodyName = MAINBODY_K210M\nHasExtSPIFlash = 1\n";

std::string IcpBox(const char* faces, const std::string& extra) {
    return std::string("[ICP]\nKind=icpbox\nFaces=") + faces +
           "\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\nHidProduct=0x5025\nFirmware=01.02.03.04\n" + extra;
}
// A K210L board behind the online box.
const std::string kBoard = "Cid=0x2101\nPdid=0x00AB210F\nFlash3Size=1M\nFlash3Id=EF 40 14 00\nCfgSize=32\n";
const std::string kEmulator = "[Driver]\nPDID=0x00AB210F\nSpiId=0xEF4014\nAprSize=64K\n"
                              "[Probe.K210L]\nResult=0\nBoxFound=1\nBoardFound=1\nChipId=0x2101\n";

using Bytes = std::string;

// ---- the objects, written the way the project's writer writes them ----

// The configuration word every object of the table carries.
constexpr uint32_t kConfigWord = 0x12345678;

// A "MergeInfoV1" code area: APROM, LDROM and SPI flash in that order.
Bytes Merged(const std::vector<Bytes>& parts) {
    Bytes area("MergeInfoV1\0", 12);
    const auto put32 = [&area](size_t v) {
        for (int i = 0; i < 4; ++i) {
            area += static_cast<char>(v >> (8 * i));
        }
    };
    put32(parts.size());
    size_t offset = 16 + 8 * parts.size();
    for (const Bytes& part : parts) {
        put32(offset);
        put32(part.size());
        offset += part.size();
    }
    for (const Bytes& part : parts) {
        area += part;
    }
    return area;
}

void WriteObject(const fs::path& path, const Bytes& code) {
    C_CodeFileHeader header;
    header.format = 0x1100;
    header.variant = 0x3000;
    header.chipID = 0x05880000;
    std::memset(header.bodyName, 0, sizeof header.bodyName);
    std::memcpy(header.bodyName, "K210L", 5);
    Bytes written = code;
    for (int i = 0; i < 4; ++i) {
        written += static_cast<char>(kConfigWord >> (8 * i));
    }
    written.resize(code.size() + 30, '\0');
    ASSERT_TRUE(header.WriteFile(path.c_str(), written.data(), static_cast<DWORD>(written.size()), nullptr, nullptr));
}

// The object's three parts, and how they are handed to the program.
struct Kind {
    enum Form { Plain, Package, PackageWithSpiEntry, PackageOfTwoApromEntries };
    const char* name;
    Bytes aprom, ldrom, spi;
    Form form = Plain;
};

const Bytes kA = testsupport::Pattern(0x1300, 3);
const Bytes kL = testsupport::Pattern(0x200, 5);
const Bytes kS = testsupport::Pattern(0x900, 9);

std::vector<Kind> Kinds() {
    return {
        {"APROM only", kA, {}, {}},
        {"LDROM only", {}, kL, {}},
        {"configuration only", {}, {}, {}},
        {"APROM and LDROM", kA, kL, {}},
        {"merged with SPI flash", kA, kL, kS},
        {"APROM with SPI flash", kA, {}, kS},
        {"package of one", kA, {}, {}, Kind::Package},
        {"package of two", kA, {}, kS, Kind::PackageWithSpiEntry},
        {"merged object in a package", kA, kL, {}, Kind::Package},
        {"package with two APROM entries", kA, {}, {}, Kind::PackageOfTwoApromEntries},
    };
}

// The code area of an object of these parts: merged when there is more than the APROM.
Bytes CodeOf(const Bytes& aprom, const Bytes& ldrom, const Bytes& spi) {
    if (ldrom.empty() && spi.empty()) {
        return aprom;
    }
    return spi.empty() ? Merged({aprom, ldrom}) : Merged({aprom, ldrom, spi});
}

// Writes the kind's file into `folder`; its path, and in `configSource` the object whose own sum
// the configuration carries (the package's APROM entry, else the file itself).
std::string WriteKind(const Kind& kind, const fs::path& folder, fs::path& configSource) {
    const fs::path file = folder / "input.obj";
    if (kind.form == Kind::Plain) {
        WriteObject(file, CodeOf(kind.aprom, kind.ldrom, kind.spi));
        configSource = file;
        return file.string();
    }
    const fs::path inner = folder / "entry.obj";
    WriteObject(inner, kind.form == Kind::PackageWithSpiEntry ? kind.aprom : CodeOf(kind.aprom, kind.ldrom, {}));
    configSource = inner;
    C_MCPFile package;
    EXPECT_EQ(package.AddObjectFile(inner.c_str(), 0, 0, 0), 0);
    if (kind.form == Kind::PackageWithSpiEntry) {
        const fs::path spi = folder / "spi.obj";
        WriteObject(spi, kind.spi);
        EXPECT_EQ(package.AddObjectFile(spi.c_str(), 1, 3, 0), 1);
    } else if (kind.form == Kind::PackageOfTwoApromEntries) {
        const fs::path second = folder / "second.obj";
        WriteObject(second, testsupport::Pattern(0x800, 11));
        EXPECT_EQ(package.AddObjectFile(second.c_str(), 0, 0, 0), 1);
    }
    EXPECT_TRUE(package.Save(file.c_str()));
    return file.string();
}

// ---- what the chips must hold ----

uint16_t Sum16(const Bytes& bytes) {
    uint32_t sum = 0;
    for (const char byte : bytes) {
        sum += static_cast<uint8_t>(byte);
    }
    return static_cast<uint16_t>(sum);
}

void Put32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

// The 12 configuration bytes: the object's word, a blank word, and the object file's own sum
// (the sum of the file without its last two bytes).
Bytes ConfigBytes(const fs::path& object) {
    const Bytes file = ReadAll(object);
    Bytes config(12, '\0');
    Put32(config, 0, kConfigWord);
    Put32(config, 4, 0xFFFFFFFF);
    const uint16_t sum = Sum16(file.substr(0, file.size() - 2));
    config[8] = static_cast<char>(sum);
    config[9] = static_cast<char>(sum >> 8);
    return config;
}

// An erased image of `size` bytes with `pieces` (offset, bytes) written into it.
Bytes Image(size_t size, const std::vector<std::pair<size_t, Bytes>>& pieces) {
    Bytes image(size, '\xFF');
    for (const auto& [at, bytes] : pieces) {
        image.replace(at, bytes.size(), bytes);
    }
    return image;
}

enum class Path { Disk, Hid, Emulator, Offline };

const char* PathName(Path path) {
    switch (path) {
    case Path::Disk:
        return "disk face";
    case Path::Hid:
        return "HID face";
    case Path::Emulator:
        return "emulator";
    case Path::Offline:
        return "offline box";
    }
    return "";
}

struct Row {
    const Kind* kind;
    Path path;
    int option;
    const char* operation;
};

std::string RowName(const Row& row) {
    return std::string(row.kind->name) + ", " + PathName(row.path) + ", /SetProgramOption:" +
           std::to_string(row.option) + ", /Operation:" + row.operation;
}

// Why the row must be refused before the chip is changed, else empty: the test's own reading of
// what each path can write.
std::string Refusal(const Row& row) {
    const Kind& kind = *row.kind;
    if (kind.form == Kind::PackageOfTwoApromEntries) {
        return "two entries for one region";
    }
    if (kind.aprom.empty() && kind.ldrom.empty() && kind.spi.empty()) {
        return "no code";
    }
    if (row.option == 1 && kind.ldrom.empty()) {
        return "the boot loader alone is asked, and there is none";
    }
    if (row.path == Path::Emulator && (row.option == 1 || !kind.ldrom.empty())) {
        return "the emulator writes no LDROM";
    }
    if (row.path == Path::Hid && !kind.spi.empty()) {
        return "the HID face writes no SPI flash";
    }
    if (row.path == Path::Offline && std::string(row.operation).find('e') != std::string::npos) {
        return "the offline box does not erase";
    }
    return {};
}

// The images a written row leaves, by their path below the state folder.
std::vector<std::pair<std::string, Bytes>> Expected(const Row& row, const fs::path& configSource) {
    const Kind& kind = *row.kind;
    // The boot loader alone leaves the APROM out of the plan.
    const Bytes aprom = row.option == 1 ? Bytes() : kind.aprom;
    const Bytes config = ConfigBytes(configSource);
    switch (row.path) {
    case Path::Disk:
    case Path::Hid: {
        std::vector<std::pair<std::string, Bytes>> images = {
            {"ICP/aprom.bin", Image(0x10000, {{0, aprom}})},
            {"ICP/ldrom.bin", Image(0x1000, {{0, kind.ldrom}})},
            {"ICP/config.bin", Image(32, {{0, config}})}};
        if (row.path == Path::Disk) {
            images.push_back({"ICP/flash3.bin", Image(0x100000, {{0, kind.spi}})});
        }
        return images;
    }
    case Path::Emulator:
        return {{"halcyd/aprom.bin", Image(0x10000, {{0, aprom}})},
                {"halcyd/spiflash.bin", Image(0x100000, {{0, kind.spi}})},
                {"halcyd/config.bin", Image(256, {{0, config}})}};
    case Path::Offline: {
        const auto check = [](const Bytes& bytes) { return (0x10000u - Sum16(bytes)) & 0xFFFFu; };
        Bytes reserved(28, '\0');
        std::memcpy(reserved.data(), "FPS2", 4);
        Put32(reserved, 4, static_cast<uint32_t>(aprom.size()));
        Put32(reserved, 8, check(aprom));
        Put32(reserved, 12, static_cast<uint32_t>(kind.ldrom.size()));
        Put32(reserved, 16, check(kind.ldrom));
        Put32(reserved, 20, static_cast<uint32_t>(config.size()));
        Put32(reserved, 24, check(config));
        return {{"ICP/flash1.bin", Image(0x100000, {{0, kind.spi}})},
                {"ICP/flash2.bin",
                 Image(0x400000, {{0, aprom}, {0x200000, config}, {0x201000, kind.ldrom}, {0x3FF000, reserved}})}};
    }
    }
    return {};
}

// The commands that change a chip or its board: the box's erase, memory, SPI flash and reset
// writes; the emulator's erases, writes and register changes.
std::vector<std::string> ChipChanges(const fs::path& simulation) {
    std::vector<std::string> changes;
    for (const sim::LoggedCommand& command : sim::CommandLog::Read(simulation.string())) {
        uint8_t op = 0;
        if (command.face == "disk" && command.block.size() > 1) {
            op = command.block[1];
        } else if (command.face == "hid" && command.direction == "feature-out" && command.block.size() > 2) {
            op = command.block[2];
        }
        for (const uint8_t changing : {0xE9, 0xE6, 0xAE, 0x74, 0xE8, 0x32, 0x42, 0x45}) {
            if (op == changing) {
                changes.push_back("box op " + std::to_string(op));
            }
        }
    }
    std::istringstream driver(ReadAll(simulation / "halcyd.log"));
    for (std::string line; std::getline(driver, line);) {
        if (line.rfind("Erase", 0) == 0 || line.rfind("Write", 0) == 0 || line.rfind("Modify", 0) == 0) {
            changes.push_back(line);
        }
    }
    return changes;
}

// Runs a row on a module and simulation of its own; what is wrong with it, else empty.
std::string RunRow(const Row& row) {
    ProgramModule module(FLASHPRESS_PROGRAM);
    module.Write("Flashpress.ini", "[Main]\nVersion=1.00.000\n[DEFAULT_UI_SHOW]\nMode=1\nUIStyle=0\nSupportWriter=0\n");
    module.Write("ChipProperty.cfg", kChips);
    module.Copy(FLASHPRESS_HALCYD_STANDIN, "Halcyd.so");
    module.Write("Diag/FLASH_LDOEN.bin", "LDO-FLASH");
    module.Write("Diag/USRCFG_LDOEN.bin", "CFG!");
    const fs::path simulation = module.Root() / "sim";
    fs::create_directories(simulation);
    std::string boxes;
    switch (row.path) {
    case Path::Disk:
        boxes = IcpBox("disk", kBoard);
        break;
    case Path::Hid:
        boxes = IcpBox("hid", kBoard);
        break;
    case Path::Offline:
        boxes = IcpBox("disk", "Flash1Size=1M\nFlash2Size=4M\n");
        break;
    case Path::Emulator:
        break;
    }
    std::ofstream(simulation / "boxes.ini") << "[Simulation]\nKeepPauses=0\n" << boxes;
    std::ofstream(simulation / "halcyd.ini") << (row.path == Path::Emulator ? kEmulator : "[Driver]\n");
    module.SetEnvironment("FLASHPRESS_SIM", simulation.string());
    fs::path configSource;
    const std::string object = WriteKind(*row.kind, module.Root(), configSource);
    const ProgramResult result =
        module.Run({std::string("/Operation:") + row.operation,
                    (row.path == Path::Offline ? "/OfflineInternalFlash:" : "/FlashFile:") + object,
                    "/SetProgramOption:" + std::to_string(row.option)},
                   std::chrono::seconds(120));

    const std::vector<std::string> lines = result.Lines();
    const bool error = std::any_of(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.rfind("Error: ", 0) == 0; });
    const std::string refusal = Refusal(row);
    if (!refusal.empty()) {
        if (result.exitCode != 1 || !error) {
            return "not refused (" + refusal + ")\n" + Describe(result);
        }
        const std::vector<std::string> changes = ChipChanges(simulation);
        if (!changes.empty()) {
            return "refused (" + refusal + ") after changing the chip: " + changes.front() + "\n" + Describe(result);
        }
        return {};
    }
    if (result.exitCode != 0 || error) {
        return "failed\n" + Describe(result);
    }
    for (const auto& [name, image] : Expected(row, configSource)) {
        // An image no command reached is not made: the box would read it erased.
        const fs::path file = simulation / "state" / name;
        const Bytes held = fs::exists(file) ? ReadAll(file) : Bytes(image.size(), '\xFF');
        if (held != image) {
            const auto at = std::mismatch(image.begin(), image.end(), held.begin(), held.end());
            char where[64];
            std::snprintf(where, sizeof where, " differs from the object's at 0x%zX",
                          static_cast<size_t>(at.first - image.begin()));
            return name + where + " (" + std::to_string(held.size()) + " bytes)\n" + Describe(result);
        }
    }
    return {};
}

// The rows that can differ: every kind on every path with either option, programmed and
// verified; erase in front where a path erases (the box's blank check, the LDO step's second
// erase) and on the offline box, which refuses it; and a verify alone with the boot loader
// option, which compares what a program would have written.
std::vector<Row> Rows(const std::vector<Kind>& kinds) {
    std::vector<Row> rows;
    for (const Kind& kind : kinds) {
        for (const Path path : {Path::Disk, Path::Hid, Path::Emulator, Path::Offline}) {
            for (const int option : {0, 1}) {
                // The HID face reads the option as the disk face does (one flow).
                if (path == Path::Hid && option == 1) {
                    continue;
                }
                rows.push_back({&kind, path, option, "pv"});
            }
        }
    }
    for (const Kind& kind : kinds) {
        if (kind.form == Kind::Plain && !kind.aprom.empty()) {
            rows.push_back({&kind, Path::Disk, 0, "epv"});
            rows.push_back({&kind, Path::Emulator, 0, "epv"});
        }
    }
    // The emulator erases first: an object it cannot write whole is refused before that erase.
    rows.push_back({&kinds[1], Path::Emulator, 0, "epv"});
    rows.push_back({&kinds[0], Path::Offline, 0, "epv"});
    rows.push_back({&kinds[0], Path::Disk, 1, "v"});
    rows.push_back({&kinds[0], Path::Emulator, 1, "v"});
    return rows;
}

TEST(ConsoleIcpPlanTable, EachRowIsRefusedUntouchedOrWritesTheObjectItself) {
    const std::vector<Kind> kinds = Kinds();
    const std::vector<Row> rows = Rows(kinds);
    std::vector<std::string> broken(rows.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < rows.size(); i = next++) {
            broken[i] = RunRow(rows[i]);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back(work);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    size_t failed = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!broken[i].empty()) {
            ++failed;
            ADD_FAILURE() << RowName(rows[i]) << ": " << broken[i];
        }
    }
    std::cout << "[ table    ] " << rows.size() << " rows, " << failed << " broken" << std::endl;
}

} // namespace
