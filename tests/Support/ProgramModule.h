// A module folder made by a test with a copy of a real program in it (the program reads its
// settings and chip database from its own folder), and runs of that program as a separate
// process with its output captured. Each module has its own run-time, temporary and
// configuration folders, so parallel tests never share a lock or a profile.
#pragma once

#include "Support/TempDir.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace testsupport {

struct ProgramResult {
    // The exit status, or minus the signal that ended the program.
    int exitCode = -1;
    // Standard output and standard error, in the order they were written.
    std::string output;
    // From the signals of a SignalOnOutput to the end of the program's output; nullopt when none
    // were sent.
    std::optional<std::chrono::milliseconds> afterSignals;

    // The output cut into lines, without their "\r\n" or "\n"; blank lines dropped.
    std::vector<std::string> Lines() const;
    // True when one line holds `text`.
    bool HasLine(std::string_view text) const;
};

// Makes this test process the subreaper of the programs it runs: whatever one of them leaves
// running (a tool, a tool's child in a session of its own) comes back to this process when the
// program ends, however far down it was, and LeftBehind finds it.
void AdoptLeftBehind();
// The processes left running by the programs this test process ran since AdoptLeftBehind: its
// live children but `known` ones, each as "<pid> <command line>". Each one found is killed, and
// every dead one reaped, so no test leaves them to the next.
std::vector<std::string> LeftBehind(const std::vector<pid_t>& known = {});

// The exit status and the whole output, for a failed expectation's message.
std::string Describe(const ProgramResult& result);

// Bytes of a pattern that repeats only after many pieces, different for each seed: a piece
// written to the wrong place or twice does not compare equal by chance.
std::string Pattern(size_t length, int seed);

class ProgramModule {
public:
    // The program's window module, when the build has one beside the program.
    static constexpr const char* kWindowModule = "FlashpressWindow.so";

    // Copies (or links) `program` into "<root>/module/" under the file name `name` (its own when
    // empty), and the window module beside it with it.
    explicit ProgramModule(const std::string& program, const std::string& name = "");

    const std::filesystem::path& Root() const { return m_dir.Path(); }
    std::string Folder() const { return m_folder; }
    std::string ProgramPath() const { return m_program; }
    // Writes a file below the module folder and returns its path.
    std::string Write(std::string_view name, std::string_view content) const;
    // Copies a file into the module folder under `name`.
    std::string Copy(const std::string& from, std::string_view name) const;

    // Environment of later runs, beside the inherited one; nullopt removes a variable.
    void SetEnvironment(const std::string& name, std::optional<std::string> value);
    // A command later runs go through (found on PATH): it gets its own arguments, then the
    // program's path and arguments, and is expected to start the program in the end.
    void SetLauncher(std::vector<std::string> launcher) { m_launcher = std::move(launcher); }

    // Runs the program with these arguments (the program name is added in front), with no input.
    ProgramResult Run(const std::vector<std::string>& arguments,
                      std::chrono::seconds timeout = std::chrono::seconds(240)) const;

    // Signals sent to a run, one right after the other, `delay` after its output first holds
    // `text` (after its start when `text` is empty).
    struct SignalOnOutput {
        std::string text;
        std::vector<int> signals;
        std::chrono::milliseconds delay{0};
    };
    ProgramResult Run(const std::vector<std::string>& arguments, std::chrono::seconds timeout,
                      const SignalOnOutput& signalOnOutput) const;
    // As above, and then `afterSignals` with the run's process id (e.g. to run a second program
    // while the first is stopped, and let it go on); with no signals, only `afterSignals`.
    ProgramResult Run(const std::vector<std::string>& arguments, std::chrono::seconds timeout,
                      const SignalOnOutput& signalOnOutput,
                      const std::function<void(pid_t)>& afterSignals) const;

private:
    TempDir m_dir;
    std::string m_folder;
    std::string m_program;
    std::map<std::string, std::optional<std::string>> m_environment;
    std::vector<std::string> m_launcher;
};

} // namespace testsupport
