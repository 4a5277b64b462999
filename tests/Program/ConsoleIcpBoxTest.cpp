// The ICP writer's console operations on the online ICP box itself, run as a separate process
// against simulation folders: the reset pin level and the I/O mode (taken and refused), the
// output redirected whole into the /LogToFile file; and the resources extracted from objects.
#include "../App/Console/ResourceImages.h"
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Platform/DeviceOwnerLock.h"
#include "Platform/HelperProcess.h"
#include "Platform/IniDocument.h"
#include "Sim/CommandLog.h"
#include "Support/ProgramModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramModule;
using testsupport::ProgramResult;
using testsupport::ReadAll;

// The result is the [ICP] section of a boxes.ini. `extra` is appended as it stands after the last
// key, so a line such as "OpenHold=20000\n" falls in the same section and has to bring its own
// line end.
std::string IcpBox(const std::string& faces, const std::string& extra = "") {
    return "[ICP]\nKind=icpbox\nFaces=" + faces +
           "\nVendor=veltRane\nProduct=DIR-AZO V1.1 /B5\nHidProduct=0x5025\nFirmware=01.02.03.04\n" + extra;
}

// The matches keep their order, so `front()` of the result is the first such line the program
// printed; with no match the vector is empty, and callers check that before using `front()`.
std::vector<std::string> LinesOf(const std::vector<std::string>& lines, std::string_view prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        // Searching backwards from position 0 can match at position 0 alone, which makes this a
        // prefix test that doesn't scan the rest of the line.
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

// The lines end in the blank before the line end; it says nothing.
std::string Trimmed(std::string line) {
    // The empty test comes first because `back()` on an empty string is undefined; a line of
    // nothing but blanks ends up empty.
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

// Each test gets a fresh module folder with its own configuration. A test describes the box with
// Attach, runs the program as a child process, then judges it by exit code, printed lines and what
// the simulation left in the folder, since no state is shared in memory.
class ConsoleIcpBox : public ::testing::Test {
protected:
    ConsoleIcpBox() : module(FLASHPRESS_PROGRAM) {
        module.Write("Flashpress.ini",
                     "[Main]\nVersion=1.00.000\n[DEFAULT_UI_SHOW]\nMode=1\nUIStyle=1\nSupportWriter=0\n");
        // The chip names here are the ones the extraction test writes into its objects. A name
        // outside this list, such as ZZ9000 there, is what makes an object's type unknown, so
        // adding or dropping a chip changes those cases.
        module.Write("ChipProperty.cfg", "[ICPToolSpeech]\nAvailableSeries = {KVD5 Series, KVD Series}\n"
                                         "[KVD5 Series]\nAvailableChips = {KVD5336}\n"
                                         "[KVD Series]\nAvailableChips = {KVD2A32, KVD8573}\n"
                                         "[KVD5336]\nApRomSize = 65536\nChipPID = 0x00533600\n"
                                         "SeriesEnum = 0x900012\n"
                                         "[KVD2A32]\nApRomSize = 65536\nChipPID = 0x002A320F\n"
                                         "SeriesEnum = 0x900005\n"
                                         "[KVD8573]\nApRomSize = 65536\nChipPID = 0x0085730F\n"
                                         "SeriesEnum = 0x900005\nGeneralMainBodyName = MAINBODY_KVD8573\n");
    }

    // A simulation folder of its own for each description.
    std::string Attach(const std::string& boxes) {
        // The counter gives sim0, sim1 and so on, so that when a test loops over cases, the
        // values, locks and command log of one case can't be taken for those of the next.
        const fs::path folder = module.Root() / ("sim" + std::to_string(m_folders++));
        fs::create_directories(folder);
        // The stream is a temporary, closed at the end of this statement, so the description is
        // completely on disk before a program starts. With `boxes` empty it holds just the
        // [Simulation] section, which is how the "no box" case is made.
        std::ofstream(folder / "boxes.ini") << "[Simulation]\nKeepPauses=0\n" << boxes;
        // The child process learns of the folder through this variable, so Attach has to come
        // before the Run it is meant for.
        module.SetEnvironment("FLASHPRESS_SIM", folder.string());
        return folder.string();
    }
    // Read this after the run has ended. A key the box didn't store comes back as an empty string,
    // so comparing it with "0" or "1" fails instead of passing by accident.
    static std::string BoxValue(const std::string& folder, const char* key) {
        return platform::IniDocument::Parse(ReadAll(folder + "/state/ICP/values.ini"))
            .Value("Model", key)
            .value_or("");
    }

    // An object file whose body names `chip`, with `code` as its code area.
    std::string WriteObject(const std::string& name, const char* chip, const std::string& code) const {
        C_CodeFileHeader header;
        header.format = 0x1100;
        header.variant = 0x3000;
        header.chipID = 0x05880000;
        // The name is padded with blanks and has no terminating zero: "KVD5336" overwrites the
        // first seven bytes and leaves the others blank. `chip` must fit in the field, as its
        // length isn't checked here.
        std::memset(header.bodyName, ' ', sizeof header.bodyName);
        std::memcpy(header.bodyName, chip, std::strlen(chip));
        // The 30 zero bytes belong to the written data. They survive because the length is passed
        // from `size()`, not found by looking for a terminator.
        const std::string written = code + std::string(30, '\0');
        const std::string path = (module.Root() / name).string();
        // A fatal ASSERT can't be used in a function that returns a value, so a failed write is
        // recorded and the path is returned all the same.
        EXPECT_TRUE(
            header.WriteFile(path.c_str(), written.data(), static_cast<DWORD>(written.size()), nullptr, nullptr));
        return path;
    }

    ProgramModule module;

private:
    int m_folders = 0;
};

// A row without an error text must exit with 0 and leave its value in the box's state; a row with
// one must exit with 1 and print that text first.
TEST_F(ConsoleIcpBox, ResetLevelAndIOModeReachTheBoxOrFailWithIt) {
    struct Case {
        const char* name;
        std::string boxes;
        const char* argument;
        const char* key;   // the value the box keeps; null: none expected
        const char* value;
        const char* error; // the first error line; null: none
    };
    // A fault names the command it strikes by its hex byte: AE goes with the reset level and 74
    // with the I/O mode, the same bytes the command count in the next test looks for.
    const std::vector<Case> cases = {
        {"reset high over the disk face", IcpBox("disk"), "/SetReset:1", "ResetLevel", "1", nullptr},
        {"reset low over HID", IcpBox("hid"), "/SetReset:0", "ResetLevel", "0", nullptr},
        {"input mode over the disk face", IcpBox("disk"), "/SetIOMode:1", "IOMode", "1", nullptr},
        {"SPI mode over HID", IcpBox("hid"), "/SetIOMode:0", "IOMode", "0", nullptr},
        {"the disk box answers another byte", IcpBox("disk", "Fault1=AE byte 0 0x00\n"), "/SetReset:1", nullptr,
         nullptr, "Error:  Run KVD set reset level fail."},
        {"the HID box fails the request", IcpBox("hid", "Fault1=74 fail\n"), "/SetIOMode:1", nullptr, nullptr,
         "Error:  The box refused the I/O mode 1"},
        {"no box", "", "/SetReset:1", nullptr, nullptr, "Error:  Open device fail."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Attach(c.boxes);
        const ProgramResult result = module.Run({c.argument});
        const std::vector<std::string> errors = LinesOf(result.Lines(), "Error: ");
        if (c.error == nullptr) {
            EXPECT_EQ(result.exitCode, 0) << Describe(result);
            EXPECT_TRUE(errors.empty()) << Describe(result);
            EXPECT_EQ(BoxValue(folder, c.key), c.value);
            // The failing rows carry a null key and value, so they must not reach the state check
            // above.
            continue;
        }
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        ASSERT_FALSE(errors.empty()) << Describe(result);
        // Compared as a prefix, because the printed line ends in a blank and may carry more text
        // than the table gives.
        EXPECT_EQ(errors.front().rfind(c.error, 0), 0u) << Describe(result);
        // Only an empty search says so, and it names the simulation's description; a box that
        // failed does not.
        const bool noBox = c.boxes.empty();
        // The hint is looked for in the second error line, and the size is tested first so that a
        // single error isn't read past. Comparing with `noBox` checks both ways: the hint must be
        // there for an empty description and must be absent for a box that failed.
        EXPECT_EQ(errors.size() > 1 && errors[1].find("No box was found: the simulation description " + folder +
                                                      "/boxes.ini (FLASHPRESS_SIM)") != std::string::npos,
                  noBox)
            << Describe(result);
    }
}

// One request is one command: a reply cut short fails the run, and the command is not sent again
// with the value moved on by the bytes that came.
TEST_F(ConsoleIcpBox, AResetLevelOrIOModeReplyCutShortFailsAfterOneCommand) {
    for (const auto& [argument, fault, key] :
         {std::tuple<const char*, const char*, const char*>{"/SetReset:0", "Fault1=AE short 1\n", "ResetLevel"},
          {"/SetIOMode:0", "Fault1=74 short 1\n", "IOMode"}}) {
        SCOPED_TRACE(argument);
        const std::string folder = Attach(IcpBox("disk", fault));
        const ProgramResult result = module.Run({argument});
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_FALSE(LinesOf(result.Lines(), "Error: ").empty()) << Describe(result);
        // Both runs ask for 0 and get one byte back, so a resend moved on by that byte would store
        // 1. An unset key would read as empty, so "0" also shows the box holds a value.
        EXPECT_EQ(BoxValue(folder, key), "0");
        size_t sent = 0;
        for (const auto& command : sim::CommandLog::Read(folder)) {
            // The comparison yields 0 or 1, which is added to the count. The key's first letter
            // picks the command byte: 'R' of ResetLevel gives 0xAE, IOMode gives 0x74. `at(1)`
            // throws on a block too short to hold that byte.
            sent += command.face == "disk" && command.block.at(1) == (key[0] == 'R' ? 0xAE : 0x74);
        }
        EXPECT_EQ(sent, 1u);
    }
}

// A stop that comes while the box is still opening leaves the pin and the mode as they were: the
// opened box is sent nothing, over either face.
TEST_F(ConsoleIcpBox, AStopWhileTheBoxOpensSendsItNothing) {
    for (const auto& [argument, faces] : {std::pair<const char*, const char*>{"/SetReset:1", "disk"},
                                          {"/SetIOMode:1", "hid"},
                                          {"/SetReset:0", "hid"},
                                          {"/SetIOMode:0", "disk"}}) {
        SCOPED_TRACE(std::string(argument) + " over " + faces);
        // The hold keeps the box in its opening long enough for the signal to land there; without
        // it the run could finish first.
        const std::string folder = Attach(IcpBox(faces, "OpenHold=20000\n"));
        const fs::path held = fs::path(folder) / "state" / "ICP" / "held";
        const ProgramResult result =
            module.Run({argument}, std::chrono::seconds(60), {"", {}, std::chrono::milliseconds(0)}, [&](pid_t pid) {
                // Waits for the simulation's marker file before signalling, for at most 2000
                // rounds of 10 ms, about 20 seconds.
                for (int wait = 0; wait < 2000 && !fs::exists(held); ++wait) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                // Not fatal on purpose of order: the signal below is still sent when the marker is
                // missing, so the child is stopped in either case.
                EXPECT_TRUE(fs::exists(held)) << "the box was never opened";
                ::kill(pid, SIGTERM);
            });
        // An exit code of 1 together with the printed line shows that the program ended by its own
        // path after SIGTERM.
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_TRUE(result.HasLine("Error:  The run was stopped by SIGTERM")) << Describe(result);
        EXPECT_TRUE(sim::CommandLog::Read(folder).empty()) << Describe(result);
    }
}

// One box, one process: while another process has the box open, a run on it says so, fails and
// sends the box nothing, over either face.
TEST_F(ConsoleIcpBox, ABoxAnotherProcessHasOpenIsLeftAlone) {
    for (const char* faces : {"disk", "hid"}) {
        SCOPED_TRACE(faces);
        const std::string folder = Attach(IcpBox(faces));
        const std::string owner = folder + "/state/ICP/owner.lock";
        // The simulation hasn't run in this folder yet, so the state folders don't exist, and
        // opening a file stream wouldn't create them.
        fs::create_directories(fs::path(owner).parent_path());
        // Creates the empty lock file and closes it at once. The braces matter: with parentheses
        // the statement would declare a new variable called `owner`.
        std::ofstream{owner};
        testsupport::HelperProcess holder({"devlock", owner});
        // Waiting for this line puts the two processes in order: the helper has the lock before
        // the program starts, and it stays in scope until the checks of this round are done.
        ASSERT_EQ(holder.ReadLine(), "held");
        const ProgramResult result = module.Run({"/SetReset:1"});
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        const std::vector<std::string> errors = LinesOf(result.Lines(), "Error: ");
        ASSERT_FALSE(errors.empty()) << Describe(result);
        // The expected text comes from the platform's own function, so a change of its wording
        // doesn't break this test.
        EXPECT_EQ(Trimmed(errors.front()), "Error:  " + platform::DeviceBusyText(owner)) << Describe(result);
        EXPECT_TRUE(sim::CommandLog::Read(folder).empty()) << Describe(result);
    }
}

TEST_F(ConsoleIcpBox, LogToFileTakesEveryLineAndLeavesTheConsoleAlone) {
    Attach(IcpBox("disk"));
    const std::string log = (module.Root() / "out.log").string();
    // Given last, it is still taken before any other option prints.
    const ProgramResult result = module.Run({"/SetIOMode:1", "/LogToFile:" + log});
    // Fatal, like the count after it, because the next check indexes the first line.
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    ASSERT_EQ(result.Lines().size(), 1u) << Describe(result);
    EXPECT_EQ(Trimmed(result.Lines()[0]), "Information:  Redirect output to file \"" + log + "\"");

    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        // `getline` removes just the '\n', so a CRLF ending leaves a '\r'. It must go before the
        // empty test below, or a blank line would be kept and could become `lines.back()`.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_FALSE(LinesOf(lines, "Warning: ").empty()) << "the simulation's warning";
    EXPECT_EQ(LinesOf(lines, "Information:  Start to set I/O Mode. Mode:1").size(), 1u);
    EXPECT_EQ(Trimmed(lines.back()), "Information:  The box took the I/O mode 1.");
}

TEST_F(ConsoleIcpBox, ExtractedResourcesLandInTheOutputFolderOrTheRunFails) {
    using namespace resourcetest;
    // Starts from a well-formed area with one resource and alters its beginning, so the refusal
    // comes from the header check and not from a lack of resources.
    std::string badAudio = AudioArea({"tone"});
    Put(badAudio, 0, 64, 4);
    struct Case {
        const char* name;
        std::string object;
        std::string output; // relative to the module root; empty: no /OutputPath
        // File names with their exact contents. An empty list also means that the run must fail,
        // and both the exit code and the leftover check go by it.
        std::vector<std::pair<std::string, std::string>> files;
        std::string last;   // the last line
    };
    const std::string root = module.Root().string();
    // The object files are written while this table is built, before the first run, so each row
    // needs a file name of its own. In the "a/b" row the parent `a` doesn't exist, and the run
    // must refuse to create both levels.
    const std::vector<Case> cases = {
        {"voice prompts of a QVB object", WriteObject("qvb.obj", "KVD5336", QVBImage({"hello", "world!"})), "qvb",
         {{"ResVP000.bin", "hello"}, {"ResVP001.bin", "world!"}},
         "Information:  Export 2 encoded resource data successfully."},
        {"an audio-resource object", WriteObject("audio.obj", "KVD2A32", AudioArea({"beep", "boop!"})), "audio",
         {{"Res000.rbf", "beep"}, {"Res001.rbf", "boop!"}},
         "Information:  Export 2 encoded resource data successfully."},
        {"a KVD8573 object", WriteObject("k8573.obj", "KVD8573", KVD8573Code({"chime"})), "k8573",
         {{"Res000.bin", "chime"}}, "Information:  Export 1 encoded resource data successfully."},
        {"an audio object without resources", WriteObject("empty.obj", "KVD2A32", AudioArea({})), "empty", {},
         "Error:  Can't find any encoded resource data."},
        {"a broken audio header", WriteObject("broken.obj", "KVD2A32", badAudio), "broken", {},
         "Error:  New format audio header check fail."},
        {"no output path", WriteObject("nopath.obj", "KVD2A32", AudioArea({"x"})), "", {},
         "Error:  Please set the output path."},
        {"an output folder two levels down", WriteObject("deep.obj", "KVD2A32", AudioArea({"x"})), "a/b", {},
         "Error:  Create folder \"" + root + "/a/b\" fail."},
        {"a chip the list lacks", WriteObject("other.obj", "ZZ9000", AudioArea({"x"})), "other", {},
         "Error:  Unknown object type. file: \"" + root + "/other.obj\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"/ExtractObjEncodedRes:" + c.object};
        // With an empty `output` this is the module root itself, which exists; that is why the
        // leftover check below skips that row.
        const fs::path output = module.Root() / c.output;
        if (!c.output.empty()) {
            arguments.push_back("/OutputPath:" + output.string());
        }
        const ProgramResult result = module.Run(arguments);
        EXPECT_EQ(result.exitCode, c.files.empty() ? 1 : 0) << Describe(result);
        // Fatal, because `back()` on an empty list would be undefined.
        ASSERT_FALSE(result.Lines().empty());
        EXPECT_EQ(Trimmed(result.Lines().back()), c.last) << Describe(result);
        for (const auto& [name, content] : c.files) {
            EXPECT_EQ(ReadAll((output / name).string()), content) << name;
        }
        if (c.files.empty() && !c.output.empty()) {
            // A refused object leaves no folder behind.
            EXPECT_FALSE(fs::exists(output)) << Describe(result);
        }
    }
}

} // namespace
