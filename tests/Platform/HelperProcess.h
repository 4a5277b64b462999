// The platform test helper program run as a second process (posix_spawn, never a bare fork
// of the multi-threaded test), talking through its stdin and stdout.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class HelperProcess {
public:
    // Starts the helper with these arguments; throws when it cannot be started.
    explicit HelperProcess(const std::vector<std::string>& arguments);
    // The same program started from another path (a copy under another name).
    HelperProcess(const std::string& program, const std::vector<std::string>& arguments);
    // Closes its input and, when it has not ended by then, kills it.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // The next output line without its newline; nothing on time-out or at the end of output.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Ends its input: holding commands let go and finish.
    void CloseInput();
    void Kill(int signal);
    // Waits for the end: the exit code, or minus the signal that ended it.
    int Wait();
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_pending;
    bool m_waited = false;
};

// Runs the helper to its end with its input closed and returns its output lines.
std::vector<std::string> RunHelper(const std::vector<std::string>& arguments, int* exitCode = nullptr);

// Whether a child of this process has ended, its end not yet waited for (or the process is gone).
bool ProcessEnded(pid_t pid);

} // namespace testsupport
