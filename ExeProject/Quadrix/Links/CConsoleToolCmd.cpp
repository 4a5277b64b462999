/*
 * Works out the tool's paths once, runs the tool and turns the way a run ended into text. RunTool
 * fills a request and passes RunConsoleTool a callback, through which the lines reach HandleLine
 * and, for the reading kinds, the derived class's ParseLine. The run leaves its end and exit code
 * in members, and RunFailureText describes the last run from them.
 */
#include "Links/CConsoleToolCmd.h"

#include "Common/FileIO/FileHelpers.h"
#include "Common/FileIO/PathHelpers.h"
#include "Links/ConsoleToolRun.h"
#include "Settings/ProgramHelpers.h"

// The existence test reads m_strToolPath, which works because the header declares that member
// before m_bToolExist; members initialise in declaration order.
CConsoleToolCmd::CConsoleToolCmd(const std::string& moduleFolder, const char* toolFolder, const char* toolName,
                                 int consoleKind)
    : m_consoleKind(consoleKind),
      m_strToolPath(AppendPath(moduleFolder.c_str(), toolFolder, toolName, nullptr).str()),
      m_strWorkFolder(AppendPath(moduleFolder.c_str(), toolFolder, nullptr).str()),
      m_bToolExist(FileExists(m_strToolPath.c_str()) != 0) {}

bool CConsoleToolCmd::RunTool(const char* caller, std::string_view commandLine, bool removeAsterisks) {
    m_strCommandLine = std::string(commandLine);
    sToolRunRequest request;
    request.Caller = caller;
    request.CommandLine = commandLine;
    request.WorkingFolder = m_strWorkFolder;
    request.StopCheck = m_stopRequested;
    request.RemoveAsterisks = removeAsterisks;
    request.ExitCode = &m_nExitCode;
    m_lastEnd = RunConsoleTool(request, [this](const std::string& line) { HandleLine(line); });
    return !RunFailed(m_lastEnd);
}

std::string CConsoleToolCmd::RunFailureText() const {
    const std::string tool = "The tool " + m_strToolPath;
    // Before a first run m_lastEnd is NotStarted, so the text then says that the tool could not be
    // started.
    switch (m_lastEnd) {
    case ToolRunEnd::Completed:
        return {};
    case ToolRunEnd::NotStarted:
        return tool + " could not be started.";
    case ToolRunEnd::Refused:
        return tool + " ended with " + std::to_string(m_nExitCode) + ".";
    case ToolRunEnd::Silent:
        return tool + " ended without printing anything.";
    case ToolRunEnd::Crashed:
        return tool + " was killed by a signal.";
    case ToolRunEnd::Stopped:
        return tool + " was stopped before it ended.";
    }
    return tool + " failed.";
}

void CConsoleToolCmd::HandleLine(const std::string& line) {
    // Tested before the other conditions, so console runs keep their blank lines and need no
    // handler.
    if (m_nCommandKind == m_consoleKind) {
        ConsolePrint(line + "\r\n");
        return;
    }
    if (line.empty() || m_pHandler == nullptr) {
        return;
    }
    ParseLine(line);
}
