// What the console-tool runners share: one run of a tool with its output lines handed on one by
// one, how the run ended, and the reading of the tools' lines.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

enum class ToolRunEnd {
    NotStarted, // the tool could not be started
    Completed,  // it ended by itself with exit status 0 after printing something
    Refused,    // it ended by itself with another exit status: the tool's own word that it failed
    Silent,     // it ended by itself without printing anything
    Crashed,    // it was killed by a signal it did not ask for
    Stopped,    // it was killed because a stop was asked for
};

// Only a completed run may count as a success: whatever a tool printed, a non-zero exit status
// is its failure.
inline bool RunFailed(ToolRunEnd end) {
    return end != ToolRunEnd::Completed;
}

struct sToolRunRequest {
    // The runner's operation, named in the log lines.
    const char* Caller = "";
    std::string_view CommandLine;
    // Empty: our own current folder.
    std::string WorkingFolder;
    // Asked while the tool runs; true kills it and everything it started.
    std::function<bool()> StopCheck;
    // The adapter tool decorates its lines with "*"; they are dropped before anything else.
    bool RemoveAsterisks = false;
    // When set: the tool's exit code once it ended by itself, -1 otherwise.
    int* ExitCode = nullptr;
};

// Starts the tool, logs its command line ("%s, Command:%s", level 5), logs each output line
// (level 5) and hands it to `onLine`, and returns when the tool has ended and was waited for.
// A failed start, a non-zero exit status, a crash, a silent run and a stop are logged at level 1.
ToolRunEnd RunConsoleTool(const sToolRunRequest& request,
                          const std::function<void(const std::string&)>& onLine);

// Longer lines are matched against no pattern: no line of the tools is this long, and the
// patterns' backtracking grows with the square of the length and runs out of stack on long text.
inline constexpr size_t kMaxParsedLineLength = 256;

// regex_search within that limit.
bool SearchToolLine(const std::string& line, const std::regex& pattern, std::smatch* match = nullptr);

// The number a field of a tool line starts with, after blanks: decimal digits, with a leading
// sign when `allowSign` is true; what follows the digits is left aside. Nothing when the field
// does not start with a number or the number does not fit an int.
std::optional<int> ParseDecimalField(std::string_view field, bool allowSign);

// True when `text` starts with `word`, ASCII letters compared without regard to case.
bool StartsWithNoCase(std::string_view text, std::string_view word);

// The text without blanks, tabs, carriage returns and line feeds at either end.
std::string TrimmedField(std::string_view text);
