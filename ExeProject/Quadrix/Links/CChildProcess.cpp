#include "Links/CChildProcess.h"

#include "Links/CommandLineArgs.h"
#include "Platform/StopSource.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
// everything it started are killed.
constexpr std::chrono::milliseconds kTerminateGrace{500};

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

class FileActions {
public:
    FileActions() { m_ok = posix_spawn_file_actions_init(&m_actions) == 0; }
    ~FileActions() {
        if (m_ok) {
            posix_spawn_file_actions_destroy(&m_actions);
        }
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    bool Ok() const { return m_ok; }
    void Check(int rc) { m_ok = m_ok && rc == 0; }
    posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
    bool m_ok = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { m_ok = posix_spawnattr_init(&m_attr) == 0; }
    ~SpawnAttributes() {
        if (m_ok) {
            posix_spawnattr_destroy(&m_attr);
        }
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    bool Ok() const { return m_ok; }
    void Check(int rc) { m_ok = m_ok && rc == 0; }
    posix_spawnattr_t* Get() { return &m_attr; }

private:
    posix_spawnattr_t m_attr{};
    bool m_ok = false;
};

} // namespace

// ---- LineSplitter --------------------------------------------------------------------------

void CChildProcess::LineSplitter::Append(std::string_view data) {
    m_text.append(data);
}

void CChildProcess::LineSplitter::MarkEnd() {
    m_bEnded = true;
}

void CChildProcess::LineSplitter::Clear() {
    m_text.clear();
    m_bInLineEndRun = false;
    m_bEnded = false;
}

bool CChildProcess::LineSplitter::Next(std::string& line) {
    return m_mode == Mode::Tool ? NextTool(line) : NextPlain(line);
}

bool CChildProcess::LineSplitter::NextTool(std::string& line) {
    if (m_bInLineEndRun) {
        // The run that ended the last line goes on into this read.
        const size_t rest = m_text.find_first_not_of(kLineEnds);
        if (rest == std::string::npos) {
            m_text.clear();
            return false;
        }
        m_text.erase(0, rest);
        m_bInLineEndRun = false;
    }
    const size_t crlf = m_text.find(kCrLf);
    const size_t backspaces = m_text.find(kBackspaceRun);
    const size_t lineEnd = m_text.find_first_of(kLineEnds);
    const size_t first = std::min({crlf, backspaces, lineEnd});
    if (first == std::string::npos) {
        if (m_bEnded && !m_text.empty()) {
            line = std::move(m_text);
            m_text.clear();
            return true;
        }
        return false;
    }
    if (first == crlf || first == backspaces) {
        line.assign(m_text, 0, first);
        m_text.erase(0, first + (first == crlf ? kCrLf.size() : kBackspaceRun.size()));
        return true;
    }
    // A lone carriage return or line feed, and whatever returns and feeds follow it. A return
    // that ends the text may be the first half of "\r\n": wait for what follows.
    if (m_text[first] == '\r' && first + 1 == m_text.size() && !m_bEnded) {
        return false;
    }
    line.assign(m_text, 0, first);
    const size_t rest = m_text.find_first_not_of(kLineEnds, first);
    if (rest == std::string::npos) {
        m_text.clear();
        m_bInLineEndRun = !m_bEnded;
    } else {
        m_text.erase(0, rest);
    }
    return true;
}

bool CChildProcess::LineSplitter::NextPlain(std::string& line) {
    const size_t feed = m_text.find('\n');
    if (feed == std::string::npos) {
        if (m_bEnded && !m_text.empty()) {
            line = std::move(m_text);
            m_text.clear();
            return true;
        }
        return false;
    }
    const size_t end = (feed > 0 && m_text[feed - 1] == '\r') ? feed - 1 : feed;
    line.assign(m_text, 0, end);
    m_text.erase(0, feed + 1);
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

    FileActions actions;
    actions.Check(posix_spawn_file_actions_adddup2(actions.Get(), m_hChildStdInRead, STDIN_FILENO));
    actions.Check(posix_spawn_file_actions_adddup2(actions.Get(), m_hChildStdOutWrite, STDOUT_FILENO));
    actions.Check(posix_spawn_file_actions_adddup2(actions.Get(), m_hChildStdOutWrite, STDERR_FILENO));
    // Nothing else of ours reaches the tool, not even a descriptor someone forgot to mark.
    actions.Check(posix_spawn_file_actions_addclosefrom_np(actions.Get(), STDERR_FILENO + 1));
    if (!m_strWorkingFolder.empty()) {
        actions.Check(posix_spawn_file_actions_addchdir_np(actions.Get(), m_strWorkingFolder.c_str()));
    }
    // Its own process group, so a stop reaches whatever the tool started too; default signal
    // handling and an empty mask, whatever ours are.
    SpawnAttributes attributes;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    attributes.Check(posix_spawnattr_setflags(
        attributes.Get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    attributes.Check(posix_spawnattr_setpgroup(attributes.Get(), 0));
    attributes.Check(posix_spawnattr_setsigmask(attributes.Get(), &none));
    attributes.Check(posix_spawnattr_setsigdefault(attributes.Get(), &all));
    if (!actions.Ok() || !attributes.Ok()) {
        m_strStartError = "cannot start \"" + program + "\": the start could not be prepared";
        return 0;
    }

    pid_t pid = 0;
    const int rc =
        searchPath
            ? posix_spawnp(&pid, program.c_str(), actions.Get(), attributes.Get(), argv.data(), environ)
            : posix_spawn(&pid, program.c_str(), actions.Get(), attributes.Get(), argv.data(), environ);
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
        pollfd wait[2] = {{m_hChildStdOutRead, POLLIN, 0},
                          {platform::StopSource::Process().WakeDescriptor(), POLLIN, 0}};
        const int ready = poll(wait, wait[1].fd >= 0 ? 2 : 1, kReadSliceMs);
        if (ready == 0 || (ready < 0 && errno == EINTR) || (ready > 0 && wait[0].revents == 0)) {
            continue;
        }
        if (ready < 0) {
            return ReadResult::End;
        }
        const ssize_t got = read(m_hChildStdOutRead, buffer, chunk);
        if (got > 0) {
            output.Append(std::string_view(buffer, static_cast<size_t>(got)));
            return ReadResult::Data;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        return ReadResult::End;
    }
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
            m_bReaped = true; // waited for elsewhere; how it ended is unknown
            return true;
        }
        if (StopRequested()) {
            KillChild();
            return false;
        }
        std::this_thread::sleep_for(kExitSlice);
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
            m_bReaped = true;
            return;
        }
        std::this_thread::sleep_for(kExitSlice);
    }
    kill(-m_pid, SIGKILL);
    kill(m_pid, SIGKILL);
    while (waitpid(m_pid, &status, 0) < 0) {
        if (errno != EINTR) {
            m_bReaped = true;
            return;
        }
    }
    Reaped(status, true);
}

void CChildProcess::Reaped(int status, bool stopped) {
    m_bReaped = true;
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
