#include "Links/CChildProcess.h"

#include "Links/CommandLineArgs.h"
#include "Platform/StopSource.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// How long one wait for output lasts before the stop check is asked again.
constexpr int kReadSliceMs = 50;
// The same while the child is awaited after its output ended.
constexpr std::chrono::milliseconds kExitSlice{5};
// How long a tool that is told to end (SIGTERM to its process group) may take before it and
// everything it started are killed: enough to put its device back, short enough that a run (or a
// test script's run, whose own tools are told at the same time) ends within a second.
constexpr std::chrono::milliseconds kTerminateGrace{300};

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kBackspaceRun = "\b\b\b\b";
constexpr std::string_view kLineEnds = "\r\n";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The argument vector of a command line. An unquoted program name with blanks in it is looked
// up as process creation does it: the shortest stretch up to a blank that names a program wins,
// and the arguments are what follows it.
std::vector<std::string> ResolveCommand(std::string_view commandLine) {
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty()) {
        return args;
    }
    size_t start = 0;
    while (IsBlank(commandLine[start])) {
        ++start;
    }
    if (commandLine[start] == '"' || IsExecutableFile(args[0])) {
        return args;
    }
    for (size_t blank = commandLine.find_first_of(" \t", start); blank != std::string_view::npos;) {
        const size_t next = commandLine.find_first_of(" \t", blank + 1);
        const size_t end = next == std::string_view::npos ? commandLine.size() : next;
        const std::string candidate(commandLine.substr(start, end - start));
        if (candidate.find('"') != std::string::npos) {
            break;
        }
        if (!IsBlank(candidate.back()) && IsExecutableFile(candidate)) {
            std::vector<std::string> resolved{candidate};
            for (auto& arg : SplitCommandArguments(commandLine.substr(end))) {
                resolved.push_back(std::move(arg));
            }
            return resolved;
        }
        blank = next;
    }
    return args;
}

// A pipe end moved above the standard descriptors, so the child's dup2 onto 0, 1 and 2
// never overwrites another of its ends.
bool MoveAboveStandardFds(int& fd) {
    if (fd > STDERR_FILENO) {
        return true;
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    fd = moved;
    return moved >= 0;
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// What the child does between fork and exec: system calls only, no allocation (the parent has
// other threads, whose locks the child inherits held).
struct sChildStart {
    int input = -1;
    int output = -1;
    int report = -1; // write end: an errno when the start fails
    const char* folder = nullptr;
    std::vector<std::string>* candidates = nullptr; // the program, or its places on the PATH
    char** argv = nullptr;
    char** envp = nullptr;
    pid_t parent = 0;
};

[[noreturn]] void FailChild(int report, int error) {
    [[maybe_unused]] const ssize_t written = write(report, &error, sizeof error);
    _exit(127);
}

[[noreturn]] void RunChild(const sChildStart& start) {
    // Default signal handling, whatever ours are; the mask comes last, once nothing of ours runs.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            sigaction(signal, &standard, nullptr);
        }
    }
    // Its own process group, so a stop reaches whatever the tool started too; and it dies with
    // the thread that started it, even when we are killed without a word.
    setpgid(0, 0);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != start.parent) {
        FailChild(start.report, ESRCH);
    }
    if (dup2(start.input, STDIN_FILENO) < 0 || dup2(start.output, STDOUT_FILENO) < 0 ||
        dup2(start.output, STDERR_FILENO) < 0) {
        FailChild(start.report, errno);
    }
    // Nothing else of ours reaches the tool, not even a descriptor someone forgot to mark; the
    // report pipe closes itself at the exec.
    if (start.report > STDERR_FILENO + 1) {
        close_range(STDERR_FILENO + 1, static_cast<unsigned>(start.report) - 1, 0);
    }
    close_range(static_cast<unsigned>(start.report) + 1, ~0U, 0);
    if (start.folder != nullptr && chdir(start.folder) != 0) {
        FailChild(start.report, errno);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // As the PATH search of exec does: a place that refuses is remembered, one that lacks the
    // program is passed over.
    int error = ENOENT;
    for (std::string& candidate : *start.candidates) {
        execve(candidate.c_str(), start.argv, start.envp);
        if (errno == EACCES) {
            error = EACCES;
        } else if (errno != ENOENT && errno != ENOTDIR) {
            error = errno;
            break;
        }
    }
    FailChild(start.report, error);
}

// Where a program name without "/" is looked for, in the order of the PATH.
std::vector<std::string> PathCandidates(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string_view folder = folders.substr(start, end - start);
        candidates.push_back((folder.empty() ? std::string(".") : std::string(folder)) + "/" + name);
        start = end + 1;
    }
    return candidates;
}

int OpenProcessHandle(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

// ---- LineSplitter --------------------------------------------------------------------------

void CChildProcess::LineSplitter::Append(std::string_view data) {
    // What was handed out is dropped once it is most of the text: each byte is moved a bounded
    // number of times, so a stream costs its length whatever its line ends.
    if (m_start > 0 && m_start >= m_text.size() / 2) {
        m_text.erase(0, m_start);
        m_scanned -= m_start;
        m_start = 0;
    }
    m_text.append(data);
}

void CChildProcess::LineSplitter::MarkEnd() {
    m_bEnded = true;
}

void CChildProcess::LineSplitter::Clear() {
    m_text.clear();
    m_start = 0;
    m_scanned = 0;
    m_bInLineEndRun = false;
    m_bEnded = false;
}

bool CChildProcess::LineSplitter::Next(std::string& line) {
    return m_mode == Mode::Tool ? NextTool(line) : NextPlain(line);
}

bool CChildProcess::LineSplitter::TakeRest(std::string& line) {
    if (!m_bEnded || m_start >= m_text.size()) {
        return false;
    }
    line.assign(m_text, m_start);
    Clear();
    m_bEnded = true;
    return true;
}

void CChildProcess::LineSplitter::TakeLine(std::string& line, size_t end, size_t next) {
    line.assign(m_text, m_start, end - m_start);
    m_start = next;
    m_scanned = next;
}

bool CChildProcess::LineSplitter::NextTool(std::string& line) {
    if (m_bInLineEndRun) {
        // The run that ended the last line goes on into this read.
        const size_t rest = m_text.find_first_not_of(kLineEnds, m_start);
        if (rest == std::string::npos) {
            m_start = m_scanned = m_text.size();
            return false;
        }
        m_start = m_scanned = rest;
        m_bInLineEndRun = false;
    }
    // The earliest of "\r\n", a run of four backspaces and a lone return or feed; "\r\n" before
    // a run starting at the same place. Text already looked at holds none of them.
    for (size_t at = std::max(m_start, m_scanned); at < m_text.size(); ++at) {
        const char c = m_text[at];
        if (c == '\b') {
            const size_t run = m_text.compare(at, kBackspaceRun.size(), kBackspaceRun) == 0 ? kBackspaceRun.size() : 0;
            if (run != 0) {
                TakeLine(line, at, at + run);
                return true;
            }
            if (m_text.size() - at < kBackspaceRun.size() && !m_bEnded &&
                m_text.find_first_not_of('\b', at) == std::string::npos) {
                // A run that the next read may complete.
                m_scanned = at;
                return false;
            }
            continue;
        }
        if (c != '\r' && c != '\n') {
            continue;
        }
        if (c == '\r' && at + 1 < m_text.size() && m_text[at + 1] == '\n') {
            TakeLine(line, at, at + kCrLf.size());
            return true;
        }
        // A return that ends the text may be the first half of "\r\n": wait for what follows.
        if (c == '\r' && at + 1 == m_text.size() && !m_bEnded) {
            m_scanned = at;
            return false;
        }
        // A lone return or feed, and whatever returns and feeds follow it.
        const size_t rest = m_text.find_first_not_of(kLineEnds, at);
        if (rest == std::string::npos) {
            TakeLine(line, at, m_text.size());
            m_bInLineEndRun = !m_bEnded;
        } else {
            TakeLine(line, at, rest);
        }
        return true;
    }
    m_scanned = m_text.size();
    return TakeRest(line);
}

bool CChildProcess::LineSplitter::NextPlain(std::string& line) {
    const size_t feed = m_text.find('\n', std::max(m_start, m_scanned));
    if (feed == std::string::npos) {
        m_scanned = m_text.size();
        return TakeRest(line);
    }
    const size_t end = (feed > m_start && m_text[feed - 1] == '\r') ? feed - 1 : feed;
    TakeLine(line, end, feed + 1);
    return true;
}

// ---- CChildProcess -------------------------------------------------------------------------

CChildProcess::~CChildProcess() {
    Close();
}

void CChildProcess::SetWorkingFolder(std::string folder) {
    m_strWorkingFolder = std::move(folder);
}

void CChildProcess::SetStopCheck(std::function<bool()> stopRequested) {
    m_stopRequested = std::move(stopRequested);
}

BOOL CChildProcess::Run(std::string_view commandLine) {
    if (!MakePipes()) {
        return 0;
    }
    return Start(commandLine);
}

BOOL CChildProcess::RunArguments(std::vector<std::string> args) {
    if (!MakePipes()) {
        return 0;
    }
    std::string shown;
    for (const auto& arg : args) {
        shown += (shown.empty() ? "" : " ") + arg;
    }
    return StartArguments(std::move(args), shown);
}

BOOL CChildProcess::CreatePipes(std::string_view commandLine) {
    if (!MakePipes() || !Start(commandLine)) {
        ClosePipes();
        return 0;
    }
    return 1;
}

bool CChildProcess::MakePipes() {
    m_bRunning = false;
    m_strStartError.clear();
    ClosePipes();
    int output[2] = {-1, -1};
    int input[2] = {-1, -1};
    if (pipe2(output, O_CLOEXEC) != 0) {
        m_strStartError = "cannot create the output pipe: " + std::generic_category().message(errno);
        return false;
    }
    m_hChildStdOutRead = output[0];
    m_hChildStdOutWrite = output[1];
    // Ours only: once the tool has ended, what is left is read without waiting.
    fcntl(m_hChildStdOutRead, F_SETFL, fcntl(m_hChildStdOutRead, F_GETFL) | O_NONBLOCK);
    if (pipe2(input, O_CLOEXEC) != 0) {
        m_strStartError = "cannot create the input pipe: " + std::generic_category().message(errno);
        return false;
    }
    m_hChildStdInRead = input[0];
    m_hChildStdInWrite = input[1];
    for (int* fd : {&m_hChildStdOutRead, &m_hChildStdOutWrite, &m_hChildStdInRead, &m_hChildStdInWrite}) {
        if (!MoveAboveStandardFds(*fd)) {
            m_strStartError = "cannot move a pipe end: " + std::generic_category().message(errno);
            return false;
        }
    }
    return true;
}

void CChildProcess::ClosePipes() {
    CloseFd(m_hChildStdInRead);
    CloseFd(m_hChildStdInWrite);
    CloseFd(m_hChildStdOutRead);
    CloseFd(m_hChildStdOutWrite);
}

BOOL CChildProcess::Start(std::string_view commandLine) {
    return StartArguments(ResolveCommand(commandLine), commandLine);
}

BOOL CChildProcess::StartArguments(std::vector<std::string> args, std::string_view shownCommand) {
    m_bRunning = false;
    m_strStartError.clear();
    KillChild(); // one left from an earlier start
    m_pid = 0;
    m_endState = EndState::None;
    m_nExitCode = -1;
    m_nSignal = 0;
    m_toolOutput.Clear();
    m_plainOutput.Clear();

    if (m_hChildStdOutWrite < 0 || m_hChildStdInRead < 0 || m_hChildStdOutRead < 0) {
        m_strStartError = "cannot start \"" + std::string(shownCommand) + "\": no pipes were made for it";
        return 0;
    }
    if (args.empty() || args[0].empty()) {
        m_strStartError = "cannot start \"" + std::string(shownCommand) + "\": no program named";
        return 0;
    }
    // A bare name is looked up in PATH; a relative path is taken from our folder, not the child's.
    const bool searchPath = args[0].find('/') == std::string::npos;
    const std::string program = searchPath ? args[0] : std::filesystem::absolute(args[0]).string();
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> candidates = searchPath ? PathCandidates(program) : std::vector<std::string>{program};
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0 || !MoveAboveStandardFds(report[0]) || !MoveAboveStandardFds(report[1])) {
        CloseFd(report[0]);
        CloseFd(report[1]);
        m_strStartError = "cannot start \"" + program + "\": the start could not be prepared: " +
                          std::generic_category().message(errno);
        return 0;
    }
    sChildStart start;
    start.input = m_hChildStdInRead;
    start.output = m_hChildStdOutWrite;
    start.report = report[1];
    start.folder = m_strWorkingFolder.empty() ? nullptr : m_strWorkingFolder.c_str();
    start.candidates = &candidates;
    start.argv = argv.data();
    start.envp = environ;
    start.parent = getpid();
    // Our handlers must not run in the child before it has put the standard ones back.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = fork();
    if (pid == 0) {
        RunChild(start);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(report[1]);
    int childError = 0;
    ssize_t got = 0;
    if (pid > 0) {
        while ((got = read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
        }
    }
    close(report[0]);
    const int rc = pid < 0 ? forkError : got == static_cast<ssize_t>(sizeof childError) ? childError : 0;
    if (pid > 0 && rc != 0) {
        int ignored = 0;
        while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }
    if (rc != 0) {
        m_strStartError = "cannot start \"" + program + "\"";
        if (!m_strWorkingFolder.empty()) {
            m_strStartError += " in \"" + m_strWorkingFolder + "\"";
        }
        m_strStartError += ": " + std::generic_category().message(rc);
        return 0;
    }
    m_pid = pid;
    m_bReaped = false;
    m_bLeaderGone = false;
    m_hProcess = OpenProcessHandle(pid);
    platform::StopSource::Process().AddChildGroup(pid);
    // Only the child holds the write end now, so the output ends when it exits.
    CloseFd(m_hChildStdInRead);
    CloseFd(m_hChildStdOutWrite);
    m_bRunning = true;
    return 1;
}

BOOL CChildProcess::ReadOutputLines(std::string& line) {
    return ReadNext(m_toolOutput, 256, line);
}

BOOL CChildProcess::ReadLine(std::string& line) {
    return ReadNext(m_plainOutput, 1024, line);
}

BOOL CChildProcess::ReadNext(LineSplitter& output, size_t chunk, std::string& line) {
    for (;;) {
        if (output.Next(line)) {
            return 1;
        }
        if (!m_bRunning) {
            return 0;
        }
        switch (ReadMore(output, chunk)) {
        case ReadResult::Data:
            break;
        case ReadResult::End:
            m_bRunning = false;
            if (!WaitForChild()) {
                output.Clear();
                return 0;
            }
            output.MarkEnd();
            break;
        case ReadResult::Stopped:
            m_bRunning = false;
            KillChild();
            output.Clear();
            return 0;
        }
    }
}

CChildProcess::ReadResult CChildProcess::ReadMore(LineSplitter& output, size_t chunk) {
    char buffer[1024];
    chunk = std::min(chunk, sizeof buffer);
    for (;;) {
        if (StopRequested()) {
            return ReadResult::Stopped;
        }
        // The process's stop wakes the wait at once; the page's own check is asked every slice.
        // The tool's end wakes it too: a process it left behind may hold the output open.
        pollfd wait[3] = {{m_hChildStdOutRead, POLLIN, 0},
                          {platform::StopSource::Process().WakeDescriptor(), POLLIN, 0},
                          {m_hProcess, POLLIN, 0}};
        const int ready = m_bLeaderGone ? 0 : poll(wait, 3, kReadSliceMs);
        if (ready < 0 && errno != EINTR) {
            return ReadResult::End;
        }
        if (m_bLeaderGone || (ready > 0 && wait[0].revents != 0)) {
            const ssize_t got = read(m_hChildStdOutRead, buffer, chunk);
            if (got > 0) {
                output.Append(std::string_view(buffer, static_cast<size_t>(got)));
                return ReadResult::Data;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && errno == EAGAIN) {
                if (m_bLeaderGone) {
                    // The tool has ended and what it wrote is read: whatever it left behind with
                    // the output open is not waited for.
                    return ReadResult::End;
                }
                continue;
            }
            return ReadResult::End;
        }
        m_bLeaderGone = LeaderEnded(ready > 0 && wait[2].revents != 0);
    }
}

bool CChildProcess::LeaderEnded(bool handleReadable) const {
    if (m_hProcess >= 0) {
        return handleReadable;
    }
    siginfo_t info {};
    return waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid;
}

bool CChildProcess::StopRequested() const {
    return platform::StopSource::Process().Requested() || (m_stopRequested && m_stopRequested());
}

bool CChildProcess::WaitForChild() {
    while (!m_bReaped) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            Reaped(status, false);
            return true;
        }
        if (done < 0 && errno != EINTR) {
            Forget(); // waited for elsewhere; how it ended is unknown
            return true;
        }
        // A tool that closed its output may still run for long: the stop ends it.
        if (StopRequested()) {
            KillChild();
            return false;
        }
        pollfd wait[2] = {{m_hProcess, POLLIN, 0}, {platform::StopSource::Process().WakeDescriptor(), POLLIN, 0}};
        poll(wait, 2, m_hProcess >= 0 && wait[1].fd >= 0 ? kReadSliceMs : static_cast<int>(kExitSlice.count()));
    }
    return true;
}

void CChildProcess::KillChild() {
    if (m_bReaped) {
        return;
    }
    // Asked first, so a tool can put its own device back; then the whole group is killed, so
    // nothing it started is left running.
    kill(-m_pid, SIGTERM);
    kill(m_pid, SIGTERM);
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + kTerminateGrace;
    while (std::chrono::steady_clock::now() < giveUp) {
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            kill(-m_pid, SIGKILL); // whatever the tool started and left behind
            Reaped(status, true);
            return;
        }
        if (done < 0 && errno != EINTR) {
            kill(-m_pid, SIGKILL);
            Forget();
            return;
        }
        std::this_thread::sleep_for(kExitSlice);
    }
    kill(-m_pid, SIGKILL);
    kill(m_pid, SIGKILL);
    while (waitpid(m_pid, &status, 0) < 0) {
        if (errno != EINTR) {
            Forget();
            return;
        }
    }
    Reaped(status, true);
}

void CChildProcess::Forget() {
    m_bReaped = true;
    platform::StopSource::Process().RemoveChildGroup(m_pid);
    CloseFd(m_hProcess);
}

void CChildProcess::Reaped(int status, bool stopped) {
    Forget();
    if (stopped) {
        m_endState = EndState::Stopped;
        m_nSignal = SIGKILL;
    } else if (WIFEXITED(status)) {
        m_endState = EndState::Exited;
        m_nExitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        m_endState = EndState::Signalled;
        m_nSignal = WTERMSIG(status);
    }
}

void CChildProcess::Close() {
    KillChild();
    ClosePipes();
    m_bRunning = false;
    m_toolOutput.Clear();
    m_plainOutput.Clear();
    m_strWorkingFolder.clear();
}
