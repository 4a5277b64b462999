/*
 * Runs a helper program as a child with its standard input and output on pipes, so a test can read
 * its lines, close its input, signal it and collect its exit code. RunHelper does the whole round
 * for a child that needs no input.
 */
#include "HelperProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

HelperProcess::HelperProcess(const std::vector<std::string>& arguments)
    : HelperProcess(FLASHPRESS_PLATFORM_HELPER, arguments) {}

HelperProcess::HelperProcess(const std::string& program, const std::vector<std::string>& arguments) {
    int input[2];
    int output[2];
    // Close-on-exec keeps the original pipe ends out of this child and of later ones; dup2 clears
    // the flag on the copies made for stdin and stdout. A stray write end would hold back the end
    // of file.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);

    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These point into argv's strings, so argv must not change until the spawn is done.
    std::vector<char*> pointers;
    for (auto& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    const int result = ::posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
    // The child's ends are closed here as well: while this process held output[1], ReadLine would
    // never see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    m_input = input[1];
    m_output = output[0];
    // posix_spawn returns its error instead of setting errno. The destructor does not run after a
    // throwing constructor, so the pipes are closed here.
    if (result != 0) {
        ::close(m_input);
        ::close(m_output);
        throw std::runtime_error(std::string("posix_spawn ") + argv[0] + ": " + std::strerror(result));
    }
}

HelperProcess::~HelperProcess() {
    CloseInput();
    if (!m_waited) {
        for (int slice = 0; slice < 200 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++slice) {
            ::usleep(10000);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0) {
        ::close(m_output);
    }
}

std::optional<std::string> HelperProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered lines come first, before the deadline is looked at, so one read holding several
        // lines serves several calls.
        if (const auto newline = m_pending.find('\n'); newline != std::string::npos) {
            std::string line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Nothing returned means either a timeout or the end of the output.
        if (left.count() <= 0 || m_output < 0) {
            return std::nullopt;
        }
        pollfd ready{m_output, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t count = ::read(m_output, buffer, sizeof buffer);
        if (count <= 0) {
            if (count < 0 && errno == EINTR) {
                continue;
            }
            ::close(m_output);
            m_output = -1;
            if (m_pending.empty()) {
                return std::nullopt;
            }
            // A last line without a newline gets one, so the next pass returns it: "ab" at the end
            // comes out as "ab".
            m_pending.push_back('\n');
            continue;
        }
        m_pending.append(buffer, static_cast<size_t>(count));
    }
}

void HelperProcess::CloseInput() {
    if (m_input >= 0) {
        ::close(m_input);
        // The -1 makes a second call harmless, as when the destructor follows RunHelper.
        m_input = -1;
    }
}

void HelperProcess::Kill(int signal) {
    ::kill(m_pid, signal);
}

int HelperProcess::Wait() {
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_waited = true;
    // A child ended by a signal gives the negative number, so SIGKILL is -9 and cannot be confused
    // with an exit code.
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

std::vector<std::string> RunHelper(const std::vector<std::string>& arguments, int* exitCode) {
    HelperProcess helper(arguments);
    helper.CloseInput();
    std::vector<std::string> lines;
    // The output is drained before Wait, since a child blocked on a full pipe would never exit.
    while (auto line = helper.ReadLine()) {
        lines.push_back(*line);
    }
    const int code = helper.Wait();
    if (exitCode != nullptr) {
        *exitCode = code;
    }
    return lines;
}

bool ProcessEnded(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The state follows the name, which is in parentheses and may hold any character.
    const size_t close = stat.rfind(')');
    // No stat entry leaves the string empty, which counts as ended; so does a zombie, state Z,
    // that its parent has not collected yet.
    return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

} // namespace testsupport
