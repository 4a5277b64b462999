/*
 * Runs a real shell script as the child of CChildProcess and checks the lines read back, how the
 * run ended, and that no process or descriptor stays behind. A test picks the script's behaviour
 * through environment variables, starts it, reads until the reader returns 0, and then looks at
 * the end state, exit code or signal. The helpers look at the child from outside the class,
 * through waitpid, kill and /proc, so a wrong claim by the class about its own child shows up. The
 * variables belong to this whole process, so they have to be set before the start.
 */
#include "Links/CChildProcess.h"

#include "Support/TempDir.h"
#include "Platform/StopSource.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using EndState = CChildProcess::EndState;

namespace {

// Also compared as text: the argument tests expect the script to report this very string as its
// first argument.
const fs::path kStandIn = fs::path(FLASHPRESS_TESTS_DIR) / "Links" / "tools" / "StandInTool.sh";

// Keeps a path with blanks together when Run splits its line. Nothing is escaped, so a path that
// holds a double quote itself must not be passed in.
std::string Quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

// The stand-in's scenario and exit code for the children started in one test.
class StandInSettings {
public:
    // The 1 makes setenv replace a value that is already there. setenv copies its strings, so the
    // temporary made by to_string may go at the end of the statement.
    explicit StandInSettings(const std::string& scenario, int exitCode = 0) {
        setenv("STANDIN_SCENARIO", scenario.c_str(), 1);
        setenv("STANDIN_EXIT", std::to_string(exitCode).c_str(), 1);
    }
    // Removes the variables and does not bring back earlier values. With two objects alive at
    // once, the first to go would take the settings away from the other.
    ~StandInSettings() {
        unsetenv("STANDIN_SCENARIO");
        unsetenv("STANDIN_EXIT");
    }
    // The destructor of a copy would unset the variables while the original is still in use.
    StandInSettings(const StandInSettings&) = delete;
    StandInSettings& operator=(const StandInSettings&) = delete;
};

// The loop goes by the return value and not by the text, because a blank line is a line too: "a",
// "", "b" must give three entries. Running it to the 0 also matters for what follows, since the
// tests ask for the end state and the exit code after it.
std::vector<std::string> ReadToolLines(CChildProcess& child) {
    std::vector<std::string> lines;
    std::string line;
    while (child.ReadOutputLines(line)) {
        lines.push_back(line);
    }
    return lines;
}

// The same loop over ReadLine, which leaves backspaces in the text. "12%\b\b\b\b13%" is one line
// here, while ReadOutputLines makes "12%" and "13%" of it.
std::vector<std::string> ReadPlainLines(CChildProcess& child) {
    std::vector<std::string> lines;
    std::string line;
    while (child.ReadLine(line)) {
        lines.push_back(line);
    }
    return lines;
}

// Gone: no such process, or a zombie that is no longer ours to wait for (an orphan that the
// system reaps).
bool ProcessIsGone(pid_t pid) {
    // The file cannot be opened once the process is gone and reaped, so the failed getline is the
    // answer for that case.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return true;
    }
    // The state letter follows the name in parentheses, and the name may hold blanks or a ')'
    // itself, so the last ')' is searched. In "123 (sleep) Z 1" it stands at 10, a blank at 11 and
    // the state at 12, hence the + 2 below.
    const size_t afterName = text.rfind(')');
    return afterName != std::string::npos && afterName + 2 < text.size() && text[afterName + 2] == 'Z';
}

// Looks again every 5 ms, because a killed grandchild is reaped by another process at a time we
// don't control. The deadline is tested after a look that still found the process, so there is at
// least one look.
bool BecomesGone(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!ProcessIsGone(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Our child was waited for: nothing left to reap, nothing left to signal.
void ExpectReaped(pid_t pid) {
    // Other values would change the meaning of the calls below: waitpid(-1) takes any child, and
    // kill(0, 0) addresses our own process group. A failing ASSERT leaves this helper, not the
    // test that called it.
    ASSERT_GT(pid, 0);
    int status = 0;
    errno = 0;
    // WNOHANG keeps a child that still runs from blocking the test: the call would then return 0
    // and fail the check. -1 with ECHILD means that this child has already been waited for.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    errno = 0;
    // Signal 0 sends nothing and just tests whether the process exists. A zombie would still be
    // found, so ESRCH also shows that the reaping took place.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// The count includes the descriptor that the directory iterator itself holds open while it counts.
// Two counts can be compared, since both include it, but one alone is not the exact number.
size_t OpenFdCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

struct ScenarioCase {
    const char* scenario;
    std::vector<std::string> lines;
};

} // namespace

// Reading by ReadOutputLines: a run of backspaces ends a line just as a line break does, and the
// backspaces are dropped, so a progress display becomes the lines "12%", "13%" and "Done". A tool
// that prints nothing must still end as Exited.
TEST(CChildProcess, ToolOutputLinesOfTheStandInScenarios) {
    const ScenarioCase cases[] = {
        {"crlf", {"first", "second"}},
        {"lf", {"first", "second"}},
        {"mixed", {"one", "two", "three"}},
        {"blank", {"a", "", "b"}},
        {"backspace", {"12%", "13%", "Done"}},
        {"nofinal", {"first", "last"}},
        {"split", {"first", "second"}},
        {"splitbs", {"12%", "13%"}},
        {"stderr", {"out one", "err two", "out three"}},
        {"silent", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        StandInSettings settings(c.scenario);
        CChildProcess child;
        ASSERT_EQ(child.Run(Quoted(kStandIn)), 1) << child.GetStartError();
        EXPECT_EQ(ReadToolLines(child), c.lines);
        EXPECT_EQ(child.GetEndState(), EndState::Exited);
        EXPECT_EQ(child.GetExitCode(), 0);
        // Checked before Close on purpose: reading to the end must already have reaped the child,
        // and its process id must still be known afterwards.
        ExpectReaped(child.GetProcessId());
        std::string line;
        EXPECT_EQ(child.ReadOutputLines(line), 0) << "the end stays the end";
        child.Close();
    }
}

TEST(CChildProcess, PlainLinesOfTheStandInScenarios) {
    const ScenarioCase cases[] = {
        {"crlf", {"first", "second"}},
        {"mixed", {"one", "two", "three"}},
        {"blank", {"a", "", "b"}},
        {"backspace", {"12%\b\b\b\b13%\b\b\b\bDone"}},
        {"nofinal", {"first", "last"}},
        {"split", {"first", "second"}},
        {"silent", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        StandInSettings settings(c.scenario);
        CChildProcess child;
        // CreatePipes takes the command line and starts the child too, so no Run follows before
        // the reading.
        ASSERT_EQ(child.CreatePipes(Quoted(kStandIn)), 1) << child.GetStartError();
        EXPECT_EQ(ReadPlainLines(child), c.lines);
        EXPECT_EQ(child.GetEndState(), EndState::Exited);
        ExpectReaped(child.GetProcessId());
    }
}

TEST(CChildProcess, LongOutputArrivesWholeAndInOrder) {
    StandInSettings settings("many");
    CChildProcess child;
    ASSERT_EQ(child.Run(Quoted(kStandIn)), 1) << child.GetStartError();
    const auto lines = ReadToolLines(child);
    ASSERT_EQ(lines.size(), 300u);
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i], "line " + std::to_string(i + 1));
    }
}

TEST(CChildProcess, ExitCodesAreKept) {
    // An exit status has eight bits, so 0 and 255 are the ends of its range. 255 must not turn
    // into -1, which is the exit code given for a tool that died by a signal.
    for (int code : {0, 3, 255}) {
        SCOPED_TRACE(code);
        StandInSettings settings("crlf", code);
        CChildProcess child;
        ASSERT_EQ(child.Run(Quoted(kStandIn)), 1);
        EXPECT_EQ(ReadToolLines(child).size(), 2u);
        EXPECT_EQ(child.GetEndState(), EndState::Exited);
        EXPECT_EQ(child.GetExitCode(), code);
        EXPECT_EQ(child.GetSignal(), 0);
    }
}

TEST(CChildProcess, ACrashingToolIsReportedWithItsSignal) {
    testsupport::TempDir folder; // a core file, if the system writes one, lands here
    StandInSettings settings("crash");
    CChildProcess child;
    child.SetWorkingFolder(folder.Path().string());
    ASSERT_EQ(child.Run(Quoted(kStandIn)), 1);
    // What the tool wrote before it died must still be delivered; the signal shows in the end
    // state afterwards.
    EXPECT_EQ(ReadToolLines(child), std::vector<std::string>{"before the crash"});
    EXPECT_EQ(child.GetEndState(), EndState::Signalled);
    EXPECT_EQ(child.GetSignal(), SIGSEGV);
    EXPECT_EQ(child.GetExitCode(), -1);
    ExpectReaped(child.GetProcessId());
}

// A hung tool must not hold its runner: a stop from another thread kills the tool and what
// it started, and the read ends.
TEST(CChildProcess, AStopEndsAHungToolAndEverythingItStarted) {
    StandInSettings settings("hang");
    CChildProcess child;
    // Atomic because the stopper thread writes it while the read on this thread asks for it
    // through the stop check.
    std::atomic<bool> stop{false};
    child.SetStopCheck([&] { return stop.load(); });
    ASSERT_EQ(child.Run(Quoted(kStandIn)), 1);
    std::string line;
    ASSERT_EQ(child.ReadOutputLines(line), 1);
    ASSERT_EQ(line.rfind("started ", 0), 0u) << line;
    // "started " has eight characters and the process id of the sleeper follows: "started 4711"
    // gives 4711. The ASSERT before it makes sure of that prefix, as stoi throws on text that is
    // no number.
    const pid_t sleeper = static_cast<pid_t>(std::stoi(line.substr(8)));
    // The sleeper has to be alive here, or finding it gone at the end would prove nothing about
    // the stop.
    EXPECT_FALSE(ProcessIsGone(sleeper));

    // The delay gives this thread time to enter its read, so that the stop has to end a read that
    // is already waiting.
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop = true;
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(child.ReadOutputLines(line), 0);
    const auto took = std::chrono::steady_clock::now() - before;
    // A std::thread that is destroyed before it is joined ends the whole program. The check before
    // this line is an EXPECT, which does not return, so the join is reached.
    stopper.join();
    EXPECT_LT(took, 3s);
    EXPECT_EQ(child.GetEndState(), EndState::Stopped);
    ExpectReaped(child.GetProcessId());
    // The sleeper is a child of the tool and not ours, so waitpid cannot tell about it; its end is
    // looked up in /proc.
    EXPECT_TRUE(BecomesGone(sleeper));
    EXPECT_EQ(child.ReadOutputLines(line), 0);
}

TEST(CChildProcess, ClosingWhileTheToolRunsKillsAndReapsIt) {
    StandInSettings settings("hang");
    CChildProcess child;
    ASSERT_EQ(child.Run(Quoted(kStandIn)), 1);
    std::string line;
    ASSERT_EQ(child.ReadOutputLines(line), 1);
    const pid_t sleeper = static_cast<pid_t>(std::stoi(line.substr(8)));
    // No stop check is set here. Close by itself must kill the tool and what it started, and the
    // end state is the same as after a stop.
    child.Close();
    EXPECT_EQ(child.GetEndState(), EndState::Stopped);
    ExpectReaped(child.GetProcessId());
    EXPECT_TRUE(BecomesGone(sleeper));
}

TEST(CChildProcess, ArgumentsWithBlanksAndQuotesArriveIntact) {
    testsupport::TempDir folder;
    StandInSettings settings("args");
    CChildProcess child;
    const std::string file = (folder.Path() / "dir with blank" / "file.bin").string();
    // Quotes group and then vanish, also in the middle of a word: -o"/d e" becomes -o/d e. A
    // backslash before a quote gives the quote itself, and "" gives an empty argument that must
    // not get lost.
    ASSERT_EQ(child.Run(Quoted(kStandIn) + " -w APROM \"" + file +
                        R"(" /ObjBinFile:"/a b/c.bin" say\"hi\" "" -o"/d e" end)"),
              1);
    const auto lines = ReadToolLines(child);
    ASSERT_FALSE(lines.empty());
    // The first line names the working folder, so the arguments begin at the second. The ASSERT
    // above keeps begin() + 1 within the list.
    const std::vector<std::string> args(lines.begin() + 1, lines.end());
    EXPECT_EQ(args, (std::vector<std::string>{"arg:" + kStandIn.string(), "arg:-w", "arg:APROM",
                                              "arg:" + file, "arg:/ObjBinFile:/a b/c.bin", "arg:say\"hi\"",
                                              "arg:", "arg:-o/d e", "arg:end"}));
}

TEST(CChildProcess, AnArgumentVectorReachesTheToolUnsplit) {
    StandInSettings settings("args");
    CChildProcess child;
    // Blanks, both kinds of quotes, a backslash, $(id) and an empty string: a shell or a line
    // splitter would change these, so they arrive unchanged only when the vector goes to the tool
    // as it is.
    const std::vector<std::string> given{kStandIn.string(), "http://h/a b\"c'd", "-o/x y", "", "\\\"$(id)"};
    ASSERT_EQ(child.RunArguments(given), 1);
    const auto lines = ReadToolLines(child);
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> expected;
    for (const auto& arg : given) {
        expected.push_back("arg:" + arg);
    }
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
    EXPECT_EQ(child.GetExitCode(), 0);

    // Asked of an object that has just finished a good run: an empty vector is refused with a
    // reason, since its first element would be the program.
    EXPECT_EQ(child.RunArguments({}), 0);
    EXPECT_NE(child.GetStartError().find("no program named"), std::string::npos);
}

// The tool lines put the tool path first without quotes; a folder with a blank must still work.
TEST(CChildProcess, AProgramPathWithBlanksIsFoundQuotedOrNot) {
    testsupport::TempDir folder;
    const fs::path tool = folder.Path() / "dir with blank" / "ZoLink.exe";
    fs::create_directories(tool.parent_path());
    fs::copy_file(kStandIn, tool);
    fs::permissions(tool, fs::perms::owner_all);
    StandInSettings settings("args");
    // Without quotes the program has to be found across the blanks of "dir with blank", and " -l"
    // must still be split off as an argument. The third form has no argument after the path.
    for (const std::string& line : {Quoted(tool) + " -l", tool.string() + " -l", tool.string()}) {
        SCOPED_TRACE(line);
        CChildProcess child;
        ASSERT_EQ(child.Run(line), 1) << child.GetStartError();
        auto lines = ReadToolLines(child);
        ASSERT_FALSE(lines.empty());
        lines.erase(lines.begin());
        std::vector<std::string> expected{"arg:" + tool.string()};
        if (line.find(" -l") != std::string::npos) {
            expected.push_back("arg:-l");
        }
        EXPECT_EQ(lines, expected);
    }
}

TEST(CChildProcess, TheToolStartsInTheWorkingFolderOrOurs) {
    testsupport::TempDir folder;
    StandInSettings settings("args");
    // With the empty optional SetWorkingFolder is not called at all, and the tool must start in
    // the folder of this process.
    for (const std::optional<fs::path>& working :
         {std::optional<fs::path>(folder.Path()), std::optional<fs::path>()}) {
        CChildProcess child;
        if (working) {
            child.SetWorkingFolder(working->string());
        }
        ASSERT_EQ(child.Run(Quoted(kStandIn)), 1) << child.GetStartError();
        const auto lines = ReadToolLines(child);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "cwd:" + fs::canonical(working ? *working : fs::current_path()).string());
    }
}

TEST(CChildProcess, AToolThatCannotStartIsReported) {
    testsupport::TempDir folder;
    const std::string notExecutable = folder.Write("plain.txt", "#!/bin/sh\necho hi\n");
    // The file exists and has a proper first line, but no execute bit, so the start fails for root
    // as well.
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        std::string line;
        std::string folder;
        std::string named; // the error names it
    };
    const Case cases[] = {
        {"/nonexistent/ZoLink.exe -l", "", "/nonexistent/ZoLink.exe"},
        {Quoted(notExecutable), "", notExecutable},
        {Quoted(kStandIn), (folder.Path() / "missing").string(), (folder.Path() / "missing").string()},
        {"   ", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CChildProcess child;
        child.SetWorkingFolder(c.folder);
        // Run itself must return 0, also where the program or folder turns out to be unusable. The
        // end state stays None: a failed start is not a run that exited with some code.
        EXPECT_EQ(child.Run(c.line), 0);
        EXPECT_NE(child.GetStartError().find(c.named), std::string::npos) << child.GetStartError();
        EXPECT_EQ(child.GetEndState(), EndState::None);
        std::string line;
        EXPECT_EQ(child.ReadOutputLines(line), 0);
    }
}

TEST(CChildProcess, NothingIsReadBeforeAStart) {
    CChildProcess child;
    std::string line;
    EXPECT_EQ(child.ReadOutputLines(line), 0);
    EXPECT_EQ(child.ReadLine(line), 0);
    // Start makes no pipes of its own and refuses without them; CreatePipes and Run need no such
    // step before them.
    EXPECT_EQ(child.Start(Quoted(kStandIn)), 0) << "no pipes were made";
}

TEST(CChildProcess, FailedStartsLeaveNoDescriptorsBehind) {
    // The process's stop source keeps its wake-up pipe for the life of the process: made first.
    platform::StopSource::Process();
    const size_t before = OpenFdCount();
    {
        CChildProcess child;
        EXPECT_EQ(child.CreatePipes("/nonexistent/tool"), 0);
        // Counted before Close, to show that the failed CreatePipes cleans up after itself.
        EXPECT_EQ(OpenFdCount(), before) << "CreatePipes closes its pipes itself";
        EXPECT_EQ(child.Run("/nonexistent/tool"), 0);
        child.Close();
        EXPECT_EQ(OpenFdCount(), before);
    }
    StandInSettings settings("crlf");
    CChildProcess child;
    ASSERT_EQ(child.Run(Quoted(kStandIn)), 1);
    ReadToolLines(child);
    child.Close();
    // A good run must get back to the same count after Close, while the child object still exists.
    EXPECT_EQ(OpenFdCount(), before);
}

// A descriptor of ours that is not marked close-on-exec (another tool's pipe, say) must not
// reach the tool, or that pipe would not see its end while the tool runs.
TEST(CChildProcess, TheToolInheritsNoOtherDescriptor) {
    int leaky[2];
    ASSERT_EQ(pipe(leaky), 0);
    // dup2 gives the copy a fixed number that the script can be told, and the copy never carries
    // the close-on-exec mark, so it would pass into the tool unless the class closes it.
    ASSERT_EQ(dup2(leaky[1], 200), 200);
    StandInSettings settings("fd");
    setenv("STANDIN_FD", "200", 1);
    CChildProcess child;
    ASSERT_EQ(child.Run(Quoted(kStandIn)), 1);
    EXPECT_EQ(ReadToolLines(child), std::vector<std::string>{"fd closed"});
    // StandInSettings does not know this variable, so it is removed by hand.
    unsetenv("STANDIN_FD");
    close(200);
    close(leaky[0]);
    close(leaky[1]);
}

TEST(CChildProcess, AStartAfterARunBeginsAfresh) {
    CChildProcess child;
    {
        // Exit code 4 here and 0 in the second run: a code left over from the first would show in
        // the last check.
        StandInSettings settings("nofinal", 4);
        ASSERT_EQ(child.Run(Quoted(kStandIn)), 1);
        std::string line;
        ASSERT_EQ(child.ReadOutputLines(line), 1); // "first"; "last" is left unread
    }
    const pid_t first = child.GetProcessId();
    StandInSettings settings("crlf");
    // Started without a Close in between, so Run has to end and reap the first child itself. The
    // unread "last" must not turn up before the lines of the new run.
    ASSERT_EQ(child.Run(Quoted(kStandIn)), 1);
    EXPECT_NE(child.GetProcessId(), first);
    ExpectReaped(first);
    EXPECT_EQ(ReadToolLines(child), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(child.GetExitCode(), 0);
}
