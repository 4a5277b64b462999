// Every console road ends where it is stopped, whichever command it has in hand: a clean run of the
// road on a fresh simulated box names the receipts the box took (CODE#OCCURRENCE; on the emulator's
// road the driver calls, SLOT#OCCURRENCE), and the road is run again on a fresh box once for each
// receipt with that receipt held by the box. While it is held the run is stopped: SIGINT, SIGTERM
// and, on the roads of writer mode 1, the outside flag of /EnableInterrupt, in turn. Each stopped
// run must send no command that changes a chip after the held one, end with exit status 1 and an
// "Error: " line, and say no success after it. The chip-changing commands are told from the
// protocols' bytes. One test per road, so the roads spread over the test runner's jobs; the runs of
// one road share a few threads, each with module and simulation folders of its own.
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Sim/CommandLog.h"
#include "Program/SweepRoads.h"
#include "Support/ProgramModule.h"
#include "Support/VoiceUpdateFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

namespace {

namespace fs = std::filesystem;
using testsupport::Pattern;
using testsupport::ProgramModule;
using testsupport::ProgramResult;
using testsupport::ReadAll;
using namespace sweeproads;

constexpr std::chrono::seconds kRunLimit{90};
// A held reply waits at most this long; a run that was never let go by its stop goes on then.
constexpr int kHoldMs = 20000;
// Codes taken at most this often are held at every receipt; more often, at the first, second and
// last (a repeated data command).
constexpr uint64_t kHeldWhole = 16;

// ---- the roads ----

constexpr const char* kSimulation = "[Simulation]\nKeepPauses=0\n";

// Which protocol a road's box speaks, for telling its chip-changing commands.
enum class Kind { Gang, Icp, Kvd5, Emulator };

struct Road {
    const char* name;
    Kind kind;
    const char* box; // the box's state folder ("halcyd": the emulator's driver)
    std::string boxes;
    std::string driver;
    std::function<void(const ProgramModule&)> prepare;
    std::function<std::vector<std::string>(const ProgramModule&)> arguments;
};

void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

const std::string kOfflineBox = "Flash1Size=1M\nFlash2Size=4M\n";
// The chip answers I2C at 0x52; resource 5 and the user space lie where the updates reach them.
const std::string kVoiceChipWithResource = "Cid=0x2101\nKvdPdid=0x11223344\nKvdI2CAddress=0x52\n"
                               "KvdResource5=0x3F9C,0x1000,100,8,0x64\n"
                               "KvdUserSpace=0x8000,0x300,0,2,0x100\nKvdTouchSize=32\n";

std::string WriteBytes(const ProgramModule& module, const std::string& name, const std::vector<BYTE>& bytes) {
    return module.Write("input/" + name, std::string(bytes.begin(), bytes.end()));
}

std::vector<Road> Roads() {
    const auto gang = [](const char* chip) {
        return [chip](const ProgramModule& module) {
            return std::vector<std::string>{"/Operation:epv", std::string("/Device:") + chip,
                                            "/APROMFile:" + module.Write("input/aprom.bin", Pattern(0x800, 1)),
                                            "/SPIFlashFile:" + module.Write("input/spi.bin", Pattern(0x1000, 4))};
        };
    };
    const std::string kvd5 = "[KVD5]\nKind=kvd5\nFaces=hid,bulk\nHidProduct=0x8223\nHidInputLength=65\n"
                             "HidOutputLength=65\nHidFeatureLength=65\nFlash1Id=EF 40 01\nFlash1Size=64K\n"
                             "Status=0x40\n";
    const auto icp = [](const std::string& operation, bool spiFlash) {
        return [operation, spiFlash](const ProgramModule& module) {
            return std::vector<std::string>{"/Operation:" + operation, "/FlashFile:" + K210LObject(module, spiFlash)};
        };
    };
    const auto offline = [](const ProgramModule& module) {
        return std::vector<std::string>{"/Operation:pv", "/OfflineInternalFlash:" + K210LObject(module, false),
                                        "/OfflineExternalFlash:" +
                                            module.Write("input/external.bin", Pattern(0x100, 6))};
    };
    const auto voice = [](std::vector<std::string> arguments) {
        return [arguments](const ProgramModule&) { return arguments; };
    };
    const auto touch = [](const char* option, std::vector<std::string> more) {
        return [option, more](const ProgramModule& module) {
            std::vector<std::string> arguments{std::string(option) + module.Write("input/touch.bin", Pattern(32, 5))};
            arguments.insert(arguments.end(), more.begin(), more.end());
            return arguments;
        };
    };
    const auto update = [](const char* option, std::vector<std::string> more) {
        return [option, more](const ProgramModule& module) {
            const std::vector<BYTE> file = icpvoice::WholeFile({{0x3000, icpvoice::SegmentData(1000, 1)}});
            std::vector<std::string> arguments{std::string(option) + WriteBytes(module, "whole.bin", file)};
            arguments.insert(arguments.end(), more.begin(), more.end());
            return arguments;
        };
    };
    const auto partial = [](const char* option, std::vector<std::string> more) {
        return [option, more](const ProgramModule& module) {
            const std::vector<BYTE> file = icpvoice::PartialFile({{2, icpvoice::Bytes(100 + 512 + 30, 3)}});
            std::vector<std::string> arguments{std::string(option) + WriteBytes(module, "partial.bin", file),
                                               "/ResIndex:5"};
            arguments.insert(arguments.end(), more.begin(), more.end());
            return arguments;
        };
    };
    const std::string i2c = "/I2CAddress:0x52";
    const std::string emulator = "[Driver]\nPDID=0x00AB210F\nSpiId=0xEF4014\nAprSize=64K\n"
                                 "[Probe.K210L]\nResult=0\nBoxFound=1\nBoardFound=1\nChipId=0x2101\n";
    return {
        {"GangRunOnTheK2XXBox", Kind::Gang, "K2XX",
         "[K2XX]\nKind=gangbox\nProfile=M0\nVendor=Veltrane\nProduct=Z0 Izer Avizad\nFirmware=02.01.00.03\n"
         "Flash1Id=EF 40 18\nFlash1Size=1M\nFlash2Size=512K\nMaxTransfer=64K\n",
         "", UseGangWriter, gang("K243S16")},
        {"GangRunOnTheM4Box", Kind::Gang, "M4",
         "[M4]\nKind=gangbox\nProfile=M4\nVendor=Veltrane\nProduct=M4 Quadrix1.0\nFirmware=03.00.00.01\n"
         "Flash1Size=1M\nMaxTransfer=64K\n",
         "", UseGangWriter, gang("K243W16")},
        {"KVD5ResourceUpdate", Kind::Kvd5, "KVD5", kvd5, "", UseKVD5Writer,
         [](const ProgramModule& module) {
             return std::vector<std::string>{"/KVD5UpdateResource:" +
                                             module.Write("input/resource.bin", Pattern(0x1000, 7))};
         }},
        {"KVD5Download", Kind::Kvd5, "KVD5", kvd5, "", UseKVD5Writer,
         [](const ProgramModule& module) {
             return std::vector<std::string>{
                 "/Operation:epv", "/FlashFile:" + WriteObject(module, "voice.obj", "KVD5336", ' ', Pattern(0x400, 8))};
         }},
        {"IcpEraseProgramVerifyOnTheDiskFace", Kind::Icp, "ICP", IcpBox("disk", kOnlineBox), "", UseIcpWriter,
         icp("epv", true)},
        {"IcpEraseProgramVerifyOnTheHidFace", Kind::Icp, "ICP", IcpBox("hid", kOnlineBox), "", UseIcpWriter,
         icp("epv", false)},
        {"IcpDeviceCheckThenEraseProgramVerify", Kind::Icp, "ICP", IcpBox("disk", kOnlineBox), "", UseIcpWriter,
         [](const ProgramModule& module) {
             return std::vector<std::string>{"/Device:K210L", "/Operation:epv",
                                             "/FlashFile:" + K210LObject(module, false)};
         }},
        {"IcpOfflineBoxOnTheDiskFace", Kind::Icp, "ICP", IcpBox("disk", kOfflineBox), "", UseIcpWriter, offline},
        {"IcpOfflineBoxOnTheHidFace", Kind::Icp, "ICP", IcpBox("hid", kOfflineBox), "", UseIcpWriter, offline},
        {"EmulatorProgramVerify", Kind::Emulator, "halcyd", kSimulation, emulator, UseIcpWriter, icp("pv", true)},
        // Every voice-chip operation that writes the chip, on each link it takes.
        {"VoiceResourceUpdateOverTwoWire", Kind::Icp, "ICP", IcpBox("disk", kVoiceChipWithResource), "", UseVoiceWriter,
         update("/KVDUpdateResource:", {"/SkipCheckBoardInfo"})},
        {"VoiceResourceUpdateOverHid", Kind::Icp, "ICP", IcpBox("hid", kVoiceChipWithResource), "", UseVoiceWriter,
         update("/KVDUpdateResource:", {"/SkipCheckBoardInfo"})},
        {"VoiceResourceUpdateOverI2C", Kind::Icp, "ICP", IcpBox("disk", kVoiceChipWithResource), "", UseVoiceWriter,
         update("/KVDUpdateResourceI2C:", {"/SkipCheckBoardInfo", i2c})},
        {"VoicePartialUpdateOverTwoWire", Kind::Icp, "ICP", IcpBox("disk", kVoiceChipWithResource), "", UseVoiceWriter,
         partial("/KVDUpdatePartialResource:", {})},
        {"VoicePartialUpdateOverHid", Kind::Icp, "ICP", IcpBox("hid", kVoiceChipWithResource), "", UseVoiceWriter,
         partial("/KVDUpdatePartialResource:", {})},
        {"VoicePartialUpdateOverI2C", Kind::Icp, "ICP", IcpBox("disk", kVoiceChipWithResource), "", UseVoiceWriter,
         partial("/KVDUpdatePartialResourceI2C:", {i2c})},
        {"VoiceUserDataSaveOverTwoWire", Kind::Icp, "ICP", IcpBox("disk", kVoiceChipWithResource), "", UseVoiceWriter,
         voice({"/KVDSaveUserData:AA,BB,CC"})},
        {"VoiceUserDataSaveOverHid", Kind::Icp, "ICP", IcpBox("hid", kVoiceChipWithResource), "", UseVoiceWriter,
         voice({"/KVDSaveUserData:AA,BB,CC"})},
        {"VoiceUserDataSaveOverI2C", Kind::Icp, "ICP", IcpBox("disk", kVoiceChipWithResource), "", UseVoiceWriter,
         voice({"/KVDSaveUserDataI2C:AA,BB,CC", i2c})},
        {"VoiceTouchDownloadOverTwoWire", Kind::Icp, "ICP", IcpBox("disk", kVoiceChipWithResource), "", UseVoiceWriter,
         touch("/KVDTouchConfigDownload:", {})},
        {"VoiceTouchDownloadOverI2C", Kind::Icp, "ICP", IcpBox("disk", kVoiceChipWithResource), "", UseVoiceWriter,
         touch("/KVDTouchConfigDownloadI2C:", {i2c})},
    };
}

// ---- what changes a chip, by the protocols' bytes ----

bool OneOf(uint8_t byte, std::initializer_list<uint8_t> set) {
    return std::find(set.begin(), set.end(), byte) != set.end();
}

// A logged command that changes a chip (or the flash a box programs chips from).
bool ChangesAChip(Kind kind, const sim::LoggedCommand& command) {
    const std::vector<uint8_t>& b = command.block;
    const auto at = [&b](size_t i) { return i < b.size() ? b[i] : uint8_t{0}; };
    switch (kind) {
    case Kind::Gang:
        // Erase SPI flash 1 and 2, erase a sector, write SPI flash 1 and 2.
        return command.face == "disk" && OneOf(at(1), {0x27, 0x41, 0x28, 0x32, 0x43});
    case Kind::Icp: {
        // The voice chip's raw write start (0xD0) and partial backup (0xD8), on two-wire and I2C.
        const auto rawWrite = [](uint8_t chipCommand) { return OneOf(chipCommand, {0xD0, 0xD8}); };
        if (command.face == "disk") {
            // Chip erase, writes at an address, SPI flash; the offline box's flashes; voice-chip
            // page, partial and touch writes.
            return OneOf(at(1), {0xE9, 0xE6, 0x32, 0x42, 0x45, 0xB0, 0xF1, 0xB5, 0xF5, 0x71, 0x73}) ||
                   (at(1) == 0xEF && rawWrite(at(2))) || (at(1) == 0xF0 && rawWrite(at(3)));
        }
        // A frame's header: its op in byte 2, the chip's bytes from byte 8.
        return command.face == "hid" && command.direction == "feature-out" && at(1) == 0x5C &&
               (OneOf(at(2), {0xE9, 0xE6, 0x42, 0x45, 0xB0, 0xB5}) || (at(2) == 0xEF && rawWrite(at(8))));
    }
    case Kind::Kvd5:
        // The erase frame (chip command 0x26) and the first piece of a bulk write frame.
        return (command.face == "hid" && command.direction == "feature-out" &&
                ((at(1) == 0x06 && at(5) == 0x26) || (at(1) == 0x07 && at(7) == 0x26))) ||
               (command.face == "bulk" && command.direction == "out" && at(0) == 0xEE && at(3) == 0xA0);
    case Kind::Emulator:
        return false;
    }
    return false;
}

// The driver calls of the emulator's road, one name a line as its log has them.
std::vector<std::string> DriverCalls(const fs::path& simulation) {
    std::vector<std::string> calls;
    std::istringstream log(ReadAll(simulation / "halcyd.log"));
    for (std::string line; std::getline(log, line);) {
        const std::string name = line.substr(0, line.find(' '));
        if (!name.empty()) {
            calls.push_back(name);
        }
    }
    return calls;
}

bool DriverCallChangesTheChip(const std::string& call) {
    return call.rfind("Erase", 0) == 0 || call.rfind("Write", 0) == 0;
}

// ---- receipts ----

struct Receipt {
    std::string name; // "E9" or a driver slot
    uint64_t occurrence;
    std::string Text() const { return name + "#" + std::to_string(occurrence); }
};

std::vector<Receipt> HeldReceipts(const std::map<std::string, uint64_t>& counts) {
    std::vector<Receipt> receipts;
    for (const auto& [name, count] : counts) {
        for (uint64_t occurrence = 1; occurrence <= count; ++occurrence) {
            if (count <= kHeldWhole || occurrence <= 2 || occurrence == count) {
                receipts.push_back({name, occurrence});
            }
        }
    }
    return receipts;
}

std::map<std::string, uint64_t> Counts(const Road& road, const fs::path& simulation) {
    std::map<std::string, uint64_t> counts;
    if (road.kind == Kind::Emulator) {
        for (const std::string& call : DriverCalls(simulation)) {
            // The driver object is released as the program exits, after the run gave its word:
            // a stop then finds the run done.
            if (call != "Release") {
                ++counts[call];
            }
        }
        return counts;
    }
    const std::vector<uint64_t> codes = CodeCounts(simulation, road.box);
    for (size_t code = 0; code < codes.size(); ++code) {
        if (codes[code] != 0) {
            char name[4];
            std::snprintf(name, sizeof name, "%02X", static_cast<unsigned>(code));
            counts[name] = codes[code];
        }
    }
    return counts;
}

// ---- one run ----

enum class Stop { Interrupt, Terminate, OutsideFlag };
const char* const kStopNames[] = {"SIGINT", "SIGTERM", "the outside flag"};

struct StoppedRun {
    Receipt receipt;
    Stop stop;
    std::string broken;
    ProgramResult result;
};

struct Folders {
    std::unique_ptr<ProgramModule> module;
    fs::path simulation;
};

Folders Prepare(const Road& road, const std::string& hold) {
    Folders made{std::make_unique<ProgramModule>(FLASHPRESS_PROGRAM), {}};
    road.prepare(*made.module);
    made.simulation = made.module->Root() / "sim";
    fs::create_directories(made.simulation);
    const bool emulator = road.kind == Kind::Emulator;
    std::ofstream(made.simulation / "boxes.ini")
        << (emulator ? road.boxes : kSimulation + road.boxes)
        << (!emulator && !hold.empty() ? "Fault1=" + hold + " hold " + std::to_string(kHoldMs) + "\n" : "");
    std::string driver = road.driver.empty() ? "[Driver]\n" : road.driver;
    if (emulator && !hold.empty()) {
        driver.replace(0, 9, "[Driver]\nHold=" + hold + " " + std::to_string(kHoldMs) + "\n");
    }
    std::ofstream(made.simulation / "halcyd.ini") << driver;
    made.module->SetEnvironment("FLASHPRESS_SIM", made.simulation.string());
    made.module->SetEnvironment("FLASHPRESS_RUNTIME_DIR", (made.module->Root() / "run").string());
    return made;
}

// The chip-changing commands of a run from the `from`-th logged command (driver call) on.
std::vector<std::string> ChangesFrom(const Road& road, const fs::path& simulation, size_t from) {
    std::vector<std::string> changes;
    if (road.kind == Kind::Emulator) {
        const std::vector<std::string> calls = DriverCalls(simulation);
        for (size_t i = from; i < calls.size(); ++i) {
            if (DriverCallChangesTheChip(calls[i])) {
                changes.push_back(calls[i]);
            }
        }
        return changes;
    }
    const std::vector<sim::LoggedCommand> log = sim::CommandLog::Read(simulation.string());
    for (size_t i = from; i < log.size(); ++i) {
        if (ChangesAChip(road.kind, log[i])) {
            std::string bytes;
            for (size_t j = 0; j < std::min<size_t>(log[i].block.size(), 10); ++j) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X ", log[i].block[j]);
                bytes += hex;
            }
            changes.push_back(log[i].face + " " + log[i].direction + " " + bytes);
        }
    }
    return changes;
}

size_t LoggedSoFar(const Road& road, const fs::path& simulation) {
    return road.kind == Kind::Emulator ? DriverCalls(simulation).size()
                                       : sim::CommandLog::Read(simulation.string()).size();
}

std::string Tail(const ProgramResult& result, size_t count) {
    const std::vector<std::string> lines = result.Lines();
    std::string text;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        text += "    " + lines[i] + "\n";
    }
    return text;
}

// The run of `road` stopped while the box holds `receipt`: what breaks the stop's word, or empty.
std::string StopWhileHeld(const Road& road, const Receipt& receipt, Stop stop, ProgramResult& result) {
    const Folders run = Prepare(road, receipt.Text());
    const fs::path held = run.simulation / "state" / road.box / "held";
    const std::string key = run.module->Folder() + "/ZoInterrupt.ini";
    std::vector<std::string> arguments = road.arguments(*run.module);
    if (stop == Stop::OutsideFlag) {
        arguments.push_back("/EnableInterrupt");
    }
    bool wasHeld = false;
    size_t before = 0;
    result = run.module->Run(arguments, kRunLimit, {"", {}, std::chrono::milliseconds(0)}, [&](pid_t pid) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(held) && std::chrono::steady_clock::now() < giveUp && ::kill(pid, 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!fs::exists(held)) {
            return;
        }
        wasHeld = true;
        // Everything the box took up to the held command, which it took whole.
        before = LoggedSoFar(road, run.simulation);
        if (stop == Stop::OutsideFlag) {
            std::ofstream(key, std::ios::trunc) << "[Interrupt]\nIsInterrupt=1\n";
        } else {
            ::kill(pid, stop == Stop::Interrupt ? SIGINT : SIGTERM);
        }
        // A box lets the reply go once the run hears the stop (the flag is polled once a second;
        // a loaded sanitizer build may take a few); the emulator's driver holds its call until it
        // is let go, so the run is given the time to hear it.
        const bool emulator = road.kind == Kind::Emulator;
        const auto heard = std::chrono::steady_clock::now() +
                           (stop == Stop::OutsideFlag ? std::chrono::milliseconds(emulator ? 3000 : 8000)
                                                      : std::chrono::milliseconds(emulator ? 300 : 8000));
        while (fs::exists(held) && std::chrono::steady_clock::now() < heard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::error_code ignored;
        fs::remove(held, ignored);
    });
    if (!wasHeld) {
        return "the box never held " + receipt.Text();
    }
    std::vector<std::string> why;
    const std::vector<std::string> changes = ChangesFrom(road, run.simulation, before);
    for (const std::string& change : changes) {
        why.push_back("the chip was changed after the stop: " + change);
    }
    const std::vector<std::string> lines = result.Lines();
    const auto error = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.rfind("Error: ", 0) == 0; });
    if (result.exitCode != 1) {
        why.push_back("exit " + std::to_string(result.exitCode));
    }
    if (error == lines.end()) {
        why.push_back("no Error line");
    } else if (const auto success = std::find_if(error, lines.end(), ClaimsSuccess); success != lines.end()) {
        why.push_back("the success line \"" + *success + "\" after \"" + *error + "\"");
    }
    std::string text;
    for (const std::string& reason : why) {
        text += (text.empty() ? "" : "; ") + reason;
    }
    return text;
}

unsigned Workers() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int usable = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
    return static_cast<unsigned>(std::clamp(usable, 2, 4));
}

class ConsoleStopSweep : public ::testing::TestWithParam<Road> {};

TEST_P(ConsoleStopSweep, NothingChangesAfterTheCommandInHand) {
    const Road& road = GetParam();
    const auto start = std::chrono::steady_clock::now();

    Folders clean = Prepare(road, "");
    const ProgramResult cleanResult = clean.module->Run(road.arguments(*clean.module), kRunLimit);
    ASSERT_EQ(cleanResult.exitCode, 0) << "the clean run fails\n" << Describe(cleanResult);
    const std::map<std::string, uint64_t> counts = Counts(road, clean.simulation);
    ASSERT_FALSE(counts.empty()) << "the clean run sent the box nothing\n" << Describe(cleanResult);
    ASSERT_FALSE(ChangesFrom(road, clean.simulation, 0).empty()) << "the clean run changed no chip";
    const std::vector<Receipt> receipts = HeldReceipts(counts);

    // A gang run (writer mode 0) takes no outside flag: the signals take turns there.
    const int stops = road.kind == Kind::Gang ? 2 : 3;
    std::vector<StoppedRun> runs;
    for (size_t i = 0; i < receipts.size(); ++i) {
        runs.push_back({receipts[i], static_cast<Stop>(i % stops), {}, {}});
    }
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < runs.size(); i = next++) {
            try {
                runs[i].broken = StopWhileHeld(road, runs[i].receipt, runs[i].stop, runs[i].result);
            } catch (const std::exception& error) {
                runs[i].broken = std::string("the run could not be made: ") + error.what();
            }
        }
    };
    const unsigned workers = Workers();
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i) {
        threads.emplace_back(work);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    size_t broken = 0;
    std::string rows;
    for (const StoppedRun& run : runs) {
        if (!run.broken.empty()) {
            rows += "  " + run.receipt.Text() + " held, " + kStopNames[static_cast<int>(run.stop)] + ": " +
                    run.broken + "\n";
            if (++broken <= 3) {
                rows += Tail(run.result, 8);
            }
        }
    }
    std::string held;
    for (const auto& [name, count] : counts) {
        held += (held.empty() ? "" : " ") + name + "x" + std::to_string(count);
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ostringstream summary;
    summary << road.name << ": " << runs.size() << " stopped runs (" << held << "), " << broken
            << " broke the stop's word; " << workers << " threads, " << seconds << " s";
    std::cout << "[ sweep    ] " << summary.str() << std::endl;
    EXPECT_EQ(broken, 0u) << summary.str() << "\n" << rows;
}

INSTANTIATE_TEST_SUITE_P(Roads, ConsoleStopSweep, ::testing::ValuesIn(Roads()),
                         [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

} // namespace
