#include "Settings/ProgramHelpers.h"

#include "Common/Log/GetAppLogger.h"
#include "Platform/InputFile.h"
#include "Platform/PathBasics.h"
#include "Settings/RunOutcome.h"
#include "Settings/sGlobalSetting.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <sys/stat.h>

void ReportLogFileError(sCommandParam& param, int error) {
    param.LogFileError = error != 0 ? error : EIO;
    char buffer[256];
    const char* reason = ::strerror_r(param.LogFileError, buffer, sizeof buffer);
    std::fprintf(stderr, "%sWriting the output file \"%s\" failed: %s%s", kConsoleError,
                 param.LogFilePath.c_str(), reason, kConsoleLineEnd);
    std::fflush(stderr);
}

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A line that claims an operation went well: "All Process Success!!!", "... success.",
// "... successfully". Lines of their own kind (errors, warnings, progress) never count.
bool ClaimsSuccess(std::string_view text) {
    if (StartsWith(text, kConsoleError) || StartsWith(text, kConsoleWarning) || StartsWith(text, kConsoleProgress)) {
        return false;
    }
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower.find("success") != std::string::npos && lower.find("unsuccess") == std::string::npos;
}

} // namespace

void ConsolePrint(std::string_view text) {
    sCommandParam& param = g_GlobalSetting.CommandParam;
    RunOutcome& outcome = RunOutcome::ConsoleRun();
    if (StartsWith(text, kConsoleError)) {
        std::string_view reason = text.substr(std::string_view(kConsoleError).size());
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
            reason.remove_suffix(1);
        }
        outcome.Fail(reason);
    } else if (param.Console == 1 && outcome.Failed() && ClaimsSuccess(text)) {
        // A run that printed an error never claims success after it: the line is only logged.
        GetAppLogger()->LogAt("ConsolePrint, kept back after an error: %s", 2, __FILE__, __LINE__,
                              std::string(text).c_str());
        return;
    } else if (param.Console == 1 && RunOutcome::IsFinalSuccessLine(text) &&
               !outcome.Succeeded()) {
        // The run's last word comes from its record: with an asked operation that never said what
        // it did, or a stop that came first, the line is only logged and the run ends on why.
        GetAppLogger()->LogAt("ConsolePrint, kept back (%s): %s", 2, __FILE__, __LINE__,
                              outcome.Shortfall().c_str(), std::string(text).c_str());
        return;
    } else if (param.Console == 1 && RunOutcome::IsFinalSuccessLine(text)) {
        // The run's last word: a stop that comes after it finds the run done, and the output
        // never says "stopped" after "All Process Success".
        outcome.Seal();
    }
    if (param.Console == 1) {
        const bool toFile = param.LogToFile == 1 && param.LogFile && param.LogFileError == 0;
        std::FILE* out = toFile ? param.LogFile.get() : stdout;
        errno = 0;
        const size_t written = std::fwrite(text.data(), 1, text.size(), out);
        const bool flushed = std::fflush(out) == 0;
        if (toFile && (written != text.size() || !flushed)) {
            // Said once; this line and the ones after it go to standard output instead of being lost.
            ReportLogFileError(param, errno);
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        }
    }
    GetAppLogger()->Log("%s\n", 3, std::string(text).c_str());
}

void ConsolePrintLine(const char* prefix, std::string_view message) {
    std::string line(prefix);
    line += ' ';
    line += message;
    line += ' ';
    line += kConsoleLineEnd;
    ConsolePrint(line);
}

bool QueryFileLength(std::string_view path, uint64_t& length) {
    // Measured on a handle that refuses anything but a regular file: a FIFO would block the
    // open, and a pipe or device has no length that the bytes read later would match.
    platform::InputFile file;
    // Only measured, never read: any length is told.
    if (!file.Open(platform::ToSlashPath(path), std::numeric_limits<uint64_t>::max())) {
        return false;
    }
    length = file.Size();
    return true;
}

void PrintLastError() {
    const int error = errno;
    char buffer[1024];
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    GetAppLogger()->LogAt("%s", 1, __FILE__, __LINE__, text);
}

WORD GetByteSum16(const void* bytes, int64_t count) {
    if (bytes == nullptr || count <= 0) {
        return 0;
    }
    const auto* data = static_cast<const BYTE*>(bytes);
    uint32_t sum = 0;
    for (int64_t i = 0; i < count; ++i) {
        sum += data[i];
    }
    return static_cast<WORD>(sum & 0xFFFF);
}

bool IsSingleBackslash(std::string_view text) {
    return text.size() == 1 && text[0] == '\\';
}
