// The ICP writer (writer mode 1) run from the console as a separate process: help for each UI
// style, the connection check of the KVD5 box and of the OTP tool, and the KVD5 box's raw
// commands, actions and resource updates against the simulated box, with what it received.
#include "Common/ObjFile/C_CodeFileHeader.h"
#include "Platform/HelperProcess.h"
#include "Platform/ScopedEnvironment.h"
#include "Sim/CommandLog.h"
#include "Support/ProgramModule.h"
#include "Support/UnreadableFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramModule;
using testsupport::ProgramResult;
using testsupport::ReadAll;

// The longer-report test repeats these keys with its own lengths, and the powered-down test swaps
// the text "Status=0x40" in place, so that entry has to stay spelled exactly like this.
constexpr const char* kKVD5Box = "[KVD5]\nKind=kvd5\nFaces=hid,bulk\nHidProduct=0x8223\nHidInputLength=65\n"
                                 "HidOutputLength=65\nHidFeatureLength=65\nFlash1Id=EF 40 01\nFlash1Size=64K\n"
                                 "Status=0x40\n";

// Each name in an AvailableSeries or AvailableChips list is the name of a section further down, so
// a chip added to a list needs its own section too. The device checks use one chip of each series:
// KVD5336 for the box and KVD0501 for the OTP tool.
constexpr const char* kChips = "[ICPToolSpeech]\nAvailableSeries = {KVD5 Series, KVD OTP Series}\n"
                               "[KVD5 Series]\nAvailableChips = {KVD5336}\n"
                               "[KVD OTP Series]\nAvailableChips = {KVD0501}\n"
                               "[KVD5336]\nApRomSize = 65536\nChipPID = 0x00533600\nSeriesEnum = 0x900012\n"
                               "[KVD0501]\nApRomSize = 4096\nChipPID = 0x00050100\nSeriesEnum = 0x900006\n";

// UIStyle is the one value that varies. The fixture starts with style 1, and the help test
// overwrites the file for styles 0, 1 and 2.
std::string Settings(int uiStyle) {
    return "[Main]\nVersion=1.00.000\n[DEFAULT_UI_SHOW]\nMode=1\nUIStyle=" + std::to_string(uiStyle) +
           "\nSupportWriter=0\n";
}

// Returns the lines that begin with the prefix, in output order. Searching backwards from position
// 0 can match only at the start of a line, so a prefix found further along does not count. The
// prefix "Error: " also takes lines with two spaces after the colon, since the first space is
// enough for the match.
std::vector<std::string> LinesOf(const ProgramResult& result, std::string_view prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : result.Lines()) {
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Gives each test its own program folder and simulation folder, with the KVD5 box attached. The
// program runs as a separate process, so what it did to the box is read back from files in the
// simulation folder: the command log and the flash image.
class ConsoleIcpRun : public ::testing::Test {
protected:
    // The configuration, the box list and FLASHPRESS_SIM are all in place before a test calls Run,
    // because the started process finds the simulated box through them.
    ConsoleIcpRun() : module(FLASHPRESS_PROGRAM) {
        module.Write("Flashpress.ini", Settings(1));
        module.Write("ChipProperty.cfg", kChips);
        Attach(kKVD5Box);
        module.SetEnvironment("FLASHPRESS_SIM", SimFolder());
    }

    // Replaces the box list but leaves the command log and the box's saved state alone, so a test
    // that needs an empty log has to delete the folder first. Passing "\n" leaves no box attached.
    void Attach(const std::string& boxes) const {
        fs::create_directories(SimFolder());
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before a program run reads it.
        std::ofstream(SimFolder() + "/boxes.ini", std::ios::trunc) << "[Simulation]\nKeepPauses=0\n" << boxes;
    }
    std::string SimFolder() const { return (module.Root() / "sim").string(); }
    // The chip commands the KVD5 box was sent, each as its payload bytes.
    std::vector<std::vector<uint8_t>> ChipCommands() const {
        // The log is read from its beginning on each call and grows with each run of the test.
        // Callers therefore compare the last entry, or the count before and after a run, when they
        // mean one run alone.
        std::vector<std::vector<uint8_t>> commands;
        for (const auto& line : sim::CommandLog::Read(SimFolder())) {
            // The length check comes before bytes 2 and 4 are read, so short blocks are passed
            // over. Replies and frames of other kinds are dropped here as well.
            if (line.box == "KVD5" && line.face == "hid" && line.direction == "feature-out" &&
                line.block.size() > 6 && (line.block[2] == 0xEE || line.block[2] == 0xF7)) {
                // The two frame kinds place the payload differently. With 0xEE in byte 2, byte 4
                // is the payload length and the payload starts at byte 5: a 3 there gives bytes 5
                // to 7. With 0xF7, byte 4 counts two bytes more than the payload, which starts at
                // byte 7: a 3 there gives byte 7 alone.
                const size_t start = line.block[2] == 0xEE ? 5 : 7;
                const size_t count = line.block[2] == 0xEE ? line.block[4] : line.block[4] - 2;
                // A frame whose stated length reaches past the logged bytes is left out instead of
                // being read beyond its end.
                if (start + count <= line.block.size()) {
                    commands.emplace_back(line.block.begin() + static_cast<std::ptrdiff_t>(start),
                                          line.block.begin() + static_cast<std::ptrdiff_t>(start + count));
                }
            }
        }
        return commands;
    }
    // Compares whole payloads, so a command sent with extra or padded bytes does not match its
    // short form.
    bool Sent(const std::vector<uint8_t>& command) const {
        // ChipCommands builds a new vector on each call; begin and end must come from this one
        // copy to form a valid range.
        const auto commands = ChipCommands();
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }
    // Counts everything logged on the hid face, whatever the box, direction or frame kind. That
    // makes zero a stronger statement than an empty ChipCommands: not even a status request went
    // out.
    size_t HidFrames() const {
        const auto log = sim::CommandLog::Read(SimFolder());
        return static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const sim::LoggedCommand& line) {
            return line.face == "hid";
        }));
    }

    ProgramModule module;
};

// Set and get are two separate processes, so the second one can read 5A only because the simulated
// box keeps its registers between runs.
TEST_F(ConsoleIcpRun, RawKVD5CommandsReachTheChipByTheirRow) {
    // The volume goes in through SET_VOL and comes back through GET_VOL.
    const ProgramResult set = module.Run({"/KVD5Cmd:B8,03,5A"});
    ASSERT_EQ(set.exitCode, 0) << Describe(set);
    EXPECT_EQ(set.Lines().back(), "Information:  Run KVD5 command successfully...");
    EXPECT_TRUE(LinesOf(set, "Error: ").empty()) << Describe(set);
    // Around it the command's flags read the status and let the chip settle.
    EXPECT_TRUE(Sent({0xB8, 0x03, 0x5A}));
    // With 1A as its second byte, B8 belongs to a different command row, so the value must not
    // have been sent to that register.
    EXPECT_FALSE(Sent({0xB8, 0x1A, 0x5A}));

    // The printed result repeats the bytes sent and then adds the answer: BA,03 goes out and 5A is
    // the byte that came back.
    const ProgramResult get = module.Run({"/KVD5Cmd:BA,03"});
    ASSERT_EQ(get.exitCode, 0) << Describe(get);
    EXPECT_EQ(LinesOf(get, "Information:  KVD5 command result:"),
              std::vector<std::string>{"Information:  KVD5 command result:BA,03,5A"});

    // A command with a longer answer than its bytes is clocked out padded.
    const ProgramResult status = module.Run({"/KVD5Cmd:40"});
    ASSERT_EQ(status.exitCode, 0) << Describe(status);
    EXPECT_EQ(LinesOf(status, "Information:  KVD5 command result:"),
              std::vector<std::string>{"Information:  KVD5 command result:40,00"});
}

// In the size messages the first number is the count of bytes given and the second the count the
// row needs: B8 alone gives (1, 3), and 40,00 gives (2, 1), so too many bytes are refused just
// like too few.
TEST_F(ConsoleIcpRun, RefusedKVD5CommandsNeverTouchTheBox) {
    const struct {
        const char* argument;
        const char* error;
    } cases[] = {
        {"/KVD5Cmd:77", "Error:  Not support this KVD5 command..."},
        // The register names the row, so the count is that of IO_CONFIG, not of SET_VOL.
        {"/KVD5Cmd:B8,1A", "Error:  KVD5 command send size no match on IO_CONFIG(2, 3) ..."},
        {"/KVD5Cmd:B8", "Error:  KVD5 command send size no match on SET_VOL(1, 3) ..."},
        {"/KVD5Cmd:40,00", "Error:  KVD5 command send size no match on READ_STATUS(2, 1) ..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const ProgramResult result = module.Run({c.argument});
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_EQ(LinesOf(result, "Error: "), std::vector<std::string>{c.error}) << Describe(result);
        // The log is shared by all the cases, so a zero here also covers the cases that ran before
        // this one.
        EXPECT_EQ(HidFrames(), 0u);
    }
}

// The log keeps the commands of earlier cases. The three codes differ, so the last command of one
// case cannot pass for that of the next.
TEST_F(ConsoleIcpRun, KVD5ActionsSendTheirCodeAndFailWithoutTheBox) {
    const struct {
        const char* action;
        uint8_t code;
    } cases[] = {{"PowerDown", 0x12}, {"PowerUp", 0x10}, {"StopMacro", 0x2A}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const ProgramResult result = module.Run({std::string("/KVD5Action:") + c.action});
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        EXPECT_EQ(result.Lines().back(),
                  std::string("Information:  Run KVD5 action \"") + c.action + "\" successfully.");
        // Stops before back() is called on an empty vector, which would be undefined.
        ASSERT_FALSE(ChipCommands().empty());
        EXPECT_EQ(ChipCommands().back(), std::vector<uint8_t>{c.code});
    }

    // The box is detached only after the loop, since the actions above need it. The same PowerUp
    // that succeeded there must now fail.
    Attach("\n");
    const ProgramResult result = module.Run({"/KVD5Action:PowerUp"});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_EQ(result.Lines().back(), "Error:  Run KVD5 action \"PowerUp\" fail.");
}

// Runs a full update, a partial one and one with an unreadable file against the same box. The last
// part can end the test early, so checks that do not need the unreadable file belong above it.
TEST_F(ConsoleIcpRun, KVD5ResourceUpdates) {
    std::string resource(0x3000, '\0');
    for (size_t i = 0; i < resource.size(); ++i) {
        // i * 7 alone repeats every 256 bytes; adding i / 251 shifts the pattern as it goes on.
        // Byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1, so a block written to the wrong
        // place shows up in the comparison.
        resource[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    const std::string file = module.Write("input/resource.bin", resource);
    const ProgramResult whole = module.Run({"/KVD5UpdateResource:" + file});
    ASSERT_EQ(whole.exitCode, 0) << Describe(whole);
    const std::vector<std::string> lines = whole.Lines();
    // Taking end() - 2 below is valid only with at least two lines.
    ASSERT_GE(lines.size(), 2u);
    // The result line comes before the closing "Terminated" line; the failing partial update below
    // ends in the same order.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"Information:  Run KVD5 ISP update resource process success.",
                                        "Terminated Run KVD5 ISP update resource process."}));
    // The simulated box keeps its flash in this file, which outlives the program run. The flash is
    // larger than the resource, so only the leading part is compared.
    const std::string flash = ReadAll(module.Root() / "sim" / "state" / "KVD5" / "flash1.bin");
    EXPECT_TRUE(flash.substr(0, resource.size()) == resource);

    // The box has no partial update: the run says so and fails.
    const ProgramResult partial = module.Run({"/KVD5UpdatePartialResource:" + file, "/ResIndex:2"});
    EXPECT_EQ(partial.exitCode, 1) << Describe(partial);
    const std::vector<std::string> ending = partial.Lines();
    ASSERT_GE(ending.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(ending.end() - 2, ending.end()),
              (std::vector<std::string>{"Error:  Run KVD5 ISP update partial resource process fail.",
                                        "Terminated Run KVD5 ISP update partial resource process."}));

    // A resource the run may not read is named with the reason, and nothing reaches the chip.
    const std::string locked = testsupport::UnreadableFile(module.Root(), "locked.bin");
    if (locked.empty()) {
        return; // no file here that this user cannot read
    }
    // The whole update above has already logged commands, so the refused run is judged by the
    // count staying the same, not by an empty log.
    const size_t sent = ChipCommands().size();
    const ProgramResult refused = module.Run({"/KVD5UpdateResource:" + locked});
    EXPECT_EQ(refused.exitCode, 1) << Describe(refused);
    const std::vector<std::string> errors = LinesOf(refused, "Error: ");
    ASSERT_FALSE(errors.empty()) << Describe(refused);
    // Only the first error line is fixed here; further ones may follow it.
    EXPECT_EQ(errors.front(), "Error:  cannot open " + locked + ": Permission denied") << Describe(refused);
    EXPECT_EQ(ChipCommands().size(), sent);
}

// A chip that reports itself powered down (0x80) is powered up before the update writes it, without
// anyone running /KVD5Action:PowerUp first.
TEST_F(ConsoleIcpRun, AKVD5ChipThatStartsPoweredDownIsPoweredUpForTheUpdate) {
    std::string box = kKVD5Box;
    // 11 is the length of "Status=0x40". If that text were no longer in kKVD5Box, find would
    // return npos and replace would throw, so a changed constant cannot quietly leave the box
    // powered up.
    box.replace(box.find("Status=0x40"), 11, "Status=0x80");
    Attach(box);
    const std::string resource(0x2000, '\x3C');
    const ProgramResult result = module.Run({"/KVD5UpdateResource:" + module.Write("input/down.bin", resource)});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(result.HasLine("Information:  Device is powered up.")) << Describe(result);
    // Both iterators below point into this one copy, which is what allows their positions to be
    // compared.
    const auto commands = ChipCommands();
    const auto powerUp = std::find(commands.begin(), commands.end(), std::vector<uint8_t>{0x10});
    const auto erase = std::find(commands.begin(), commands.end(), std::vector<uint8_t>{0x26, 0x01});
    ASSERT_NE(powerUp, commands.end()) << "no power-up frame";
    // The order is what matters: the first power-up command has to come before the first erase
    // command, since a powered-down chip has to be woken before its flash is changed.
    EXPECT_LT(powerUp, erase);
    const std::string flash = ReadAll(module.Root() / "sim" / "state" / "KVD5" / "flash1.bin");
    EXPECT_TRUE(flash.substr(0, resource.size()) == resource);
}

// The KVD5 box's frames and replies are 65-byte reports: a box declaring longer ones is refused at
// open with its lengths named, before a frame is sent, instead of a report running past the buffer.
TEST_F(ConsoleIcpRun, AKVD5BoxWithLongerReportsIsRefusedAtOpen) {
    const std::string file = module.Write("input/resource.bin", std::string(0x1000, '\x5A'));
    // One length is too long in each case, first the input report and then the feature report, so
    // a check that looked at only one of the two would fail a case.
    const struct {
        const char* lengths;
        const char* shown;
    } cases[] = {
        {"HidInputLength=513\nHidOutputLength=65\nHidFeatureLength=65\n", "input 513, output 65, feature 65"},
        {"HidInputLength=65\nHidOutputLength=65\nHidFeatureLength=513\n", "input 65, output 65, feature 513"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lengths);
        // Deleting the folder also clears the log, so the check for no chip commands speaks for
        // this case alone. It has to come before Attach, which creates the folder again and writes
        // the box list.
        fs::remove_all(SimFolder());
        Attach(std::string("[KVD5]\nKind=kvd5\nFaces=hid,bulk\nHidProduct=0x8223\n") + c.lengths +
               "Flash1Id=EF 40 01\nFlash1Size=64K\nStatus=0x40\n");
        const ProgramResult result = module.Run({"/KVD5UpdateResource:" + file});
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        const std::vector<std::string> errors = LinesOf(result, "Error: ");
        ASSERT_FALSE(errors.empty()) << Describe(result);
        // The message is searched for as a part of the line because other text stands before it.
        EXPECT_NE(errors.front().find(std::string("declares reports longer than the 65 bytes its protocol uses (") +
                                      c.shown + " bytes)"),
                  std::string::npos)
            << Describe(result);
        EXPECT_TRUE(ChipCommands().empty()) << Describe(result);
    }
}

// Covers a check that passes, one that fails without an error line of its own, and one that is
// kept out by another process. The closing line is expected in all three.
TEST_F(ConsoleIcpRun, DeviceCheckOfTheKVD5Box) {
    constexpr const char* kClosing = "Information:  Terminated to check connection...";
    const struct {
        const char* name;
        const char* boxes;
        bool locked;
        int exitCode;
        std::vector<std::string> errors;
    } cases[] = {
        {"box attached", kKVD5Box, false, 0, {}},
        // A check that fails without a line of its own: the run's failure is said after its end.
        {"no box", "\n", false, 1, {"Error:  The operation did not succeed (the lines above say how far it came)."}},
        {"page held by another process", kKVD5Box, true, 1, {"Error:  Already other process access"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Attach(c.boxes);
        // Declared inside the loop so that each case starts without the previous one's settings or
        // lock. The holder is declared second and so destroyed first, while the environment it was
        // started with is still set.
        testsupport::ScopedEnvironment environment;
        std::unique_ptr<testsupport::HelperProcess> holder;
        if (c.locked) {
            // Set before the helper starts, because a child process takes over its environment at
            // that moment. Helper and program have to use the same runtime folder for the lock to
            // be seen.
            environment.Set("FLASHPRESS_RUNTIME_DIR", (module.Root() / "run").string());
            holder = std::make_unique<testsupport::HelperProcess>(
                std::vector<std::string>{"lock", "KVD5WriterProcess"});
            // Waits until the helper reports that it holds the lock. Without this the program
            // could start first, find the page free and pass the check.
            ASSERT_EQ(holder->ReadLine(), std::optional<std::string>("locked"));
        }
        const ProgramResult result = module.Run({"/Device:KVD5336"});
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        EXPECT_EQ(LinesOf(result, "Error: "), c.errors) << Describe(result);
        EXPECT_TRUE(result.HasLine(kClosing)) << Describe(result);
        // The general failure line is printed after the closing line, so it is last when there is
        // no box. When the page is locked, the error comes earlier and the closing line stays
        // last. The errors list is empty on success, but back() is then not evaluated.
        EXPECT_EQ(result.Lines().back(), c.exitCode == 0 || c.locked ? kClosing : c.errors.back());
    }
}

// Both requests have to end with exit code 1 and one error line, so that a calling script does not
// take a run that did nothing for a success.
TEST_F(ConsoleIcpRun, OperationsOfTheInCircuitPageAreRefusedNotSkipped) {
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"/PureRun:KVD5336"}, "Error:  Can't support free run function for this chip"},
        {{}, "Error:  The command line asks writer mode 1 for no operation."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<std::string> arguments = c.arguments;
        // The empty list stands for a run with /Console alone, which selects the console but names
        // no operation.
        if (arguments.empty()) {
            arguments.push_back("/Console");
        }
        const ProgramResult result = module.Run(arguments);
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        EXPECT_EQ(LinesOf(result, "Error: "), std::vector<std::string>{c.error}) << Describe(result);
    }
}

TEST_F(ConsoleIcpRun, HelpFollowsTheUIStyle) {
    const struct {
        int style;
        size_t entries; // the ids of the style's list that have an example
        const char* shown;  // a line the help shows, or nullptr
        const char* hidden; // a text it never shows
    } cases[] = {
        {0, 13, "/Console /Device:K210L313 /SetReset:1", "KVD5Cmd"},
        {1, 43, "/Console /Device:KVD573 /SetReset:1", "K210L313"},
        {2, 0, nullptr, "@ "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        // The program reads the style from its settings file, so the file is rewritten before each
        // run.
        module.Write("Flashpress.ini", Settings(c.style));
        const ProgramResult result = module.Run({"/Help"});
        EXPECT_EQ(result.exitCode, 0) << Describe(result);
        EXPECT_TRUE(result.HasLine("Example to use command:")) << Describe(result);
        // An example's entry in the help begins with "@ ", so counting those lines counts the
        // entries. Adding or removing an example changes the numbers in the table.
        EXPECT_EQ(LinesOf(result, "@ ").size(), c.entries) << Describe(result);
        if (c.shown != nullptr) {
            EXPECT_TRUE(result.HasLine(c.shown)) << Describe(result);
            // Compares two truth values: the KVD5 example must be there in style 1 and must be
            // missing in style 0. Style 2 has no examples and skips this block.
            EXPECT_TRUE(result.HasLine("/Console /KVD5Cmd:40") == (c.style == 1)) << Describe(result);
        }
        // Searches the whole output and not just line starts. For style 2 this means that "@ "
        // appears nowhere at all.
        EXPECT_EQ(result.output.find(c.hidden), std::string::npos) << Describe(result);
    }
}

// The inner script mixes Windows and Unix line ends with blank lines, which are skipped. Its path
// holds a space, so the outer script puts it in quotes.
TEST_F(ConsoleIcpRun, TestScriptsRunEachLineAndNest) {
    const std::string inner = module.Write("scripts dir/inner.txt", "/KVD5Action:PowerDown\r\n\r\n  \n");
    const std::string outer =
        module.Write("scripts dir/outer.txt", "/KVD5Action:PowerUp\n\n/TestScript:\"" + inner + "\"\n/KVD5Cmd:40\n");
    const ProgramResult result = module.Run({"/TestScript:" + outer});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    // The runs' own lines come through, the nested script's too.
    EXPECT_TRUE(result.HasLine("Information:  Run KVD5 action \"PowerUp\" successfully.")) << Describe(result);
    EXPECT_TRUE(result.HasLine("Information:  Run KVD5 action \"PowerDown\" successfully.")) << Describe(result);
    EXPECT_TRUE(result.HasLine("Information:  KVD5 command result:")) << Describe(result);
    EXPECT_TRUE(LinesOf(result, "Error: ").empty()) << Describe(result);
    // Picks out the one-byte commands, which are the actions. The status read of /KVD5Cmd:40 goes
    // out padded and so does not appear. The order 0x10, 0x12 shows that the nested script ran
    // after the line before it.
    std::vector<uint8_t> actions;
    for (const auto& command : ChipCommands()) {
        if (command.size() == 1) {
            actions.push_back(command[0]);
        }
    }
    EXPECT_EQ(actions, (std::vector<uint8_t>{0x10, 0x12}));

    // A failing run fails the script, and the lines after it still run; their success lines are
    // kept back, since the script has failed.
    const std::string failing = module.Write("scripts dir/failing.txt", "/KVD5Cmd:77\n/KVD5Action:StopMacro\n");
    // Taken before the run because the first script's commands are still in the log; only growth
    // beyond this count shows that the second line was carried out.
    const size_t sent = ChipCommands().size();
    const ProgramResult failed = module.Run({"/TestScript:" + failing});
    EXPECT_EQ(failed.exitCode, 1) << Describe(failed);
    EXPECT_TRUE(failed.HasLine("Error:  Not support this KVD5 command...")) << Describe(failed);
    EXPECT_GT(ChipCommands().size(), sent) << "the line after the failing one did not run";
    EXPECT_EQ(ChipCommands().back(), (std::vector<uint8_t>{0x2A})) << "the line after it did not run";
    // The script failed: no success line follows its error line (the later run's is only logged).
    EXPECT_FALSE(failed.HasLine("Information:  Run KVD5 action \"StopMacro\" successfully.")) << Describe(failed);

    // A script without a command line is refused by name: it would pass for one whose lines all ran.
    const std::string empty = module.Write("scripts dir/empty.txt", "\n  \r\n");
    const ProgramResult refused = module.Run({"/TestScript:" + empty});
    EXPECT_EQ(refused.exitCode, 1) << Describe(refused);
    EXPECT_TRUE(refused.HasLine("Error:  The test script " + empty + " holds no command line: nothing is run."))
        << Describe(refused);
}

// A script already running in the chain, by its resolved path, is refused before any of its lines
// runs: directly, through another script, or through a link to it. Without that a three-line
// script that runs itself would start 3^8 runs.
TEST_F(ConsoleIcpRun, ATestScriptThatRunsItselfIsRefused) {
    const fs::path folder = module.Root() / "loops";
    fs::create_directories(folder);
    const std::string self = (folder / "self.txt").string();
    // Three lines that each run the script again. Each is refused on its own, which is why this
    // case expects three errors and not one.
    std::ofstream(self) << "/TestScript:" << self << "\n/TestScript:" << self << "\n/TestScript:" << self << "\n";
    const std::string outer = (folder / "outer.txt").string();
    const std::string inner = (folder / "inner.txt").string();
    // The link is made before outer.txt exists, which works because a link only stores the path.
    // It has to exist by the time the program runs.
    fs::create_symlink(outer, folder / "outer link.txt");
    std::ofstream(outer) << "/TestScript:" << inner << "\n";
    std::ofstream(inner) << "/KVD5Action:PowerUp\n/TestScript:\"" << (folder / "outer link.txt").string() << "\"\n";
    // Starting outer.txt runs inner.txt, whose link leads back to outer.txt and is refused there,
    // so this chain gives a single refusal.
    const struct {
        std::string script;
        size_t refusals;
    } cases[] = {{self, 3}, {outer, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto start = std::chrono::steady_clock::now();
        // The time limit for the run is above the 30 seconds checked below, so a slow chain can
        // still finish and be reported by that check.
        const ProgramResult result = module.Run({"/TestScript:" + c.script}, std::chrono::seconds(60));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        // The message names the resolved path, so the refusal of "outer link.txt" shows outer.txt.
        // Using canonical here also keeps the text right when the test folder itself lies behind a
        // link.
        EXPECT_EQ(LinesOf(result, "Error: "),
                  std::vector<std::string>(c.refusals, "Error:  The test script " + fs::canonical(c.script).string() +
                                                           " is already running in this chain of scripts; it is "
                                                           "not run again."))
            << Describe(result);
    }
    // The other lines of the chain still ran, once.
    EXPECT_EQ(ChipCommands(), (std::vector<std::vector<uint8_t>>{{0x10}}));
}

// Distinct scripts nest at most 8 deep.
TEST_F(ConsoleIcpRun, NestedTestScriptsStopAtTheDepthLimit) {
    const fs::path folder = module.Root() / "nest";
    fs::create_directories(folder);
    const auto script = [&](int level) { return (folder / ("s" + std::to_string(level) + ".txt")).string(); };
    // Writes s0 to s8, each of which runs the next. s0 to s7 make up the 8 permitted levels, so
    // the refusal falls on s8 and s9 is never reached.
    for (int level = 0; level < 9; ++level) {
        std::ofstream(script(level)) << "/TestScript:" << script(level + 1) << "\n";
    }
    std::ofstream(script(9)) << "/KVD5Action:PowerUp\n";
    const ProgramResult result = module.Run({"/TestScript:" + script(0)});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_EQ(LinesOf(result, "Error: "),
              std::vector<std::string>{"Error:  Test scripts run test scripts more than 8 deep; " + script(8) +
                                       " is not run."})
        << Describe(result);

    // A script that does not exist also fails the run; only the exit code is checked, not the
    // message.
    const ProgramResult missing = module.Run({"/TestScript:" + (module.Root() / "none.txt").string()});
    EXPECT_EQ(missing.exitCode, 1) << Describe(missing);
}

// Adds the two external tools to the fixture. Both are links to one shell script that logs how it
// was called, so a test can check the exact arguments, or that no tool was started.
class ConsoleToolRun : public ConsoleIcpRun {
protected:
    ConsoleToolRun() {
        const fs::path script = fs::path(FLASHPRESS_TESTS_DIR) / "Links" / "tools" / "ToolStandIn.sh";
        // Although both links lead to the same script, each tool has its own log beside its link,
        // so their runs stay apart.
        for (const char* tool : {"OTP_Writer/Pellock.exe", "USB_Writer/Traskel.exe"}) {
            const fs::path link = fs::path(module.Folder()) / tool;
            fs::create_directories(link.parent_path());
            fs::create_symlink(script, link);
        }
    }
    // The arguments of the tool's runs, one list per run.
    std::vector<std::vector<std::string>> Runs(const char* tool) const {
        std::vector<std::vector<std::string>> runs;
        // A tool that was never started has no log. Opening it then fails, no line is read and the
        // result is empty, which the tests take as "not run".
        std::ifstream log(fs::path(module.Folder()) / (std::string(tool) + ".log"));
        for (std::string line; std::getline(log, line);) {
            // A "run:" line opens a new list and each "arg:" line after it adds one argument. The
            // lines "run:", "arg:/SPI", "run:" give two runs, the first with /SPI and the second
            // with no arguments.
            if (line.rfind("run:", 0) == 0) {
                runs.emplace_back();
            } else if (line.rfind("arg:", 0) == 0 && !runs.empty()) {
                runs.back().push_back(line.substr(4));
            }
        }
        return runs;
    }
};

// The leading /PellockCmd or /TraskelCmd only picks the tool and is not passed on; the rest
// arrives unchanged and in order. The object's path holds a space and must still arrive as one
// argument, and /Console after /TraskelCmd goes to the tool.
TEST_F(ConsoleToolRun, EachOptionReachesTheToolAsOneArgument) {
    const std::string object = module.Write("input files/flash.obj", "object");
    const ProgramResult pellock = module.Run({"/PellockCmd", "/SPIOption:gp", "/objbinfile:" + object, "/SPI"});
    EXPECT_EQ(pellock.exitCode, 0) << Describe(pellock);
    EXPECT_EQ(Runs("OTP_Writer/Pellock.exe"),
              (std::vector<std::vector<std::string>>{{"/SPIOption:gp", "/objbinfile:" + object, "/SPI"}}));
    EXPECT_TRUE(LinesOf(pellock, "Error: ").empty()) << Describe(pellock);

    const ProgramResult traskel = module.Run({"/TraskelCmd", "/Console", "/Device:0x1234"});
    EXPECT_EQ(traskel.exitCode, 0) << Describe(traskel);
    EXPECT_EQ(Runs("USB_Writer/Traskel.exe"),
              (std::vector<std::vector<std::string>>{{"/Console", "/Device:0x1234"}}));
}

TEST_F(ConsoleToolRun, DeviceCheckOfTheOtpTool) {
    const struct {
        const char* name;
        const char* scenario;
        bool locked;
        int exitCode;
        std::vector<std::string> errors;
    } cases[] = {
        {"dongle and board answer", "ok", false, 0, {}},
        // The tool's failure is no line of the run's: the run's failure is said after its end.
        {"the tool fails", "fail", false, 1, {"Error:  The operation did not succeed (the lines above say how far it came)."}},
        {"page held by another process", "ok", true, 1, {"Error:  Already other process access"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in each case, so that "fail" does not carry over into the locked case after it.
        module.SetEnvironment("STANDIN_SCENARIO", c.scenario);
        testsupport::ScopedEnvironment environment;
        std::unique_ptr<testsupport::HelperProcess> holder;
        if (c.locked) {
            environment.Set("FLASHPRESS_RUNTIME_DIR", (module.Root() / "run").string());
            // The lock has a different name from the one for the KVD5 box, so each device check is
            // blocked by its own lock.
            holder = std::make_unique<testsupport::HelperProcess>(std::vector<std::string>{"lock", "Pellock"});
            ASSERT_EQ(holder->ReadLine(), std::optional<std::string>("locked"));
        }
        const ProgramResult result = module.Run({"/Device:KVD0501"});
        EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
        EXPECT_EQ(LinesOf(result, "Error: "), c.errors) << Describe(result);
        EXPECT_TRUE(result.HasLine("Information:  Terminated to check connection...")) << Describe(result);
        EXPECT_EQ(result.Lines().back(), c.exitCode == 0 || c.locked ? "Information:  Terminated to check connection..."
                                                                     : c.errors.back());
    }
}

// An object file of the chip whose body name it carries.
std::string ObjectOf(const ProgramModule& module, const std::string& name, const std::string& body) {
    C_CodeFileHeader header;
    header.format = 0x1100;
    header.variant = 0x3000;
    header.chipID = 0x05880000;
    // The name field is padded with spaces and has no terminating zero. The copy is cut to the
    // size of the field, so a longer name cannot overwrite what follows it.
    std::memset(header.bodyName, ' ', sizeof header.bodyName);
    std::memcpy(header.bodyName, body.data(), std::min(body.size(), sizeof header.bodyName));
    const std::string code(200, '\x11');
    const std::string path = (fs::path(module.Folder()) / name).string();
    // A fatal ASSERT_ check needs a function that returns void, so this one, which returns the
    // path, uses EXPECT_ and goes on after a failure.
    EXPECT_TRUE(header.WriteFile(path.c_str(), code.data(), static_cast<DWORD>(code.size()), nullptr, nullptr));
    return path;
}

// The program has the tool write into a temporary folder, then joins the start of the object file
// and the tool's data into the output file and removes the folder.
TEST_F(ConsoleToolRun, OtpFactoryFileIsTheObjectHeaderAndTheToolsData) {
    const std::string object = ObjectOf(module, "otp flash.obj", "KVD0501");
    const std::string output = (module.Root() / "factory.ntp").string();
    const ProgramResult result = module.Run({"/CreateFileNTP:" + object, "/OutputPath:" + output});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(LinesOf(result, "Error: ").empty()) << Describe(result);
    EXPECT_EQ(result.Lines().back(), "Terminated Create KVD OTP factory files.");
    const auto runs = Runs("OTP_Writer/Pellock.exe");
    ASSERT_EQ(runs.size(), 1u);
    // The arguments are read by position below, so their number is checked first.
    ASSERT_EQ(runs[0].size(), 4u);
    EXPECT_EQ(runs[0][1], "/ObjBinFile:" + object);
    const std::string folder = runs[0][2].substr(std::string("/OutputPath:").size());
    EXPECT_FALSE(fs::exists(folder)) << "the tool's folder is removed";
    // The first 256 bytes come from the object file and the rest is what the tool wrote, which
    // contains the object's path and so shows which file it was given.
    EXPECT_EQ(ReadAll(output), ReadAll(object).substr(0, 256) + "OTP data of " + object + "\n");

    // The first object differs from the good one only in its body name, so that name decides the
    // series. The second case leaves out the output path.
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } failures[] = {
        {{"/CreateFileNTP:" + ObjectOf(module, "kvd5.obj", "KVD5336"), "/OutputPath:" + output},
         "Error:  The object file is not KVD OTP series."},
        {{"/CreateFileNTP:" + object}, "Error:  Please set the output path."},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.error);
        const ProgramResult failed = module.Run(c.arguments);
        EXPECT_EQ(failed.exitCode, 1) << Describe(failed);
        EXPECT_EQ(LinesOf(failed, "Error: "), std::vector<std::string>{c.error}) << Describe(failed);
        // Still the one run from the successful call above: both requests are refused before the
        // tool is started.
        EXPECT_EQ(Runs("OTP_Writer/Pellock.exe").size(), 1u);
    }
}

TEST_F(ConsoleToolRun, RunsThatCannotOrDidNotWorkFail) {
    const std::string missing = (module.Root() / "none.obj").string();
    const ProgramResult noFile = module.Run({"/PellockCmd", "/ObjBinFile:" + missing, "/SPI"});
    EXPECT_EQ(noFile.exitCode, 1) << Describe(noFile);
    EXPECT_EQ(LinesOf(noFile, "Error: "), std::vector<std::string>{"Error:  File is not exist on " + missing + "."});
    // The argument contains a real double quote. It is refused rather than handed to the tool in a
    // changed form.
    const ProgramResult quote = module.Run({"/PellockCmd", "/OTPOption:a\"b", "/OTP"});
    EXPECT_EQ(quote.exitCode, 1) << Describe(quote);
    EXPECT_TRUE(Runs("OTP_Writer/Pellock.exe").empty());

    // From here on the tool itself fails. The one logged run shows that it was started this time,
    // so exit code 1 comes from its failure and not from a check made beforehand.
    module.SetEnvironment("STANDIN_SCENARIO", "fail");
    const ProgramResult failed = module.Run({"/PellockCmd", "/DeviceOption:c", "/INFO"});
    EXPECT_EQ(failed.exitCode, 1) << Describe(failed);
    EXPECT_EQ(Runs("OTP_Writer/Pellock.exe").size(), 1u);
}

} // namespace
