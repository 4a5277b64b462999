// A console run's word against the real program: each road (the gang run of writer mode 0, the
// KVD5 box's download and resource update, the tools' pass-through and the OTP tool's device
// check) stopped by SIGINT, SIGTERM or the outside stop flag, held by the simulated box before the
// first chip-changing command and in the middle, and fed inputs it cannot finish with. A stopped
// or refused run ends with an "Error: " line, exit 1 and no success line; a run stopped before
// its first chip-changing command, or refused, leaves no such command in the box's log; a tool it
// started is gone.
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Platform/HelperProcess.h"
#include "Platform/ScopedEnvironment.h"
#include "Sim/CommandLog.h"
#include "Support/ProgramModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ProgramModule;
using testsupport::Pattern;
using testsupport::ProgramResult;

constexpr int kOutsideFlag = 0;
constexpr const char* kStopBlock = "Global\\FlashpressSharedMemory";

constexpr const char* kGangBox = "[K2XX]\nKind=gangbox\nProfile=M0\nVendor=Veltrane\nProduct=Z0 Izer Avizad\n"
                                 "Firmware=02.01.00.03\nFlash1Id=EF 40 18\nFlash1Size=1M\nFlash2Size=512K\n"
                                 "MaxTransfer=64K\n";
constexpr const char* kM4Box = "[M4]\nKind=gangbox\nProfile=M4\nVendor=Veltrane\nProduct=M4 Quadrix1.0\n"
                               "Firmware=03.00.00.01\nFlash1Size=1M\nMaxTransfer=64K\n";
constexpr const char* kKVD5Box = "[KVD5]\nKind=kvd5\nFaces=hid,bulk\nHidProduct=0x8223\nHidInputLength=65\n"
                                 "HidOutputLength=65\nHidFeatureLength=65\nFlash1Id=EF 40 01\nFlash1Size=64K\n"
                                 "Status=0x40\n";
constexpr const char* kIcpSettings =
    "[Main]\nVersion=1.00.000\n[DEFAULT_UI_SHOW]\nMode=1\nUIStyle=1\nSupportWriter=0\n";
constexpr const char* kIcpChips = "[ICPToolSpeech]\nAvailableSeries = {KVD5 Series, KVD OTP Series}\n"
                                  "[KVD5 Series]\nAvailableChips = {KVD5336}\n"
                                  "[KVD OTP Series]\nAvailableChips = {KVD0501}\n"
                                  "[KVD5336]\nApRomSize = 65536\nChipPID = 0x00533600\nSeriesEnum = 0x900012\n"
                                  "[KVD0501]\nApRomSize = 4096\nChipPID = 0x00050100\nSeriesEnum = 0x900006\n";

std::string StopName(int stop) {
    return stop == SIGINT ? "SIGINT" : stop == SIGTERM ? "SIGTERM" : "the outside stop flag";
}

// The run's word: an "Error: " line, no success line after it and no "All Process Success" at
// all, exit 1.
void ExpectFailedWord(const ProgramResult& result) {
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    bool error = false;
    for (const std::string& line : result.Lines()) {
        error = error || line.rfind("Error: ", 0) == 0;
        EXPECT_EQ(line.find("All Process Success"), std::string::npos) << Describe(result);
        const bool success = line.rfind("Error: ", 0) != 0 && line.find("success") != std::string::npos &&
                             line.find("unsuccess") == std::string::npos;
        EXPECT_FALSE(error && success) << "a success line after an error: " << line << "\n" << Describe(result);
    }
    EXPECT_TRUE(error) << Describe(result);
}

// An object file of the KVD5 chip carrying `code`; `cut` bytes are taken off its end afterwards.
std::string KVD5Object(const ProgramModule& module, const std::string& name, const std::string& code,
                       size_t cut = 0) {
    C_CodeFileHeader header;
    header.format = 0x1100;
    header.variant = 0x3000;
    header.chipID = 0x05880000;
    std::memset(header.bodyName, ' ', sizeof header.bodyName);
    std::memcpy(header.bodyName, "KVD5336", 7);
    const std::string body = code + std::string(30, '\0');
    const std::string path = module.Write("input/" + name, "");
    EXPECT_TRUE(header.WriteFile(path.c_str(), body.data(), static_cast<DWORD>(body.size()), nullptr, nullptr));
    if (cut != 0) {
        fs::resize_file(path, fs::file_size(path) - cut);
    }
    return path;
}

// A process of that id is gone (or a zombie that is not ours) within 3 s.
bool Gone(pid_t pid) {
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        if (::kill(pid, 0) != 0) {
            return true;
        }
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        const size_t close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class ConsoleRunWord : public ::testing::Test {
protected:
    ConsoleRunWord() : module(FLASHPRESS_PROGRAM) { module.SetEnvironment("FLASHPRESS_SIM", SimFolder()); }

    std::string SimFolder() const { return (module.Root() / "sim").string(); }
    // A fresh box described by `box`, with one fault rule when given.
    void Attach(const std::string& box, const std::string& rule = "") const {
        fs::remove_all(SimFolder());
        fs::create_directories(SimFolder());
        std::ofstream(SimFolder() + "/boxes.ini", std::ios::trunc)
            << "[Simulation]\nKeepPauses=0\n" << box << (rule.empty() ? "" : "Fault1=" + rule + "\n");
    }
    void UseGangWriter() {
        module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/Flashpress.ini", "Flashpress.ini");
        module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/ChipProperty.cfg", "ChipProperty.cfg");
        // The chip information the M4 box's page checks its files against.
        module.Copy(FLASHPRESS_HESPERON_PRODUCT, "Hesperon.so");
    }
    void UseIcpWriter() {
        module.Write("Flashpress.ini", kIcpSettings);
        module.Write("ChipProperty.cfg", kIcpChips);
    }
    void InstallTools() const {
        const fs::path script = fs::path(FLASHPRESS_TESTS_DIR) / "Links" / "tools" / "ToolStandIn.sh";
        for (const char* tool : {"OTP_Writer/Pellock.exe", "USB_Writer/Traskel.exe"}) {
            const fs::path link = fs::path(module.Folder()) / tool;
            fs::create_directories(link.parent_path());
            if (!fs::exists(link)) {
                fs::create_symlink(script, link);
            }
        }
    }
    std::string ToolLog() const { return module.Folder() + "/OTP_Writer/Pellock.exe.log"; }
    // The pids the stand-in logged: the tool's, then the child it started.
    std::vector<pid_t> ToolPids() const {
        std::vector<pid_t> pids;
        std::ifstream log(ToolLog());
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("pid:", 0) == 0 || line.rfind("child:", 0) == 0) {
                pids.push_back(static_cast<pid_t>(std::stol(line.substr(line.find(':') + 1))));
            }
        }
        return pids;
    }

    // The box's commands that change a chip: the gang box's SPI-flash writes and erases and its
    // firmware write (the M4 box erases 4 KB sectors with 0x28); the KVD5 box's erase and its bulk
    // write frames.
    std::vector<std::string> ChipChanges() const {
        std::vector<std::string> changes;
        for (const sim::LoggedCommand& line : sim::CommandLog::Read(SimFolder())) {
            if (!line.fault.empty() && line.fault != "hold") {
                continue;
            }
            if (line.face == "disk" && line.block.size() > 1) {
                const uint8_t sub = line.block[1];
                if (sub == 0x28 || sub == 0x32 || sub == 0x43 || sub == 0x27 || sub == 0x41 || sub == 0x36) {
                    changes.push_back("disk " + std::to_string(sub));
                }
            } else if (line.face == "hid" && line.direction == "feature-out" && line.block.size() > 7) {
                const size_t payload = line.block[2] == 0xEE ? 5 : 7;
                if (line.block[payload] == 0x26) {
                    changes.push_back("hid erase");
                }
            } else if (line.face == "bulk" && line.direction == "out" && !line.block.empty() &&
                       line.block[0] == 0xEE) {
                changes.push_back("bulk write");
            }
        }
        return changes;
    }

    // Runs `arguments`; once the output holds `trigger` and `ready` holds, the stop goes (a signal,
    // or the outside flag set by a second process), then `release` lets the run go on. What came
    // after the release is measured.
    ProgramResult RunStopped(const std::vector<std::string>& arguments, const std::string& trigger, int stop,
                             const std::function<bool()>& ready, const std::function<void()>& release,
                             std::chrono::milliseconds& afterRelease) const {
        std::optional<testsupport::HelperProcess> stopper;
        std::chrono::steady_clock::time_point released;
        bool reached = false;
        const ProgramResult result = module.Run(arguments, 120s, {trigger, {}, 0ms}, [&](pid_t pid) {
            reached = WaitFor(ready);
            if (stop == kOutsideFlag) {
                testsupport::ScopedEnvironment environment;
                environment.Set("FLASHPRESS_RUNTIME_DIR", (module.Root() / "run").string());
                stopper.emplace(FLASHPRESS_LINKS_HELPER, std::vector<std::string>{"stop", kStopBlock, "50"});
                EXPECT_EQ(stopper->ReadLine(), std::optional<std::string>("open=0"));
                // The watcher looks once a second.
                std::this_thread::sleep_for(1200ms);
            } else {
                ::kill(pid, stop);
            }
            released = std::chrono::steady_clock::now();
            if (release) {
                release();
            }
        });
        afterRelease = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                             released);
        EXPECT_TRUE(reached) << "the run never reached the point to stop it at\n" << Describe(result);
        return result;
    }
    // The hold of a box's fault rule: it holds while state/<box>/held is there.
    std::function<bool()> Held(const std::string& box) const {
        const fs::path held = fs::path(SimFolder()) / "state" / box / "held";
        return [held] { return fs::exists(held); };
    }
    std::function<void()> Release(const std::string& box) const {
        const fs::path held = fs::path(SimFolder()) / "state" / box / "held";
        return [held] { fs::remove(held); };
    }

    ProgramModule module;
};

// Each road stopped by each kind of stop, before its first chip-changing command and in the
// middle: the run ends at the end of the command in hand, within a second, says why, exits 1,
// and in the first case changes nothing.
TEST_F(ConsoleRunWord, AStopEndsEveryBoxRoadAtTheCommandInHand) {
    struct Case {
        const char* road;
        bool gang;
        std::vector<std::string> arguments;
        const char* box;
        const char* boxName;
        std::string hold;
        bool changesBefore; // whether chip-changing commands came before the hold
        int stop;
    };
    UseGangWriter();
    const std::string aprom = module.Write("input/aprom.bin", Pattern(0x3000, 1));
    const std::string spi = module.Write("input/spi.bin", Pattern(0x30000, 4));
    const std::vector<std::string> gang = {"/Operation:epv", "/Device:K243S16", "/APROMFile:" + aprom,
                                           "/SPIFlashFile:" + spi};
    const std::vector<std::string> m4 = {"/Operation:epv", "/Device:K243W16", "/APROMFile:" + aprom,
                                         "/SPIFlashFile:" + spi};
    const std::string resource = module.Write("input/resource.bin", Pattern(0x8000, 7));
    const std::string object = KVD5Object(module, "voice.obj", Pattern(0x6000, 8));
    const std::vector<std::string> update = {"/KVD5UpdateResource:" + resource};
    const std::vector<std::string> download = {"/Operation:epv", "/FlashFile:" + object};
    const Case cases[] = {
        // Before: the box's identity (gang) or the flash id (KVD5) is the command in hand.
        // The Sonavel1 page drives the K2XX box; the Sonavel2 page, for the K243W chips, the M4 box.
        // Writer mode 0 takes no outside stop flag (/EnableInterrupt is ignored there).
        {"Sonavel1 gang run", true, gang, kGangBox, "K2XX", "22#1 hold", false, SIGINT},
        {"Sonavel1 gang run", true, gang, kGangBox, "K2XX", "32#1 hold", true, SIGTERM},
        {"Sonavel2 gang run", true, m4, kM4Box, "M4", "22#1 hold", false, SIGTERM},
        {"Sonavel2 gang run", true, m4, kM4Box, "M4", "28#2 hold", true, SIGINT},
        {"KVD5 resource update", false, update, kKVD5Box, "KVD5", "48#1 hold", false, SIGTERM},
        // In the verify phase: the chip's checksum is the command in hand.
        {"KVD5 resource update", false, update, kKVD5Box, "KVD5", "F2#1 hold", true, SIGINT},
        {"KVD5 resource update", false, update, kKVD5Box, "KVD5", "EE#2 hold", true, kOutsideFlag},
        {"KVD5 download", false, download, kKVD5Box, "KVD5", "48#1 hold", false, kOutsideFlag},
        {"KVD5 download", false, download, kKVD5Box, "KVD5", "F2#1 hold", true, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.road) + ", " + c.hold + ", " + StopName(c.stop));
        if (c.gang) {
            UseGangWriter();
        } else {
            UseIcpWriter();
        }
        Attach(c.box, c.hold);
        std::vector<std::string> arguments = c.arguments;
        if (c.stop == kOutsideFlag) {
            arguments.push_back("/EnableInterrupt");
        }
        std::chrono::milliseconds afterRelease{};
        const ProgramResult result =
            RunStopped(arguments, "Warning:", c.stop, Held(c.boxName), Release(c.boxName), afterRelease);
        ExpectFailedWord(result);
        EXPECT_LT(afterRelease, 1s) << Describe(result);
        ASSERT_FALSE(result.Lines().empty());
        EXPECT_EQ(result.Lines().back(), "Error:  The run was stopped by " + StopName(c.stop) + " before it finished.")
            << Describe(result);
        if (!c.changesBefore) {
            EXPECT_TRUE(ChipChanges().empty()) << Describe(result);
        }
    }
}

// A stop while an outside tool runs ends the tool and everything it started: the tools'
// pass-through (its lines printed) and the OTP tool's device check (its lines read).
TEST_F(ConsoleRunWord, AStopEndsAToolThatHangsAndLeavesNoProcess) {
    UseIcpWriter();
    InstallTools();
    Attach(kKVD5Box);
    module.SetEnvironment("STANDIN_SCENARIO", "hang");
    const struct {
        const char* road;
        std::vector<std::string> arguments;
        int stop;
    } cases[] = {
        {"pass-through", {"/Console", "/PellockCmd", "/OTPOption:p", "/OTP"}, SIGTERM},
        // Everything after /PellockCmd is the tool's: the option comes before it.
        {"pass-through", {"/EnableInterrupt", "/PellockCmd", "/OTPOption:p", "/OTP"}, kOutsideFlag},
        {"device check", {"/Device:KVD0501"}, SIGINT},
        {"device check", {"/Device:KVD0501", "/EnableInterrupt"}, kOutsideFlag},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.road) + ", " + StopName(c.stop));
        fs::remove(ToolLog());
        std::chrono::milliseconds afterStop{};
        const ProgramResult result = RunStopped(
            c.arguments, "Warning:", c.stop,
            [&] { return std::ifstream(ToolLog()).good() && ToolPids().size() >= 2; }, nullptr, afterStop);
        ExpectFailedWord(result);
        EXPECT_LT(afterStop, 2s) << Describe(result);
        EXPECT_EQ(result.Lines().back(), "Error:  The run was stopped by " + StopName(c.stop) + " before it finished.")
            << Describe(result);
        const std::vector<pid_t> pids = ToolPids();
        ASSERT_GE(pids.size(), 2u);
        for (const pid_t pid : pids) {
            EXPECT_TRUE(Gone(pid)) << "process " << pid << " of the tool is left";
        }
    }
}

// Inputs a road cannot finish with are refused with an "Error: " line naming the file, before
// any chip-changing command reaches the box.
TEST_F(ConsoleRunWord, BadInputsAreRefusedBeforeTheChipIsChanged) {
    const std::string good = module.Write("input/aprom.bin", Pattern(0x3000, 1));
    const std::string empty = module.Write("input/empty.bin", "");
    const std::string missing = (module.Root() / "input" / "none.bin").string();
    const std::string bigAprom = module.Write("input/big.bin", Pattern(0x20000, 2));
    // One byte more than the chip's 16 MiB of SPI flash (a sparse file).
    const std::string bigSpi = module.Write("input/bigspi.bin", "");
    fs::resize_file(bigSpi, 0x1000001);
    const std::string bigKvd5 = module.Write("input/bigkvd5.bin", Pattern(0x20000, 5));
    const std::string bigM4 = module.Write("input/bigm4.bin", Pattern(0x30000, 9));
    const std::string noCode = KVD5Object(module, "nocode.obj", "");
    const std::string truncated = KVD5Object(module, "truncated.obj", Pattern(0x4000, 6), 0x1000);
    const std::string bigObject = KVD5Object(module, "big.obj", Pattern(0x20000, 7));
    const struct {
        const char* name;
        bool gang;
        std::vector<std::string> arguments;
        std::string named; // the "Error: " lines name it
    } cases[] = {
        {"gang, missing APROM", true, {"/Operation:epv", "/Device:K243S16", "/APROMFile:" + missing}, ""},
        {"gang, empty APROM", true, {"/Operation:epv", "/Device:K243S16", "/APROMFile:" + empty}, empty},
        {"gang, APROM bigger than the chip", true, {"/Operation:epv", "/Device:K243S16", "/APROMFile:" + bigAprom},
         ""},
        {"gang, SPI flash bigger than the chip's",
         true,
         {"/Operation:epv", "/Device:K243S16", "/APROMFile:" + good, "/SPIFlashFile:" + bigSpi},
         ""},
        {"gang, missing LDROM beside a good APROM",
         true,
         {"/Operation:epv", "/Device:K243S16", "/APROMFile:" + good, "/LDROMFile:" + missing},
         ""},
        {"M4, APROM bigger than the chip", true, {"/Operation:epv", "/Device:K243W16", "/APROMFile:" + bigM4}, ""},
        {"M4, missing SPI flash beside a good APROM",
         true,
         {"/Operation:epv", "/Device:K243W16", "/APROMFile:" + good, "/SPIFlashFile:" + missing},
         ""},
        {"KVD5 update, missing file", false, {"/KVD5UpdateResource:" + missing}, missing},
        {"KVD5 update, empty file", false, {"/KVD5UpdateResource:" + empty}, ""},
        {"KVD5 update, bigger than the flash", false, {"/KVD5UpdateResource:" + bigKvd5}, ""},
        {"KVD5 download, an object without code", false, {"/Operation:epv", "/FlashFile:" + noCode}, noCode},
        {"KVD5 download, a truncated object", false, {"/Operation:epv", "/FlashFile:" + truncated}, ""},
        {"KVD5 download, bigger than the flash", false, {"/Operation:epv", "/FlashFile:" + bigObject}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.gang) {
            UseGangWriter();
            Attach(std::string(kGangBox) + kM4Box);
        } else {
            UseIcpWriter();
            Attach(kKVD5Box);
        }
        const ProgramResult result = module.Run(c.arguments);
        ExpectFailedWord(result);
        EXPECT_TRUE(ChipChanges().empty()) << Describe(result);
        if (!c.named.empty()) {
            bool named = false;
            for (const std::string& line : result.Lines()) {
                named = named || (line.rfind("Error: ", 0) == 0 && line.find(c.named) != std::string::npos);
            }
            EXPECT_TRUE(named) << Describe(result);
        }
    }
}

// A tool that ends with exit status 1 after a line nobody knows did not pass, whatever it printed.
TEST_F(ConsoleRunWord, AToolsExitStatusIsItsWord) {
    UseIcpWriter();
    InstallTools();
    Attach(kKVD5Box);
    module.SetEnvironment("STANDIN_SCENARIO", "raw");
    module.SetEnvironment("STANDIN_OUTPUT", module.Write("odd.txt", "[OTP] Program: Start\r\n(O) PASS\r\nodd\r\n"));
    module.SetEnvironment("STANDIN_EXIT", "1");
    const ProgramResult result = module.Run({"/PellockCmd", "/OTPOption:p", "/OTP"});
    ExpectFailedWord(result);
}

} // namespace
