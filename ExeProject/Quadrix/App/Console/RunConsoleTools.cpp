/*
 * Runs other programs for the console and turns their outcome into 1 for success or 0 for failure.
 * A test script starts this program again once per line and hands its nesting depth and the chain
 * of running scripts down through environment variables. The tool command and the OTP factory file
 * both build a quoted command line for an outside tool and run it through that tool's class; the
 * factory file then joins the tool's output with the object's header. Input comes from the global
 * settings, and errors are printed where they are found.
 */
#include "App/Console/RunConsoleTools.h"

#include "Common/FileIO/FileHelpers.h"
#include "Common/Strings/StringFormat.h"
#include "Links/CChildProcess.h"
#include "Links/CPellockCmd.h"
#include "Links/CTraskelCmd.h"
#include "Links/CommandLineArgs.h"
#include "Links/ConsoleToolRun.h"
#include "Links/WholeFileHelpers.h"
#include "Platform/SafeFileWriter.h"
#include "Platform/UniqueTempFolder.h"
#include "Platform/WholeFile.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"
#include "Settings/sInterruptRecord.h"
#include "Writers/ChipRecords.h"
#include "Writers/sObjChipInfo.h"
#include "Platform/StopSource.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// An unset variable means a top-level run, depth 0. "3" gives 3, while "", "3x", "-1" and "9" all
// give the maximum of 8, at which RunTestScript refuses to run.
int ScriptDepth() {
    const char* text = std::getenv(kTestScriptDepthVariable);
    if (text == nullptr) {
        return 0;
    }
    char* end = nullptr;
    const long depth = std::strtol(text, &end, 10);
    // A value we did not write counts as the deepest, so a loop cannot hide behind it.
    if (end == text || *end != '\0' || depth < 0 || depth > kMaxTestScriptDepth) {
        return kMaxTestScriptDepth;
    }
    return static_cast<int>(depth);
}

// Compares whole lines of the chain, so a path that is merely the beginning of another one does
// not match. An empty chain contains nothing.
bool InChain(std::string_view chain, std::string_view script) {
    while (!chain.empty()) {
        const size_t end = chain.find('\n');
        if (chain.substr(0, end) == script) {
            return true;
        }
        // Without a further newline this was the last entry, and the emptied view ends the loop.
        chain = end == std::string_view::npos ? std::string_view() : chain.substr(end + 1);
    }
    return false;
}

bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The text in quotes when the tool's command line then gives it back as that one argument.
std::optional<std::string> Quoted(const std::string& argument) {
    // An argument ending in one backslash gets a second one before the closing quote, so that the
    // pair reads as one literal backslash and the quote still closes the text.
    std::string quoted = "\"" + argument;
    // Backslashes before the closing quote would escape it.
    for (size_t i = argument.size(); i > 0 && argument[i - 1] == '\\'; --i) {
        quoted += '\\';
    }
    quoted += '"';
    // An argument with a quote inside is refused rather than escaped. The rest must survive the
    // round trip through the command line parser unchanged.
    if (argument.find('"') != std::string::npos || !IsSingleArgument(quoted, argument)) {
        return std::nullopt;
    }
    return quoted;
}

} // namespace

// All refusals (unreadable, too deep, unresolvable, already running, no commands) come before the
// environment is changed and before the first line is run. After that the lines run one after
// another, each waiting for the one before.
int RunTestScript() {
    const sGlobalSetting& setting = g_GlobalSetting;
    const std::string& path = setting.CommandParam.InputFile;
    // Bounded and measured before it is read: a script is a few lines a person wrote.
    std::string script;
    std::string readError;
    if (const platform::ReadStatus read = platform::ReadWholeFile(path, script, &readError);
        read != platform::ReadStatus::Ok) {
        if (read == platform::ReadStatus::Missing) {
            readError = path + ": " + std::strerror(ENOENT);
        }
        ConsolePrint(FormatString("%s %s %s", kConsoleError, readError.c_str(), kConsoleLineEnd));
        return 0;
    }
    const int depth = ScriptDepth();
    // Depths 0 to 7 may run a script and pass on 1 to 8, so a run that inherits 8 stops here.
    if (depth >= kMaxTestScriptDepth) {
        ConsolePrintLine(kConsoleError,
                         FormatString("Test scripts run test scripts more than %d deep; %s is not run.",
                                      kMaxTestScriptDepth, path.c_str()));
        return 0;
    }
    // The chain is compared as text, so the path is first made absolute and freed of links and dot
    // segments. Otherwise the same script reached by another spelling would not be recognised.
    std::error_code resolveError;
    const std::string resolved = std::filesystem::canonical(path, resolveError).string();
    if (resolveError) {
        ConsolePrintLine(kConsoleError, FormatString("The test script %s cannot be resolved: %s",
                                                     path.c_str(), resolveError.message().c_str()));
        return 0;
    }
    const char* chainText = std::getenv(kTestScriptChainVariable);
    const std::string chain = chainText != nullptr ? chainText : "";
    if (InChain(chain, resolved)) {
        ConsolePrintLine(
            kConsoleError,
            FormatString("The test script %s is already running in this chain of scripts; it is not "
                         "run again.",
                         resolved.c_str()));
        return 0;
    }
    std::vector<std::string> lines;
    std::istringstream text(script);
    for (std::string line; std::getline(text, line);) {
        // A script with CRLF line ends leaves the carriage return on the line, where it would
        // become part of the last argument.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // A blank line would run the program without options, which opens its window.
        if (!IsBlank(line)) {
            lines.push_back(std::move(line));
        }
    }
    // A script with no command would pass for one whose commands all ran.
    if (lines.empty()) {
        ConsolePrintLine(kConsoleError,
                         FormatString("The test script %s holds no command line: nothing is run.", path.c_str()));
        return 0;
    }
    // The runs inherit the depth; this process runs no other scripts after.
    ::setenv(kTestScriptDepthVariable, std::to_string(depth + 1).c_str(), 1);
    ::setenv(kTestScriptChainVariable, (chain.empty() ? resolved : chain + "\n" + resolved).c_str(), 1);

    // Starts as success and can only drop to 0, so a later good run does not hide an earlier
    // failed one.
    int result = 1;
    for (const std::string& line : lines) {
        if (platform::StopSource::Process().Requested()) {
            // A stop request ends the script between two of its runs.
            return 0;
        }
        // The program's own path takes the first place, so a script line holds just the options
        // and not the program name.
        std::vector<std::string> arguments = {setting.ExePath};
        for (std::string& argument : SplitCommandArguments(line)) {
            arguments.push_back(std::move(argument));
        }
        CChildProcess child;
        // A line that cannot be started ends the script at once, unlike a run that starts and then
        // fails.
        if (!child.RunArguments(std::move(arguments))) {
            ConsolePrintLine(kConsoleError, FormatString("The test script line \"%s\" could not be run: %s",
                                                         line.c_str(), child.GetStartError().c_str()));
            return 0;
        }
        // The output is read until there is no more before the end state is asked for. Empty lines
        // are not printed.
        for (std::string output; child.ReadLine(output);) {
            if (!output.empty()) {
                ConsolePrint(output + kConsoleLineEnd);
            }
        }
        // A run that did not exit by itself counts as failed whatever its exit code says. The
        // remaining lines are still run.
        if (child.GetEndState() != CChildProcess::EndState::Exited || child.GetExitCode() != 0) {
            result = 0;
        }
    }
    return result;
}

// Checks and quotes each argument first, so a bad one is reported before any tool is looked for or
// started.
int RunToolCommand() {
    const sCommandParam& param = g_GlobalSetting.CommandParam;
    std::string commandLine;
    for (const std::string& argument : param.PassThroughArgs) {
        static constexpr std::string_view kObjectOption = "/OBJBINFILE:";
        // The prefix matches in any letter case: "/ObjBinFile:a.bin" has "a.bin" checked for
        // existence here. The argument itself is still passed on unchanged.
        if (StartsWithNoCase(argument, kObjectOption)) {
            const std::string file = argument.substr(kObjectOption.size());
            if (FileExists(file.c_str()) == 0) {
                ConsolePrint(FormatString("%s File is not exist on %s. %s", kConsoleError, file.c_str(),
                                          kConsoleLineEnd));
                return 0;
            }
        }
        const std::optional<std::string> quoted = Quoted(argument);
        if (!quoted) {
            ConsolePrint(FormatString("%s Can't process this command: %s. %s", kConsoleError, argument.c_str(),
                                      kConsoleLineEnd));
            return 0;
        }
        // Each argument brings its own leading space, so the quoted program can be put directly in
        // front of the result.
        commandLine += ' ';
        commandLine += *quoted;
    }

    // Generic because the two tools are separate classes; both go through the same checks and
    // share the command line built above.
    auto run = [&](auto& tool, int kind) {
        if (!tool.IsToolExist()) {
            ConsolePrintLine(kConsoleError,
                             FormatString("The tool is not found on %s.", tool.GetToolPath().c_str()));
            return 0;
        }
        const std::optional<std::string> program = Quoted(tool.GetToolPath());
        if (!program) {
            ConsolePrintLine(kConsoleError, FormatString("The tool's path %s cannot be passed on.",
                                                         tool.GetToolPath().c_str()));
            return 0;
        }
        tool.SetCommandKind(kind);
        tool.Execute(*program + commandLine);
        // Comes before the exit code check, so that a run that was stopped, crashed or never began
        // is reported with its cause and not with a number.
        if (tool.GetRunEnd() == ToolRunEnd::Stopped || tool.GetRunEnd() == ToolRunEnd::NotStarted ||
            tool.GetRunEnd() == ToolRunEnd::Crashed) {
            // Stopped, never started or killed: the tool's process group is gone either way.
            ConsolePrintLine(kConsoleError, tool.RunFailureText());
            return 0;
        }
        if (tool.GetExitCode() != 0) {
            ConsolePrintLine(kConsoleError, FormatString("The tool %s ended with %d.",
                                                         tool.GetToolPath().c_str(), tool.GetExitCode()));
            return 0;
        }
        return 1;
    };
    // When both tool options are given, this one wins. The other tool is the fallback, and its
    // option is not tested here.
    if (param.TraskelCmd != 0) {
        CTraskelCmd tool;
        return run(tool, CTraskelCmd::kConsole);
    }
    CPellockCmd tool;
    return run(tool, CPellockCmd::kConsole);
}

namespace {

// The one series that MakeOtpFactoryFile accepts.
constexpr int32_t kOtpSeries = 0x900006;

// Lets the tool write its data into a temporary folder, then builds the result in memory. The
// output is written as the last step, so a failure before it leaves an existing output file as it
// was.
int MakeOtpFactoryFile(const std::string& object, const std::string& output) {
    sObjChipInfo info;
    if (GetChipInfoFromObjFile(object, info) == 0) {
        ConsolePrint(FormatString("%s The object file format is invalid:%s %s", kConsoleError, object.c_str(),
                                  kConsoleLineEnd));
        return 0;
    }
    if (info.SeriesEnum != kOtpSeries) {
        ConsolePrint(FormatString("%s The object file is not KVD OTP series. %s", kConsoleError, kConsoleLineEnd));
        return 0;
    }
    std::string error;
    // Must stay alive until OTPData.bin has been read, because the folder goes away with this
    // object.
    const std::optional<platform::UniqueTempFolder> folder = platform::UniqueTempFolder::Create({}, "otpdata", &error);
    if (!folder) {
        ConsolePrint(FormatString("%s Create the file fail: %s %s", kConsoleError, error.c_str(), kConsoleLineEnd));
        return 0;
    }
    CPellockCmd tool;
    const std::optional<std::string> program = Quoted(tool.GetToolPath());
    const std::optional<std::string> objectArgument = Quoted("/ObjBinFile:" + object);
    const std::optional<std::string> outputArgument = Quoted("/OutputPath:" + folder->Path());
    // If one of the three parts cannot be quoted the command stays empty, and the check below
    // reports it in the same way as a missing tool.
    const std::string commandLine =
        program && objectArgument && outputArgument
            ? *program + " /SPIOption:gp " + *objectArgument + " " + *outputArgument + " /SPI"
            : std::string();
    if (commandLine.empty() || !tool.IsToolExist()) {
        ConsolePrint(FormatString("%s Run command fail: %s %s", kConsoleError, tool.GetToolPath().c_str(),
                                  kConsoleLineEnd));
        return 0;
    }
    tool.SetCommandKind(CPellockCmd::kConsole);
    tool.Execute(commandLine);
    if (tool.GetExitCode() != 0) {
        ConsolePrint(FormatString("%s Run command fail: %s %s", kConsoleError, commandLine.c_str(), kConsoleLineEnd));
        return 0;
    }
    const std::string dataPath = folder->Path() + "/OTPData.bin";
    // An exit code of 0 does not prove that the data was written, so the file is looked for
    // separately.
    if (FileExists(dataPath.c_str()) == 0) {
        ConsolePrint(FormatString("%s Can't find file path: %s %s", kConsoleError, dataPath.c_str(), kConsoleLineEnd));
        return 0;
    }
    std::vector<BYTE> data;
    std::vector<BYTE> objectBytes;
    std::string text;
    // The second file is read only if the first succeeded, so `text` holds the reason of the read
    // that failed.
    if (!ReadFileToBuffer(dataPath, data, text) || !ReadFileToBuffer(object, objectBytes, text)) {
        ConsolePrint(FormatString("%s Open the file fail: %s %s", kConsoleError, text.c_str(), kConsoleLineEnd));
        return 0;
    }
    // The header length comes from the parsed object information, and that many bytes are copied
    // below. Without this check a shorter file would be read past its end.
    if (objectBytes.size() < info.ObjHeaderLength) {
        ConsolePrint(FormatString("%s file size(%d) is smaller than header size(%d) %s", kConsoleError,
                                  static_cast<int>(objectBytes.size()), static_cast<int>(info.ObjHeaderLength),
                                  kConsoleLineEnd));
        return 0;
    }
    // Only the header is taken from the object; whatever follows it there is left out. A 256-byte
    // header and 1024 bytes of OTP data give a file of 1280 bytes.
    std::string content(reinterpret_cast<const char*>(objectBytes.data()), info.ObjHeaderLength);
    content.append(reinterpret_cast<const char*>(data.data()), data.size());
    if (!platform::SafeFileWriter::WriteFile(output, content, &error)) {
        ConsolePrint(FormatString("%s Create the file fail: %s %s", kConsoleError, error.c_str(), kConsoleLineEnd));
        return 0;
    }
    return 1;
}

} // namespace

// The closing line is printed after success and failure alike, so the result is told by the return
// value and by any error line before it.
int CreateOtpFactoryFiles() {
    const sCommandParam& param = g_GlobalSetting.CommandParam;
    int result = 0;
    if (param.OutputPath.empty()) {
        ConsolePrint(FormatString("%s Please set the output path. %s", kConsoleError, kConsoleLineEnd));
    } else {
        result = MakeOtpFactoryFile(param.InputFile, param.OutputPath);
    }
    ConsolePrint(FormatString("%s Create KVD OTP factory files. %s", kConsoleTerminated, kConsoleLineEnd));
    return result;
}
