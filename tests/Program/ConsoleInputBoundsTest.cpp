// Inputs the program must not take at their word: a log file that is a FIFO nobody reads, and
// inputs of any size (a sparse gigabyte costs nothing to make). Each is judged on its handle
// before it is read, so the run ends or goes on at once, in little memory.
#include "Support/ProgramModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramModule;
using testsupport::ProgramResult;

constexpr const char* kChips = "[ICPToolSpeech]\nAvailableSeries = {K210 Series}\n"
                               "[K210 Series]\nAvailableChips = {K210L}\n"
                               "[K210L]\nApRomSize = 65536\nChipPID = 0x00AB210F\nSeriesEnum = 0x900001\n";
constexpr const char* kSettings = "[Main]\nVersion=1.00.000\n[DEFAULT_UI_SHOW]\nMode=1\nUIStyle=0\nSupportWriter=0\n";
constexpr off_t kGiB = off_t{1} << 30;
// Slow machines and the sanitizers take their share; reading a gigabyte took 20 s and more.
constexpr auto kPrompt = std::chrono::seconds(5);

bool HasLineStarting(const ProgramResult& result, std::string_view start) {
    for (const std::string& line : result.Lines()) {
        if (line.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The largest resident size of the finished runs of this process, in MiB.
long LargestRunMiB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss / 1024;
}

class ConsoleInputBounds : public ::testing::Test {
protected:
    ConsoleInputBounds() : module(FLASHPRESS_PROGRAM, "Flashpress") {
        module.Write("Flashpress.ini", kSettings);
        module.Write("ChipProperty.cfg", kChips);
        // No box is reached in these runs; an empty simulation keeps real devices out of it.
        fs::create_directories(module.Root() / "sim");
        std::ofstream(module.Root() / "sim" / "boxes.ini") << "[Simulation]\nKeepPauses=0\n";
        module.SetEnvironment("FLASHPRESS_SIM", (module.Root() / "sim").string());
    }

    // A sparse file of a gigabyte: nothing on disk, a gigabyte to whoever reads it.
    std::string Huge(const std::string& name) const {
        const std::string path = module.Write(name, "");
        EXPECT_EQ(::truncate(path.c_str(), kGiB), 0) << path;
        return path;
    }

    ProgramResult TimedRun(const std::vector<std::string>& arguments, std::chrono::steady_clock::duration& took) {
        const auto start = std::chrono::steady_clock::now();
        ProgramResult result = module.Run(arguments, std::chrono::seconds(60));
        took = std::chrono::steady_clock::now() - start;
        return result;
    }

    ProgramModule module;
};

TEST_F(ConsoleInputBounds, AFifoAsTheLogFileTurnsTheLogOffWithAWarning) {
    const std::string fifo = module.Folder() + "/run.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    module.Write("ZoLog.ini", "[Flashpress]\nLevel=5\nType=1\nFile=" + fifo + "\n");
    std::chrono::steady_clock::duration took{};
    const ProgramResult result = TimedRun({"/Help"}, took);
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_LT(took, kPrompt) << Describe(result);
    EXPECT_TRUE(HasLineStarting(result, "Warning: " + fifo + " is a pipe or FIFO, not a regular file"))
        << Describe(result);
}

TEST_F(ConsoleInputBounds, InputsBeyondTheirBoundAreRefusedBeforeTheyAreRead) {
    const std::string limitText = " is 1073741824 bytes, more than the ";
    // What a plain run takes (the sanitizers' share included); the refused inputs add little.
    ASSERT_EQ(module.Run({"/Help"}).exitCode, 0);
    const long plainRun = LargestRunMiB();
    const struct {
        const char* name;
        std::string file; // made a sparse gigabyte before the run
        std::vector<std::string> arguments;
        int exitCode;
        const char* prefix; // of the line naming the file, its size and the bound
    } cases[] = {
        {"object", "huge.obj", {"/Operation:epv", "/FlashFile:" + module.Folder() + "/huge.obj"}, 1, "Error:  "},
        {"test script", "script.txt", {"/TestScript:" + module.Folder() + "/script.txt"}, 1, "Error:  "},
        {"logger settings", "ZoLog.ini", {"/Help"}, 0, "Warning: "},
        {"settings", "Flashpress.ini", {"/Help"}, 1, "Error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Huge(c.file);
        std::chrono::steady_clock::duration took{};
        const ProgramResult result = TimedRun(c.arguments, took);
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        EXPECT_TRUE(HasLineStarting(result, c.prefix + path + limitText)) << Describe(result);
        EXPECT_FALSE(result.HasLine("All Process Success")) << Describe(result);
        EXPECT_LT(took, kPrompt) << Describe(result);
        EXPECT_LT(LargestRunMiB(), plainRun + 100) << "a run took its input's size in memory";
        fs::remove(path);
        module.Write("Flashpress.ini", kSettings);
    }
}

} // namespace
