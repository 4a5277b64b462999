// What the runners of the outside console tools share: the tool beside the program and the folder
// it runs in, the command kind that says how its lines are read, the sink the lines report to, the
// stop check, and one run of the tool with its lines handed on. A run of the console kind prints
// every line as it comes; of the other kinds, a line is read only when it is not empty and a
// handler is set.
#pragma once

#include "Links/ConsoleToolRun.h"
#include "Links/I_ConsolePellockMsgHandler.h"

#include <functional>
#include <string>
#include <string_view>

class CConsoleToolCmd {
public:
    CConsoleToolCmd(const CConsoleToolCmd&) = delete;
    CConsoleToolCmd& operator=(const CConsoleToolCmd&) = delete;

    void SetCommandKind(int kind) { m_nCommandKind = kind; }
    int GetCommandKind() const { return m_nCommandKind; }
    // The exit code of the last run when the tool ended by itself; -1 otherwise.
    int GetExitCode() const { return m_nExitCode; }
    // How the last run ended.
    ToolRunEnd GetRunEnd() const { return m_lastEnd; }
    // Why the last run failed, naming the tool ("The tool <path> ended with 1."); empty when it
    // completed.
    std::string RunFailureText() const;
    // Lines of the kinds that read them are read only while a handler is set.
    void SetHandler(I_ConsolePellockMsgHandler* handler) { m_pHandler = handler; }
    // Asked while the tool runs; true kills the tool and ends the run.
    void SetStopCheck(std::function<bool()> stopRequested) { m_stopRequested = std::move(stopRequested); }

    const std::string& GetToolPath() const { return m_strToolPath; }
    const std::string& GetWorkFolder() const { return m_strWorkFolder; }
    const std::string& GetCommandLine() const { return m_strCommandLine; }

    // One line of the tool's output, as a run hands it on.
    void HandleLine(const std::string& line);

protected:
    // The tool <moduleFolder>/<toolFolder>/<toolName>, run in <moduleFolder>/<toolFolder>;
    // `consoleKind` is the command kind whose lines are printed.
    CConsoleToolCmd(const std::string& moduleFolder, const char* toolFolder, const char* toolName,
                    int consoleKind);
    virtual ~CConsoleToolCmd() = default;

    // Whether the tool was there when this object was made.
    bool ToolFound() const { return m_bToolExist; }
    // Keeps the command line and runs the tool with it. True only when the tool ran to its end
    // and printed something; what a failed run printed proves nothing, and the caller clears it.
    // `removeAsterisks`: the tool decorates its lines with "*".
    bool RunTool(const char* caller, std::string_view commandLine, bool removeAsterisks = false);
    // A line of a run of a kind other than the console one: not empty, with a handler set.
    virtual void ParseLine(const std::string& line) = 0;

    I_ConsolePellockMsgHandler* m_pHandler = nullptr;
    int m_nCommandKind = 0;

private:
    const int m_consoleKind;
    int m_nExitCode = -1;
    ToolRunEnd m_lastEnd = ToolRunEnd::NotStarted;
    std::string m_strCommandLine; // the last one run
    std::string m_strToolPath;
    std::string m_strWorkFolder;
    bool m_bToolExist = false;
    std::function<bool()> m_stopRequested;
};
