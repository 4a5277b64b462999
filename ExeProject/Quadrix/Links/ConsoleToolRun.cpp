/*
 * Runs one console tool to its end, turns the outcome into a ToolRunEnd and offers small parsers
 * for the lines it prints. RunConsoleTool sets up the child, starts it, drains its output and then
 * asks how it ended. A stop or a signal is decided first, then a non-zero exit code, then missing
 * output, so a tool that fails without a word counts as Refused, not Silent. The parsers keep no
 * state.
 */
#include "Links/ConsoleToolRun.h"

#include "Common/Log/GetAppLogger.h"
#include "Links/CChildProcess.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

constexpr int kLogFailure = 1;
constexpr int kLogDetail = 5;

constexpr std::string_view kBlanks = " \t\r\n\v\f";

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

ToolRunEnd RunConsoleTool(const sToolRunRequest& request,
                          const std::function<void(const std::string&)>& onLine) {
    C_ZoMultiLogger* logger = GetAppLogger();
    const std::string commandLine(request.CommandLine);
    // Set before anything can return early, so a failed start, a stop or a signal leaves -1
    // behind.
    if (request.ExitCode != nullptr) {
        *request.ExitCode = -1;
    }
    CChildProcess child;
    child.SetWorkingFolder(request.WorkingFolder);
    child.SetStopCheck(request.StopCheck);
    if (!child.Run(commandLine)) {
        logger->LogAt("%s, Command:%s failed: %s", kLogFailure, __FILE__, __LINE__, request.Caller,
                      commandLine.c_str(), child.GetStartError().c_str());
        return ToolRunEnd::NotStarted;
    }
    logger->LogAt("%s, Command:%s", kLogDetail, __FILE__, __LINE__, request.Caller, commandLine.c_str());

    size_t lineCount = 0;
    std::string line;
    while (child.ReadOutputLines(line)) {
        ++lineCount;
        // Done before logging and onLine, so both see the same text. A line made of asterisks
        // alone arrives empty but still counts as output.
        if (request.RemoveAsterisks) {
            line.erase(std::remove(line.begin(), line.end(), '*'), line.end());
        }
        logger->LogAt("%s, Output:%s", kLogDetail, __FILE__, __LINE__, request.Caller, line.c_str());
        // Runs on the calling thread, so the next line is not read until it returns. onLine must
        // hold a function, as calling an empty one throws.
        onLine(line);
    }

    const pid_t pid = child.GetProcessId();
    if (request.ExitCode != nullptr && child.GetEndState() == CChildProcess::EndState::Exited) {
        *request.ExitCode = child.GetExitCode();
    }
    switch (child.GetEndState()) {
    case CChildProcess::EndState::Stopped:
        logger->LogAt("%s, the tool (process %d) was stopped: %s", kLogFailure, __FILE__, __LINE__,
                      request.Caller, static_cast<int>(pid), commandLine.c_str());
        return ToolRunEnd::Stopped;
    case CChildProcess::EndState::Signalled:
        logger->LogAt("%s, the tool (process %d) was killed by signal %d: %s", kLogFailure, __FILE__,
                      __LINE__, request.Caller, static_cast<int>(pid), child.GetSignal(),
                      commandLine.c_str());
        return ToolRunEnd::Crashed;
    case CChildProcess::EndState::Exited:
    case CChildProcess::EndState::None:
        break;
    }
    if (child.GetEndState() == CChildProcess::EndState::Exited && child.GetExitCode() != 0) {
        logger->LogAt("%s, the tool (process %d) ended with %d: %s", kLogFailure, __FILE__, __LINE__,
                      request.Caller, static_cast<int>(pid), child.GetExitCode(), commandLine.c_str());
        return ToolRunEnd::Refused;
    }
    if (lineCount == 0) {
        logger->LogAt("%s, the tool printed nothing: %s", kLogFailure, __FILE__, __LINE__, request.Caller,
                      commandLine.c_str());
        return ToolRunEnd::Silent;
    }
    return ToolRunEnd::Completed;
}

// On an overlong line match keeps its old content, so look at the result first. The match refers
// into line, which must outlive it.
bool SearchToolLine(const std::string& line, const std::regex& pattern, std::smatch* match) {
    if (line.size() > kMaxParsedLineLength) {
        return false;
    }
    if (match != nullptr) {
        return std::regex_search(line, *match, pattern);
    }
    return std::regex_search(line, pattern);
}

std::optional<int> ParseDecimalField(std::string_view field, bool allowSign) {
    const size_t start = field.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    field.remove_prefix(start);
    bool negative = false;
    if (allowSign && (field.front() == '+' || field.front() == '-')) {
        negative = field.front() == '-';
        field.remove_prefix(1);
    }
    // from_chars accepts a minus itself, so this check is what rejects "-5" without allowSign and
    // "--5" with it. A lone sign leaves the field empty and is rejected too.
    if (field.empty() || field.front() < '0' || field.front() > '9') {
        return std::nullopt;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc{} || end == field.data()) {
        return std::nullopt;
    }
    if (negative) {
        value = -value;
    }
    // The wider type lets the magnitude 2147483648 be parsed and negated into the smallest int,
    // while the same digits without a minus are refused here. Digits too long even for long long
    // already failed above.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// An empty word matches any text. Bytes outside A to Z are compared as they are, whatever the
// locale.
bool StartsWithNoCase(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        if (LowerAscii(text[i]) != LowerAscii(word[i])) {
            return false;
        }
    }
    return true;
}

std::string TrimmedField(std::string_view text) {
    const size_t start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) {
        return {};
    }
    // Cannot fail, since a non-blank was found above. For " ab " start is 1 and end is 2, so two
    // characters are kept.
    const size_t end = text.find_last_not_of(kBlanks);
    return std::string(text.substr(start, end - start + 1));
}
