// An outside console tool run as a hidden child process, its standard output and standard
// error in one pipe, its output handed back line by line. The tool runners read with
// ReadOutputLines, which also cuts at the backspace runs the tools redraw percentages with;
// the version checker reads with ReadLine, which cuts at line ends only.
#pragma once

#include "Platform/WinTypes.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CChildProcess {
public:
    // Cuts a stream of output into lines. The lines do not depend on how the stream arrived
    // in reads: a line end split across two reads is one line end.
    class LineSplitter {
    public:
        enum class Mode {
            // "\r\n"; a run of four backspaces; else a run of carriage returns and line feeds
            // (a lone one too). The earliest wins, "\r\n" before a run starting at the same place.
            Tool,
            // "\r\n" or "\n", whichever comes first.
            Plain,
        };

        explicit LineSplitter(Mode mode) : m_mode(mode) {}

        void Append(std::string_view data);
        // No more data: the text left is the last line.
        void MarkEnd();
        // The next complete line; false when more data is needed (or, after the end, nothing is left).
        bool Next(std::string& line);
        void Clear();

    private:
        bool NextTool(std::string& line);
        bool NextPlain(std::string& line);
        // The line from the kept start to `end`; the next line starts at `next`.
        void TakeLine(std::string& line, size_t end, size_t next);
        // After the end: what is left, as the last line.
        bool TakeRest(std::string& line);

        Mode m_mode;
        std::string m_text;
        size_t m_start = 0;   // where the next line starts; what is before it was handed out
        size_t m_scanned = 0; // no line end between m_start and here
        bool m_bInLineEndRun = false; // the last line ended in a run that may go on in the next read
        bool m_bEnded = false;
    };

    // How the child ended, known once its output has ended and it was waited for.
    enum class EndState {
        None,      // not started, still running, or the start failed
        Exited,    // ended by itself: GetExitCode
        Signalled, // killed by a signal it did not ask for (a crash): GetSignal
        Stopped,   // killed by us because a stop was asked for
    };

    CChildProcess() = default;
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // The folder the child starts in; empty is the caller's current folder. Set before starting.
    void SetWorkingFolder(std::string folder);
    const std::string& GetWorkingFolder() const { return m_strWorkingFolder; }
    // Asked between short waits while output or the child's end is awaited. When it answers
    // true the child and everything it started are killed and the read ends with 0.
    void SetStopCheck(std::function<bool()> stopRequested);

    // Creates the pipes and starts the command line; 1 when the child runs. On failure what
    // was made is left for Close.
    BOOL Run(std::string_view commandLine);
    // As Run, with the argument vector as it is (the program first): nothing of it is split,
    // quoted or looked up again, so a text from outside reaches the tool as one argument.
    BOOL RunArguments(std::vector<std::string> args);
    // 1 with the next line; 0 when the output has ended, a stop was heard, or nothing runs.
    BOOL ReadOutputLines(std::string& line);

    // As Run, but closes the pipes again when the start fails.
    BOOL CreatePipes(std::string_view commandLine);
    // Starts the command line on the pipes made before; 1 when the child runs.
    BOOL Start(std::string_view commandLine);
    // 1 with the next line cut at "\r\n" or "\n"; 0 as ReadOutputLines.
    BOOL ReadLine(std::string& line);

    // Kills a child that still runs, waits for it, closes the pipes, empties the kept text
    // and the working folder. Also done on destruction.
    void Close();

    // The child's process id while started (it is also its process group); 0 before.
    pid_t GetProcessId() const { return m_pid; }
    EndState GetEndState() const { return m_endState; }
    // The exit code when the child exited by itself; -1 otherwise.
    int GetExitCode() const { return m_nExitCode; }
    // The signal that ended the child when it was signalled or stopped; 0 otherwise.
    int GetSignal() const { return m_nSignal; }
    // Why the last start failed: what and with which command, program or folder.
    const std::string& GetStartError() const { return m_strStartError; }

private:
    enum class ReadResult { Data, End, Stopped };

    bool MakePipes();
    void ClosePipes();
    BOOL ReadNext(LineSplitter& output, size_t chunk, std::string& line);
    ReadResult ReadMore(LineSplitter& output, size_t chunk);
    BOOL StartArguments(std::vector<std::string> args, std::string_view shownCommand);
    bool StopRequested() const;
    // Waits for the child after its output ended; false when a stop came first (it is killed).
    bool WaitForChild();
    void KillChild();
    void Reaped(int status, bool stopped);
    // Whether the tool itself has ended (its process handle was readable, or the kernel says so).
    bool LeaderEnded(bool handleReadable) const;
    // Done with the child: no longer a group to kill, its handle closed.
    void Forget();

    int m_hChildStdInRead = -1;
    int m_hChildStdInWrite = -1; // ours; nothing is ever written to it
    int m_hChildStdOutRead = -1; // ours
    int m_hChildStdOutWrite = -1;
    bool m_bRunning = false;
    LineSplitter m_toolOutput{LineSplitter::Mode::Tool};
    LineSplitter m_plainOutput{LineSplitter::Mode::Plain};
    std::string m_strWorkingFolder;
    pid_t m_pid = 0;
    int m_hProcess = -1; // the child's process handle (pidfd); -1 when the kernel has none
    bool m_bReaped = true;
    bool m_bLeaderGone = false; // the tool ended; its output may be held open by what it left

    std::function<bool()> m_stopRequested;
    EndState m_endState = EndState::None;
    int m_nExitCode = -1;
    int m_nSignal = 0;
    std::string m_strStartError;
};
