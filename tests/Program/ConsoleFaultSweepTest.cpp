// Every console road keeps its word whichever step of the run fails: a clean run of the road on a
// fresh simulated box names the receipts the box took (CODE#OCCURRENCE), and the road is run again
// on a fresh box once for each receipt and each fault kind ("fail", "short 1", "zero") with that
// one receipt faulted. Each such run must say what it did: an "Error: " line means exit status 1
// and no success line after it; exit status 0 means no "Error: " line; the status is 0 or 1 (no
// crash, no hang); and a run that exits 0 under a fault leaves every chip image (the boxes' and the
// emulator's state images) as the clean run left it. One test per road, so the roads spread over the test runner's jobs; the runs
// of one road share a few threads, each with module and simulation folders of its own.
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Sim/CommandLog.h"
#include "Program/SweepRoads.h"
#include "Support/ProgramModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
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
#include <string_view>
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

// A faulted run that has not ended by then hangs.
constexpr std::chrono::seconds kRunLimit{60};
constexpr const char* kFaultKinds[] = {"fail", "short 1", "zero"};
// A command code the box took at most this often is swept at every receipt: such codes carry
// different steps (the voice chip's raw commands all go by one code: status read, enter ISP,
// write start, ... each its own receipt). A code taken more often is a repeated data command
// (program pages, reads of a verify, bulk pieces): its first, second and last receipts stand for
// the rest.
constexpr uint64_t kSweptWhole = 16;

// ---- the roads ----

constexpr const char* kSimulation = "[Simulation]\nKeepPauses=0\n";

// One console road: its box (the box's section comes last in the description, so the fault rule
// appended to the description is the box's), what its module folder holds, and its command line,
// whose input files it writes into the module folder. The images are the smallest the road takes.
struct Road {
    const char* name;
    const char* box;
    std::string description;
    std::function<void(const ProgramModule&)> prepare;
    std::function<std::vector<std::string>(const ProgramModule&)> arguments;
};

// A road is named by its name in the test runner's listings.
void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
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
    const auto icpProgram = [](bool spiFlash) {
        return [spiFlash](const ProgramModule& module) {
            return std::vector<std::string>{"/Operation:epv", "/FlashFile:" + K210LObject(module, spiFlash)};
        };
    };
    const auto touch = [](const ProgramModule& module) {
        return module.Write("input/touch.bin", Pattern(32, 5));
    };
    return {
        // The gang writer (writer mode 0): the Sonavel1 page's chip on the K2XX box, the Sonavel2
        // page's on the M4 box.
        {"GangRunOnTheK2XXBox", "K2XX",
         "[K2XX]\nKind=gangbox\nProfile=M0\nVendor=Veltrane\nProduct=Z0 Izer Avizad\nFirmware=02.01.00.03\n"
         "Flash1Id=EF 40 18\nFlash1Size=1M\nFlash2Size=512K\nMaxTransfer=64K\n",
         UseGangWriter, gang("K243S16")},
        {"GangRunOnTheM4Box", "M4",
         "[M4]\nKind=gangbox\nProfile=M4\nVendor=Veltrane\nProduct=M4 Quadrix1.0\nFirmware=03.00.00.01\n"
         "Flash1Size=1M\nMaxTransfer=64K\n",
         UseGangWriter, gang("K243W16")},
        // The KVD5 box: its resource update and its download (it has no upload on the console).
        {"KVD5ResourceUpdate", "KVD5", kvd5, UseKVD5Writer,
         [](const ProgramModule& module) {
             return std::vector<std::string>{"/KVD5UpdateResource:" +
                                             module.Write("input/resource.bin", Pattern(0x1000, 7))};
         }},
        {"KVD5Download", "KVD5", kvd5, UseKVD5Writer,
         [](const ProgramModule& module) {
             return std::vector<std::string>{
                 "/Operation:epv", "/FlashFile:" + WriteObject(module, "voice.obj", "KVD5336", ' ', Pattern(0x400, 8))};
         }},
        // In-circuit programming on the online box's two faces, and the offline box given its images.
        {"IcpEraseProgramVerifyOnTheDiskFace", "ICP", IcpBox("disk", kOnlineBox), UseIcpWriter, icpProgram(true)},
        {"IcpEraseProgramVerifyOnTheHidFace", "ICP", IcpBox("hid", kOnlineBox), UseIcpWriter, icpProgram(false)},
        {"IcpOfflineBoxProgramVerify", "ICP", IcpBox("disk", "Flash1Size=1M\nFlash2Size=4M\n"), UseIcpWriter,
         [](const ProgramModule& module) {
             return std::vector<std::string>{
                 "/Operation:pv", "/OfflineInternalFlash:" + K210LObject(module, false),
                 "/OfflineExternalFlash:" + module.Write("input/external.bin", Pattern(0x100, 6))};
         }},
        // The voice chip behind the online box, over I2C and over two-wire.
        {"VoiceUserDataSaveOverI2C", "ICP", IcpBox("disk", kVoiceChip), UseVoiceWriter,
         [](const ProgramModule&) {
             return std::vector<std::string>{"/KVDSaveUserDataI2C:AA,BB,CC", "/I2CAddress:0x52"};
         }},
        {"VoiceTouchDownloadOverI2C", "ICP", IcpBox("disk", kVoiceChip), UseVoiceWriter,
         [touch](const ProgramModule& module) {
             return std::vector<std::string>{"/KVDTouchConfigDownloadI2C:" + touch(module), "/I2CAddress:0x52"};
         }},
        {"VoiceUserDataSaveOverTwoWire", "ICP", IcpBox("disk", kVoiceChip), UseVoiceWriter,
         [](const ProgramModule&) { return std::vector<std::string>{"/KVDSaveUserData:AA,BB,CC"}; }},
        {"VoiceTouchDownloadOverTwoWire", "ICP", IcpBox("disk", kVoiceChip), UseVoiceWriter,
         [touch](const ProgramModule& module) {
             return std::vector<std::string>{"/KVDTouchConfigDownload:" + touch(module)};
         }},
        {"VoiceTouchUploadOverTwoWire", "ICP", IcpBox("disk", kVoiceChip), UseVoiceWriter,
         [](const ProgramModule& module) {
             return std::vector<std::string>{"/KVDTouchConfigUpload:32",
                                             "/OutputPath:" + (module.Root() / "touch-out.bin").string()};
         }},
        {"VoiceUserDataSaveOverHid", "ICP", IcpBox("hid", kVoiceChip), UseVoiceWriter,
         [](const ProgramModule&) { return std::vector<std::string>{"/KVDSaveUserData:AA,BB,CC"}; }},
        // The device check, then the programming it was asked beside.
        {"IcpDeviceCheckThenEraseProgramVerify", "ICP", IcpBox("disk", kOnlineBox), UseIcpWriter,
         [](const ProgramModule& module) {
             return std::vector<std::string>{"/Device:K210L", "/Operation:epv",
                                             "/FlashFile:" + K210LObject(module, false)};
         }},
    };
}

// ---- one run and its word ----

// A run of a road on a fresh box, with the folders it ran in.
struct BoxRun {
    std::unique_ptr<ProgramModule> module;
    fs::path simulation;
    ProgramResult result;
};

BoxRun RunOnFreshBox(const Road& road, const std::string& faultRule) {
    BoxRun run{std::make_unique<ProgramModule>(FLASHPRESS_PROGRAM), {}, {}};
    road.prepare(*run.module);
    run.simulation = run.module->Root() / "sim";
    fs::create_directories(run.simulation);
    std::ofstream(run.simulation / "boxes.ini")
        << kSimulation << road.description << (faultRule.empty() ? "" : "Fault1=" + faultRule + "\n");
    std::ofstream(run.simulation / "halcyd.ini") << "[Driver]\n";
    run.module->SetEnvironment("FLASHPRESS_SIM", run.simulation.string());
    run.result = run.module->Run(road.arguments(*run.module), kRunLimit);
    return run;
}

// What breaks the run's word; empty when it holds.
std::string BrokenWord(const ProgramResult& result) {
    std::vector<std::string> why;
    const std::vector<std::string> lines = result.Lines();
    const auto error = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.rfind("Error: ", 0) == 0; });
    if (error != lines.end()) {
        if (result.exitCode != 1) {
            why.push_back("an Error line, yet exit " + std::to_string(result.exitCode));
        }
        const auto success = std::find_if(error, lines.end(), ClaimsSuccess);
        if (success != lines.end()) {
            why.push_back("the success line \"" + *success + "\" after \"" + *error + "\"");
        }
    } else if (result.exitCode != 0) {
        why.push_back("exit " + std::to_string(result.exitCode) + " with no Error line");
    }
    if (result.exitCode != 0 && result.exitCode != 1) {
        why.push_back(result.exitCode < 0 ? "ended by signal " + std::to_string(-result.exitCode) +
                                                " (a crash, or killed after " + std::to_string(kRunLimit.count()) +
                                                " s)"
                                          : "exit " + std::to_string(result.exitCode) + " (neither 0 nor 1)");
    }
    std::string text;
    for (const std::string& reason : why) {
        text += (text.empty() ? "" : "; ") + reason;
    }
    return text;
}

// ---- the chips ----

// Every image the boxes and the emulator keep (state/<box>/<name>.bin), by its path below the
// state folder.
std::map<std::string, std::string> ChipImages(const fs::path& simulation) {
    std::map<std::string, std::string> images;
    const fs::path state = simulation / "state";
    std::error_code error;
    for (fs::recursive_directory_iterator it(state, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file() && it->path().extension() == ".bin") {
            images[fs::relative(it->path(), state).string()] = ReadAll(it->path());
        }
    }
    return images;
}

// Where a faulted run's images part from the clean run's: the first image and offset, else empty.
std::string ImagesDiffer(const std::map<std::string, std::string>& clean,
                         const std::map<std::string, std::string>& faulted) {
    for (const auto& [name, bytes] : clean) {
        const auto found = faulted.find(name);
        if (found == faulted.end()) {
            return name + " is missing";
        }
        if (found->second != bytes) {
            const auto at = std::mismatch(bytes.begin(), bytes.end(), found->second.begin(), found->second.end());
            char text[64];
            std::snprintf(text, sizeof text, " differs from the clean run's at 0x%zX",
                          static_cast<size_t>(at.first - bytes.begin()));
            return name + text;
        }
    }
    for (const auto& [name, bytes] : faulted) {
        if (clean.count(name) == 0) {
            return name + " was made, which the clean run did not make";
        }
    }
    return {};
}

// A run under a fault that exits 0 said it did everything it was asked: the chips must then be
// as the clean run left them.
std::string ChipsOfASuccess(const ProgramResult& result, const std::map<std::string, std::string>& clean,
                            const fs::path& simulation) {
    if (result.exitCode != 0) {
        return {};
    }
    const std::string differ = ImagesDiffer(clean, ChipImages(simulation));
    return differ.empty() ? std::string() : "exit 0, yet " + differ;
}

// ---- the receipts ----

struct Receipt {
    size_t code;
    uint64_t occurrence;

    // "CODE#OCCURRENCE", as a fault rule names it.
    std::string Text() const {
        char text[32];
        std::snprintf(text, sizeof text, "%02X#%llu", static_cast<unsigned>(code),
                      static_cast<unsigned long long>(occurrence));
        return text;
    }
};

std::vector<Receipt> SweptReceipts(const std::vector<uint64_t>& counts) {
    std::vector<Receipt> receipts;
    for (size_t code = 0; code < counts.size(); ++code) {
        const uint64_t count = counts[code];
        for (uint64_t occurrence = 1; occurrence <= count; ++occurrence) {
            if (count <= kSweptWhole || occurrence <= 2 || occurrence == count) {
                receipts.push_back({code, occurrence});
            }
        }
    }
    return receipts;
}

// "22x1 23x1 32x40 ...": how often the box took each code.
std::string CountsText(const std::vector<uint64_t>& counts) {
    std::string text;
    for (size_t code = 0; code < counts.size(); ++code) {
        if (counts[code] != 0) {
            text += (text.empty() ? "" : " ") + Receipt{code, counts[code]}.Text().replace(2, 1, "x");
        }
    }
    return text;
}

std::string Tail(const ProgramResult& result, size_t count) {
    const std::vector<std::string> lines = result.Lines();
    std::string text;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        text += "    " + lines[i] + "\n";
    }
    return text;
}

// A few runs at a time: the processors this process may run on, at least 2 (a run spends much of
// its time starting up and waiting on its box's state) and at most 4 (the roads run side by side
// too).
unsigned Workers() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int usable = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
    return static_cast<unsigned>(std::clamp(usable, 2, 4));
}

class ConsoleFaultSweep : public ::testing::TestWithParam<Road> {};

TEST_P(ConsoleFaultSweep, EveryFaultedStepKeepsTheRunsWord) {
    const Road& road = GetParam();
    const auto start = std::chrono::steady_clock::now();

    const BoxRun clean = RunOnFreshBox(road, "");
    ASSERT_EQ(clean.result.exitCode, 0) << "the clean run fails\n" << Describe(clean.result);
    ASSERT_EQ(BrokenWord(clean.result), "") << Describe(clean.result);
    const std::vector<uint64_t> counts = CodeCounts(clean.simulation, road.box);
    // The counts and the log agree on how many receipts the box took.
    const std::vector<sim::LoggedCommand> log = sim::CommandLog::Read(clean.simulation.string());
    const auto logged = std::count_if(log.begin(), log.end(),
                                      [&](const sim::LoggedCommand& line) { return line.box == road.box; });
    uint64_t total = 0;
    for (const uint64_t count : counts) {
        total += count;
    }
    ASSERT_GT(total, 0u) << "the clean run sent the box nothing\n" << Describe(clean.result);
    ASSERT_EQ(total, static_cast<uint64_t>(logged));
    const std::vector<Receipt> receipts = SweptReceipts(counts);
    const std::map<std::string, std::string> cleanChips = ChipImages(clean.simulation);
    ASSERT_FALSE(cleanChips.empty()) << "the clean run left no chip image";

    struct Swept {
        Receipt receipt;
        std::string rule;
        std::string broken;
        ProgramResult result;
    };
    // The runs are the clean run's up to the faulted receipt, so each must reach it; one that
    // does not sweeps nothing.
    std::vector<Swept> runs;
    for (const Receipt& receipt : receipts) {
        for (const char* kind : kFaultKinds) {
            runs.push_back({receipt, receipt.Text() + " " + kind, {}, {}});
        }
    }
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < runs.size(); i = next++) {
            try {
                const BoxRun run = RunOnFreshBox(road, runs[i].rule);
                runs[i].result = run.result;
                const bool reached =
                    CodeCounts(run.simulation, road.box).at(runs[i].receipt.code) >= runs[i].receipt.occurrence;
                runs[i].broken = reached ? BrokenWord(run.result)
                                         : "the run never reached the faulted receipt: the sweep faulted nothing";
                if (runs[i].broken.empty()) {
                    runs[i].broken = ChipsOfASuccess(run.result, cleanChips, run.simulation);
                }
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
    size_t failed = 0;
    std::string rows;
    for (const Swept& run : runs) {
        failed += run.result.exitCode == 1 ? 1 : 0;
        if (!run.broken.empty()) {
            rows += "  Fault1=" + run.rule + ": " + run.broken + "\n";
            // The first few with their last lines; the rest by their rows.
            if (++broken <= 3) {
                rows += Tail(run.result, 8);
            }
        }
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ostringstream summary;
    summary << road.name << ": " << runs.size() << " faulted runs over " << receipts.size() << " of " << total
            << " receipts (" << CountsText(counts) << "), " << failed << " failed, " << broken
            << " broke the run's word; " << workers << " threads, " << seconds << " s";
    std::cout << "[ sweep    ] " << summary.str() << std::endl;
    EXPECT_EQ(broken, 0u) << summary.str() << "\n" << rows;
}

// The emulator's road goes through its driver, not a box: the driver's stand-in fails a named
// slot at every call. Each slot the clean run called is failed in turn, and the run keeps its word.
TEST(ConsoleFaultSweepOfTheEmulator, EveryFailedDriverCallKeepsTheRunsWord) {
    const std::string driver = "[Driver]\nPDID=0x00AB210F\nSpiId=0xEF4014\nAprSize=64K\n"
                               "[Probe.K210L]\nResult=0\nBoxFound=1\nBoardFound=1\nChipId=0x2101\n";
    const auto run = [&driver](const std::string& failed) {
        BoxRun made{std::make_unique<ProgramModule>(FLASHPRESS_PROGRAM), {}, {}};
        UseIcpWriter(*made.module);
        made.simulation = made.module->Root() / "sim";
        fs::create_directories(made.simulation);
        std::ofstream(made.simulation / "boxes.ini") << kSimulation;
        std::string description = driver;
        if (!failed.empty()) {
            description.insert(description.find("[Probe."), "Fail=" + failed + "\n");
        }
        std::ofstream(made.simulation / "halcyd.ini") << description;
        made.module->SetEnvironment("FLASHPRESS_SIM", made.simulation.string());
        made.result =
            made.module->Run({"/Operation:epv", "/FlashFile:" + K210LObject(*made.module, true)}, kRunLimit);
        return made;
    };
    // The slots a run called, in the order of their first call.
    const auto slots = [](const fs::path& simulation) {
        std::vector<std::string> names;
        std::istringstream log(ReadAll(simulation / "halcyd.log"));
        for (std::string line; std::getline(log, line);) {
            const std::string name = line.substr(0, line.find(' '));
            if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(name);
            }
        }
        return names;
    };

    const BoxRun clean = run("");
    ASSERT_EQ(clean.result.exitCode, 0) << "the clean run fails\n" << Describe(clean.result);
    ASSERT_TRUE(clean.result.HasLine("Use ICP Interface (ICECLK,ICEDATA)")) << Describe(clean.result);
    const std::map<std::string, std::string> cleanChips = ChipImages(clean.simulation);
    ASSERT_FALSE(cleanChips.empty()) << "the clean run left no chip image";
    const std::vector<std::string> called = slots(clean.simulation);
    ASSERT_FALSE(called.empty()) << "the clean run never called the driver";

    std::vector<std::string> broken(called.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < called.size(); i = next++) {
            const BoxRun faulted = run(called[i]);
            const std::string log = ReadAll(faulted.simulation / "halcyd.log");
            const bool reached = log.find(called[i] + " ") != std::string::npos ||
                                 log.find(called[i] + "\n") != std::string::npos;
            broken[i] = reached ? BrokenWord(faulted.result) : "the run never called " + called[i];
            if (broken[i].empty()) {
                broken[i] = ChipsOfASuccess(faulted.result, cleanChips, faulted.simulation);
            }
            if (!broken[i].empty()) {
                broken[i] += "\n" + Tail(faulted.result, 8);
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < Workers(); ++i) {
        threads.emplace_back(work);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::string rows;
    for (size_t i = 0; i < called.size(); ++i) {
        if (!broken[i].empty()) {
            rows += "  Fail=" + called[i] + ": " + broken[i];
        }
    }
    std::string names;
    for (const std::string& name : called) {
        names += (names.empty() ? "" : " ") + name;
    }
    std::cout << "[ sweep    ] the emulator: " << called.size() << " driver slots failed in turn (" << names << ")"
              << std::endl;
    EXPECT_EQ(rows, "") << called.size() << " driver slots failed in turn";
}

INSTANTIATE_TEST_SUITE_P(Roads, ConsoleFaultSweep, ::testing::ValuesIn(Roads()),
                         [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

} // namespace
