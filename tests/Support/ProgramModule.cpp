/*
 * Sets up a private folder around a real program, runs it there as a child process and collects
 * what it prints. The constructor prepares the folders and the environment overrides, and each Run
 * merges these with the inherited environment, starts the child with both output streams on one
 * pipe and reads until that pipe closes or time runs out. Signals and a callback can be sent into
 * the run on the way. A second part finds and ends processes that such runs left behind; it works
 * only after AdoptLeftBehind has made this process their new parent.
 */
#include "Support/ProgramModule.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/prctl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

std::vector<std::string> ProgramResult::Lines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        std::string line = output.substr(start, end - start);
        // Trailing spaces go along with the '\r', while leading ones stay: "ok \r\n\n  end" gives
        // "ok" and "  end".
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
        // For a last line without '\n', end is the size of the output, so this steps past it and
        // ends the loop.
        start = end + 1;
    }
    return lines;
}

bool ProgramResult::HasLine(std::string_view text) const {
    for (const std::string& line : Lines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

ProgramModule::ProgramModule(const std::string& program, const std::string& name) {
    m_folder = (m_dir.Path() / "module").string();
    fs::create_directories(m_folder);
    for (const char* folder : {"run", "tmp", "config", "home"}) {
        fs::create_directories(m_dir.Path() / folder);
    }
    m_program = m_folder + "/" + (name.empty() ? fs::path(program).filename().string() : name);
    // A hard link saves copying the program for every module, but it cannot cross file systems;
    // any failure to link falls back to a real copy. A failing copy throws and so ends the
    // constructor.
    const auto place = [](const fs::path& from, const fs::path& to) {
        std::error_code error;
        fs::create_hard_link(from, to, error);
        if (error) {
            fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        }
    };
    place(program, m_program);
    // The window module the program loads from its own folder when a window opens.
    const fs::path windowModule = fs::path(program).parent_path() / kWindowModule;
    if (fs::exists(windowModule)) {
        place(windowModule, fs::path(m_folder) / kWindowModule);
    }
    SetEnvironment("FLASHPRESS_RUNTIME_DIR", (m_dir.Path() / "run").string());
    SetEnvironment("TMPDIR", (m_dir.Path() / "tmp").string());
    SetEnvironment("XDG_CONFIG_HOME", (m_dir.Path() / "config").string());
    SetEnvironment("HOME", (m_dir.Path() / "home").string());
    // Removes the variable from later runs, so a value set in the shell that started the tests
    // does not reach the program.
    SetEnvironment("FLASHPRESS_SIM", std::nullopt);
}

std::string ProgramModule::Write(std::string_view name, std::string_view content) const {
    return m_dir.Write("module/" + std::string(name), content);
}

std::string ProgramModule::Copy(const std::string& from, std::string_view name) const {
    const fs::path target = fs::path(m_folder) / name;
    // The name may contain folders of its own, which are made here because copy_file does not
    // create them.
    fs::create_directories(target.parent_path());
    fs::copy_file(from, target, fs::copy_options::overwrite_existing);
    return target.string();
}

void ProgramModule::SetEnvironment(const std::string& name, std::optional<std::string> value) {
    m_environment[name] = std::move(value);
}

ProgramResult ProgramModule::Run(const std::vector<std::string>& arguments,
                                 std::chrono::seconds timeout) const {
    return Run(arguments, timeout, SignalOnOutput{});
}

ProgramResult ProgramModule::Run(const std::vector<std::string>& arguments, std::chrono::seconds timeout,
                                 const SignalOnOutput& signalOnOutput) const {
    return Run(arguments, timeout, signalOnOutput, {});
}

ProgramResult ProgramModule::Run(const std::vector<std::string>& arguments, std::chrono::seconds timeout,
                                 const SignalOnOutput& signalOnOutput,
                                 const std::function<void(pid_t)>& afterSignals) const {
    // Starts as true when there is neither a signal nor a callback, which turns off all the signal
    // steps in the loop below.
    bool signalled = signalOnOutput.signals.empty() && !afterSignals;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        // Every variable named in m_environment is left out here, and only those with a value are
        // added back below. That way an override does not appear twice, and one set to nullopt is
        // gone.
        if (m_environment.count(name) == 0) {
            environment.push_back(text);
        }
    }
    for (const auto& [name, value] : m_environment) {
        if (value) {
            environment.push_back(name + "=" + *value);
        }
    }
    std::vector<std::string> argumentTexts = m_launcher;
    argumentTexts.push_back(m_program);
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv and envp point into these strings, so neither vector of strings may change between here
    // and the spawn.
    for (std::string& text : argumentTexts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& text : environment) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    int pipeEnds[2];
    // O_CLOEXEC keeps both pipe ends out of other programs started meanwhile, for example by the
    // callback; a copy of the write end held there would delay the end of the output. The copies
    // made by dup2 for the child do not carry the flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    // Both streams share one pipe, which keeps their output in the order it was written.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    // The child starts in the root folder, not in the module folder, so relative paths in its
    // arguments are resolved from Root().
    posix_spawn_file_actions_addchdir_np(&actions, m_dir.Path().c_str());
    pid_t child = -1;
    const int spawnError = ::posix_spawnp(&child, argumentTexts.front().c_str(), &actions, nullptr, argv.data(),
                                          envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawnError != 0) {
        ::close(pipeEnds[0]);
        throw std::runtime_error("cannot start " + argumentTexts.front() + ": " + std::strerror(spawnError));
    }

    ProgramResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // When the output held the text: the signals go `delay` later.
    std::optional<std::chrono::steady_clock::time_point> signalAt;
    std::chrono::steady_clock::time_point signalledAt;
    const auto sendSignals = [&] {
        // Set before anything is sent, so the signals go out once per run.
        signalled = true;
        signalledAt = std::chrono::steady_clock::now();
        for (const int signal : signalOnOutput.signals) {
            ::kill(child, signal);
        }
        if (afterSignals) {
            afterSignals(child);
        }
    };
    if (!signalled && signalOnOutput.text.empty()) {
        // Nothing to wait for in the output (a window run may print nothing).
        signalAt = std::chrono::steady_clock::now() + signalOnOutput.delay;
    }
    char buffer[65536];
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (!signalled && signalAt && now >= *signalAt) {
            sendSignals();
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // On timeout only the started process is killed, and the output read so far is kept. If
        // the kill is what ended it, the exit code is -9.
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            break;
        }
        if (!signalled && signalAt) {
            // Waits no longer than until the signals are due. The cast cuts off fractions, so 0.4
            // ms would become 0 and the loop would spin; the extra millisecond makes the wait end
            // just after the due time.
            left = std::min(left, std::chrono::duration_cast<std::chrono::milliseconds>(*signalAt - now) +
                                      std::chrono::milliseconds(1));
        }
        pollfd poller{pipeEnds[0], POLLIN, 0};
        const int ready = ::poll(&poller, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A wait that ran out goes back to the top, where the due signals and the deadline are
        // checked.
        if (ready <= 0) {
            continue;
        }
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that every holder of the write end has closed it, including any child that
        // inherited the program's output, so the loop can go on after the program itself has
        // ended.
        if (got <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<size_t>(got));
        // The whole output is searched and not just the new piece, because the text may be split
        // between two reads.
        if (!signalled && !signalAt && result.output.find(signalOnOutput.text) != std::string::npos) {
            signalAt = std::chrono::steady_clock::now() + signalOnOutput.delay;
            if (signalOnOutput.delay.count() <= 0) {
                sendSignals();
            }
        }
    }
    // Measured only when real signals were sent; a run with the callback alone leaves the field
    // empty.
    if (!signalOnOutput.signals.empty() && signalled) {
        result.afterSignals = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - signalledAt);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    // Waits for the child in any case, also after a timeout, so no dead process stays behind.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit status of 3 gives 3, and an end by SIGTERM, signal 15, gives -15.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}

void AdoptLeftBehind() {
    // Without this, orphans would go to init or another subreaper, and the parent check in
    // EndChildren would not match them.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
        throw std::runtime_error(std::string("cannot become a subreaper: ") + std::strerror(errno));
    }
}

namespace {

// One look at this process's children: the live ones are added to `left` and killed, the dead
// reaped. False when none was live.
bool EndChildren(const std::vector<pid_t>& known, std::vector<std::string>& left) {
    bool found = false;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // The command name stands in parentheses and may itself hold spaces or ')', so the fields
        // are counted from the last ')': in "12 (a) b) S 7" the state is S and the parent 7. An
        // empty text, as from a process that ended meanwhile, is skipped below.
        const size_t close = text.rfind(')');
        if (close == std::string::npos || close + 2 >= text.size()) {
            continue;
        }
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        std::string parent;
        fields >> state >> parent;
        // Known children are neither killed nor reaped, so their owner can still wait for them.
        if (parent != self || std::find(known.begin(), known.end(), pid) != known.end()) {
            continue;
        }
        // A zombie has already ended, so it is reaped below but not reported as left running.
        if (state != "Z") {
            std::ifstream commandFile(entry.path() / "cmdline");
            std::string command((std::istreambuf_iterator<char>(commandFile)), std::istreambuf_iterator<char>());
            // The arguments in cmdline are separated by NUL bytes, which become spaces for a
            // readable report.
            std::replace(command.begin(), command.end(), '\0', ' ');
            left.push_back(name + " " + command);
            ::kill(pid, SIGKILL);
            found = true;
        }
        int status = 0;
        // Waiting here makes sure the killed process is gone before the next round, so it is not
        // listed twice and its own children have been handed over by then.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return found;
}

} // namespace

std::vector<std::string> LeftBehind(const std::vector<pid_t>& known) {
    std::vector<std::string> left;
    // A killed process's own children come back to us in turn.
    for (int round = 0; round < 20 && EndChildren(known, left); ++round) {
    }
    return left;
}

std::string Describe(const ProgramResult& result) {
    return "exit " + std::to_string(result.exitCode) + ", output:\n" + result.output;
}

std::string Pattern(size_t length, int seed) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        // Since 31 is odd, the first term alone would repeat every 256 bytes. The slow i / 253
        // term shifts each repeat: with seed 0, byte 0 is 1 and byte 256 is 2.
        bytes[i] = static_cast<char>((i * 31 + i / 253 + static_cast<size_t>(seed) * 57 + 1) & 0xFF);
    }
    return bytes;
}

} // namespace testsupport
