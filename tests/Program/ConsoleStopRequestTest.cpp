// SIGINT and SIGTERM sent to a console run half a second after it started, the boxes' pauses kept
// so the run takes its real time: a gang run of writer mode 0 and a KVD5 resource update of writer
// mode 1 end at their next step boundary, within a second, with the stop line and exit 1, and
// never say they succeeded.
//
// Then every stop source on every road of writer mode 1 that runs a tool or waits on the box:
// signals, the shared stop byte and the interrupt key, a second signal; tools that ignore
// SIGTERM and fork, close their output, or leave a child in a session of their own holding it;
// test scripts whose runs start such tools. Each run ends within a second of its stop, says why,
// and leaves no process running, however far down the program's descendants it was.
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Platform/HelperProcess.h"
#include "Platform/ScopedEnvironment.h"
#include "Platform/StopSource.h"
#include "Support/ProgramModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ProgramModule;
using testsupport::Pattern;
using testsupport::ProgramResult;

class ConsoleStopRequest : public ::testing::Test {
protected:
    ConsoleStopRequest() : module(FLASHPRESS_PROGRAM) {}

    // The boxes, with their pauses kept.
    void Attach(const std::string& boxes) {
        fs::create_directories(SimFolder());
        std::ofstream(SimFolder() + "/boxes.ini", std::ios::trunc) << "[Simulation]\nKeepPauses=1\n" << boxes;
        module.SetEnvironment("FLASHPRESS_SIM", SimFolder());
    }
    std::string SimFolder() const { return (module.Root() / "sim").string(); }

    struct Stop {
        int signal;
        // What the run printed half a second before the signal.
        std::string started;
    };
    // Each stop on a run from the same start (the boxes' state anew): the run ends within a
    // second of the signal with the stop line last, exit 1 and no success line.
    void ExpectStopped(const std::vector<std::string>& arguments, const std::vector<Stop>& stops,
                       const char* success) const {
        for (const Stop& stop : stops) {
            const std::string name = stop.signal == SIGINT ? "SIGINT" : "SIGTERM";
            SCOPED_TRACE(name + " after \"" + stop.started + "\"");
            fs::remove_all(fs::path(SimFolder()) / "state");
            const ProgramResult result =
                module.Run(arguments, std::chrono::seconds(120), {stop.started, {stop.signal}, 500ms});
            ASSERT_TRUE(result.afterSignals) << "the run ended before the signal\n" << Describe(result);
            EXPECT_LT(*result.afterSignals, 1s) << Describe(result);
            EXPECT_EQ(result.exitCode, 1) << Describe(result);
            ASSERT_FALSE(result.Lines().empty());
            EXPECT_EQ(result.Lines().back(), "Error:  The run was stopped by " + name + " before it finished.")
                << Describe(result);
            EXPECT_TRUE(result.HasLine("Error:  Exist external interrupt")) << Describe(result);
            EXPECT_FALSE(result.HasLine(success)) << Describe(result);
        }
    }

    ProgramModule module;
};

TEST_F(ConsoleStopRequest, AGangRunEndsAtItsNextStepBoundary) {
    module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/Flashpress.ini", "Flashpress.ini");
    module.Copy(std::string(FLASHPRESS_SAMPLES_DIR) + "/ChipProperty.cfg", "ChipProperty.cfg");
    Attach("[K2XX]\nKind=gangbox\nProfile=M0\nVendor=Veltrane\nProduct=Z0 Izer Avizad\n"
           "Firmware=02.01.00.03\nFlash1Id=EF 40 18\nFlash1Size=1M\nFlash2Size=512K\nMaxTransfer=64K\n");
    const std::string aprom = module.Write("input/aprom.bin", Pattern(0x3000, 1));
    const std::string spi = module.Write("input/spi.bin", Pattern(0x80000, 4));
    const std::string started = "Information:  SPIFlash Programming...";
    ExpectStopped({"/Operation:epv", "/Device:K243S16", "/APROMFile:" + aprom, "/SPIFlashFile:" + spi},
                  {{SIGINT, started}, {SIGTERM, started}}, "All Process Success");
}

TEST_F(ConsoleStopRequest, AKVD5UpdateEndsAtItsNextStepBoundary) {
    module.Write("Flashpress.ini", "[Main]\nVersion=1.00.000\n[DEFAULT_UI_SHOW]\nMode=1\nUIStyle=1\nSupportWriter=0\n");
    module.Write("ChipProperty.cfg", "[ICPToolSpeech]\nAvailableSeries = {KVD5 Series}\n"
                                     "[KVD5 Series]\nAvailableChips = {KVD5336}\n"
                                     "[KVD5336]\nApRomSize = 65536\nChipPID = 0x00533600\nSeriesEnum = 0x900012\n");
    // A chip that starts powered down: its power-up wait is a pause of the run too.
    Attach("[KVD5]\nKind=kvd5\nFaces=hid,bulk\nHidProduct=0x8223\nHidInputLength=65\nHidOutputLength=65\n"
           "HidFeatureLength=65\nFlash1Id=EF 40 01\nFlash1Size=4M\nStatus=0x80\n");
    const std::string resource = module.Write("input/resource.bin", Pattern(0x200000, 7));
    // Stopped in the power-up wait and between two bulk pieces of the write.
    ExpectStopped({"/KVD5UpdateResource:" + resource},
                  {{SIGINT, "Information:  Powering up device."}, {SIGTERM, "Information:  Writing flash content."}},
                  "Run KVD5 ISP update resource process success");
}

// ---- every source on every road, and what the run leaves behind ----------------------------

constexpr int kByte = -1; // the shared stop byte, written by a second process
constexpr int kKey = -2;  // IsInterrupt=1 in ZoInterrupt.ini beside the program

std::string SourceName(int source) {
    switch (source) {
    case kByte:
        return "the stop byte";
    case kKey:
        return "the interrupt key";
    default:
        return platform::StopSource::SignalName(source);
    }
}

class ConsoleStopEverywhere : public ::testing::Test {
protected:
    ConsoleStopEverywhere() : module(FLASHPRESS_PROGRAM) {
        testsupport::AdoptLeftBehind();
        module.Write("Flashpress.ini", "[Main]\nVersion=1.00.000\n[DEFAULT_UI_SHOW]\nMode=1\nUIStyle=1\nSupportWriter=0\n");
        module.Write("ChipProperty.cfg",
                     "[ICPToolSpeech]\nAvailableSeries = {KVD5 Series, KVD OTP Series}\n"
                     "[KVD5 Series]\nAvailableChips = {KVD5336}\n[KVD OTP Series]\nAvailableChips = {KVD0501}\n"
                     "[KVD5336]\nApRomSize = 65536\nChipPID = 0x00533600\nSeriesEnum = 0x900012\n"
                     "[KVD0501]\nApRomSize = 4096\nChipPID = 0x00050100\nSeriesEnum = 0x900006\n");
        const fs::path script = fs::path(FLASHPRESS_TESTS_DIR) / "Links" / "tools" / "ToolStandIn.sh";
        const fs::path tool = fs::path(module.Folder()) / "OTP_Writer" / "Pellock.exe";
        fs::create_directories(tool.parent_path());
        fs::create_symlink(script, tool);
        // The KVD5 box: its erase keeps the chip busy for 51 s (255 polls 200 ms apart), every pause real.
        fs::create_directories(SimFolder());
        std::ofstream(SimFolder() + "/boxes.ini")
            << "[Simulation]\nKeepPauses=1\n[KVD5]\nKind=kvd5\nFaces=hid,bulk\nHidProduct=0x8223\n"
               "HidInputLength=65\nHidOutputLength=65\nHidFeatureLength=65\nFlash1Id=EF 40 01\n"
               "Flash1Size=64K\nStatus=0x40\nBusyPolls=255\n";
        module.SetEnvironment("FLASHPRESS_SIM", SimFolder());
    }
    ~ConsoleStopEverywhere() override { testsupport::LeftBehind(); }

    std::string SimFolder() const { return (module.Root() / "sim").string(); }
    std::string ToolLog() const { return module.Folder() + "/OTP_Writer/Pellock.exe.log"; }
    bool ToolLogHas(const std::string& line) const {
        std::ifstream log(ToolLog());
        for (std::string text; std::getline(log, text);) {
            if (text.rfind(line, 0) == 0) {
                return true;
            }
        }
        return false;
    }
    // An object file of the OTP chip.
    std::string OtpObject() const {
        C_CodeFileHeader header;
        header.format = 0x1100;
        header.variant = 0x3000;
        header.chipID = 0x05880000;
        std::memset(header.bodyName, ' ', sizeof header.bodyName);
        std::memcpy(header.bodyName, "KVD0501", 7);
        const std::string code(200, '\x11');
        const std::string path = module.Write("input/otp.obj", "");
        EXPECT_TRUE(header.WriteFile(path.c_str(), code.data(), static_cast<DWORD>(code.size()), nullptr, nullptr));
        return path;
    }

    // Sets the outside stop flag as another process does.
    void SetOutsideFlag(int source) const {
        if (source == kKey) {
            std::ofstream(module.Folder() + "/ZoInterrupt.ini", std::ios::trunc) << "[Interrupt]\r\nIsInterrupt=1\r\n";
            return;
        }
        testsupport::ScopedEnvironment environment;
        environment.Set("FLASHPRESS_RUNTIME_DIR", (module.Root() / "run").string());
        testsupport::HelperProcess stopper(FLASHPRESS_LINKS_HELPER,
                                           std::vector<std::string>{"stop", "Global\\FlashpressSharedMemory", "0"});
        EXPECT_EQ(stopper.ReadLine(), std::optional<std::string>("open=0"))
            << "the run's stop block has no signature to open it by";
        EXPECT_EQ(stopper.ReadLine(), std::optional<std::string>("stopped"));
    }

    ProgramModule module;
};

bool WaitFor(const std::function<bool()>& condition) {
    for (int wait = 0; wait < 3000; ++wait) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST_F(ConsoleStopEverywhere, EveryStopEndsEveryRoadAndLeavesNoProcess) {
    const std::vector<std::string> passThrough = {"/PellockCmd", "/OTPOption:p", "/OTP"};
    const std::string script = module.Write("scripts/tool.txt", "/PellockCmd /OTPOption:p /OTP\n");
    // A script whose run runs a script whose run starts the tool.
    const std::string outer = module.Write("scripts/outer.txt", "/TestScript:" + script + "\n");
    const std::string ntp = (module.Root() / "factory.ntp").string();
    const std::string resource = module.Write("input/resource.bin", Pattern(0x8000, 7));
    const std::vector<std::string> createNtp = {"/CreateFileNTP:" + OtpObject(), "/OutputPath:" + ntp};
    const std::vector<std::string> nested = {"/TestScript:" + outer};
    const std::vector<std::string> update = {"/KVD5UpdateResource:" + resource};
    const std::vector<std::string> deviceCheck = {"/Device:KVD0501"};
    const auto toolStarted = [this] { return ToolLogHas("child:"); };
    const struct Case {
        const char* road;
        std::vector<std::string> arguments;
        const char* scenario; // the tool's; nullptr: no tool
        std::vector<int> stops; // the first, then signals sent once the tool heard the first
        int exitCode;
    } cases[] = {
        {"pass-through, a tool deaf to SIGTERM that forked", passThrough, "stubborn", {SIGTERM}, 1},
        {"pass-through, a child in its own session", passThrough, "session", {SIGHUP}, 1},
        {"pass-through, a tool that closed its output", passThrough, "closed", {SIGINT}, 1},
        {"pass-through", passThrough, "hang", {kByte}, 1},
        {"pass-through", passThrough, "hang", {kKey}, 1},
        {"pass-through, a second signal after the outside stop", passThrough, "stubborn", {kKey, SIGINT}, 130},
        {"pass-through, a second signal after the outside stop", passThrough, "stubborn", {kByte, SIGTERM}, 143},
        // The second signal's end has no time to walk a long line of descendants one generation
        // at a time: the tool's whole process group goes at once.
        {"pass-through, a tool deaf to SIGTERM with a long line of descendants, two signals", passThrough, "deep",
         {SIGINT, SIGINT}, 130},
        {"/CreateFileNTP", createNtp, "hang", {kByte}, 1},
        {"/CreateFileNTP", createNtp, "hang", {kKey}, 1},
        {"nested /TestScript", nested, "stubborn", {SIGTERM}, 1},
        {"nested /TestScript", nested, "stubborn", {SIGHUP}, 1},
        {"nested /TestScript, two signals", nested, "stubborn", {SIGINT, SIGINT}, 130},
        {"nested /TestScript", nested, "hang", {kByte}, 1},
        {"nested /TestScript", nested, "hang", {kKey}, 1},
        {"OTP tool's device check", deviceCheck, "hang", {kByte}, 1},
        {"OTP tool's device check", deviceCheck, "hang", {kKey}, 1},
        {"KVD5 update in its erase wait", update, nullptr, {SIGTERM}, 1},
        {"KVD5 update in its erase wait", update, nullptr, {kByte}, 1},
        {"KVD5 update in its erase wait", update, nullptr, {kKey}, 1},
    };
    for (const Case& c : cases) {
        std::string stops;
        for (const int stop : c.stops) {
            stops += (stops.empty() ? "" : ", then ") + SourceName(stop);
        }
        SCOPED_TRACE(std::string(c.road) + ": " + stops);
        std::vector<std::string> arguments = c.arguments;
        const bool outside = c.stops.front() < 0;
        if (outside) {
            arguments.insert(arguments.begin(), "/EnableInterrupt");
        }
        // A tool's run is stopped once the tool started its child; the KVD5 update half a second
        // into its erase wait, where the chip answers busy for 51 s.
        const std::function<bool()> ready = c.scenario != nullptr ? std::function<bool()>(toolStarted) : [] { return true; };
        const std::string trigger = c.scenario != nullptr ? "" : "Information:  Erasing flash content.";
        std::chrono::steady_clock::time_point asked{};
        bool reached = false;
        ProgramResult result;
        // A second stop has to come while the first still winds the run down. A stop passed down
        // through nested runs reaches the tool only once each run between took it, while the
        // outer run's grace for its child already counts: on a busy machine the run may end
        // before the tool is seen to hear it. Such a run says nothing of a second stop and is run
        // again; a run whose tool never hears the stop fails each time.
        constexpr int kAttempts = 3;
        bool late = false;
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            fs::remove(ToolLog());
            fs::remove_all(fs::path(SimFolder()) / "state");
            std::ofstream(module.Folder() + "/ZoInterrupt.ini", std::ios::trunc) << "[Interrupt]\r\nIsInterrupt=0\r\n";
            module.SetEnvironment("STANDIN_SCENARIO", c.scenario != nullptr ? std::optional<std::string>(c.scenario)
                                                                             : std::nullopt);
            late = false;
            result = module.Run(arguments, 60s, {trigger, {}, 0ms}, [&](pid_t pid) {
                reached = WaitFor(ready);
                if (c.scenario == nullptr) {
                    std::this_thread::sleep_for(500ms);
                }
                for (size_t i = 0; i < c.stops.size(); ++i) {
                    if (i > 0) {
                        // The first stop has reached the tool: the run is winding down.
                        EXPECT_TRUE(WaitFor([&] { return ToolLogHas("term") || testsupport::ProcessEnded(pid); }))
                            << "the tool never heard the stop, and the run went on";
                        if (testsupport::ProcessEnded(pid)) {
                            late = true;
                            return;
                        }
                    }
                    asked = std::chrono::steady_clock::now();
                    if (c.stops[i] < 0) {
                        SetOutsideFlag(c.stops[i]);
                        // The flags are looked at once a second, by a watcher that a busy machine
                        // may wake late.
                        asked += 1500ms;
                    } else {
                        ::kill(pid, c.stops[i]);
                    }
                }
            });
            if (!late || attempt == kAttempts) {
                break;
            }
            std::printf("%s: %s: the run ended before its second stop could come, run again\n", c.road,
                        stops.c_str());
        }
        if (late) {
            ADD_FAILURE() << "the run ended before its second stop could come, " << kAttempts
                          << " times; the tool heard the first: " << (ToolLogHas("term") ? "yes" : "no") << "\n"
                          << Describe(result);
            continue;
        }
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_TRUE(reached) << "the run never got to the point to stop it at\n" << Describe(result);
        EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n"
                            << Describe(result);
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        if (c.exitCode == 1) {
            EXPECT_TRUE(result.HasLine("Error: ")) << Describe(result);
            EXPECT_FALSE(result.HasLine("success")) << Describe(result);
        }
        EXPECT_EQ(testsupport::LeftBehind(), std::vector<std::string>()) << Describe(result);
        std::ifstream key(module.Folder() + "/ZoInterrupt.ini");
        const std::string keyText((std::istreambuf_iterator<char>(key)), std::istreambuf_iterator<char>());
        if (outside && c.exitCode == 1) {
            EXPECT_NE(keyText.find("IsInterrupt=0"), std::string::npos) << "the run's end did not reset the key";
        }
    }
}

// A parent may start the program with the stop signals blocked (the mask outlives exec): they are
// heard all the same. One that runs it under nohup, hangups ignored, keeps it running through a
// hangup, and a later SIGTERM is the run's one stop.
TEST_F(ConsoleStopEverywhere, SignalsAParentBlockedAreHeardAndAHangupItIgnoredIsKept) {
    const std::vector<std::string> passThrough = {"/PellockCmd", "/OTPOption:p", "/OTP"};
    module.SetEnvironment("STANDIN_SCENARIO", "hang");
    const auto stopLine = [](int signal) {
        return "Error:  The run was stopped by " + platform::StopSource::SignalName(signal) + " before it finished.";
    };
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stops, signal);
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE("blocked, then " + platform::StopSource::SignalName(signal));
        fs::remove(ToolLog());
        sigset_t before;
        // The program is spawned from this thread and takes its mask.
        ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &stops, &before), 0);
        std::chrono::steady_clock::time_point asked{};
        const ProgramResult result = module.Run(passThrough, 60s, {"", {}, 0ms}, [&](pid_t pid) {
            EXPECT_TRUE(WaitFor([this] { return ToolLogHas("child:"); }));
            asked = std::chrono::steady_clock::now();
            ::kill(pid, signal);
        });
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n"
                            << Describe(result);
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_TRUE(result.HasLine(stopLine(signal))) << Describe(result);
        EXPECT_EQ(testsupport::LeftBehind(), std::vector<std::string>()) << Describe(result);
    }

    SCOPED_TRACE("under nohup: SIGHUP, then SIGTERM");
    fs::remove(ToolLog());
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
    const ProgramResult result = module.Run(passThrough, 60s, {"", {}, 0ms}, [&](pid_t pid) {
        EXPECT_TRUE(WaitFor([this] { return ToolLogHas("child:"); }));
        ::kill(pid, SIGHUP);
        // Time enough for a stop to end the tool and the run; the SIGTERM then stops what is left.
        std::this_thread::sleep_for(700ms);
        ::kill(pid, SIGTERM);
    });
    ::sigaction(SIGHUP, &before, nullptr);
    // Had the hangup been a stop, the SIGTERM would be the second signal (exit 143) or come after
    // the run's end.
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_TRUE(result.HasLine(stopLine(SIGTERM))) << Describe(result);
    EXPECT_FALSE(result.HasLine("SIGHUP")) << Describe(result);
    EXPECT_EQ(testsupport::LeftBehind(), std::vector<std::string>()) << Describe(result);
}

// A tool that ends while a child it put in a session of its own keeps the output open: the run
// goes on at once, and the child does not outlive the program.
TEST_F(ConsoleStopEverywhere, ARunDoesNotWaitForWhatATooLeftHoldingItsOutput) {
    module.SetEnvironment("STANDIN_SCENARIO", "sessionleft");
    const auto started = std::chrono::steady_clock::now();
    const ProgramResult result = module.Run({"/PellockCmd", "/OTPOption:p", "/OTP"}, 60s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << Describe(result);
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(result.HasLine("started ")) << Describe(result);
    EXPECT_EQ(testsupport::LeftBehind(), std::vector<std::string>()) << Describe(result);
}

} // namespace
