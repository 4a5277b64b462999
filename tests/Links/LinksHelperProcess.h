// The links test helper run as a second process (posix_spawn), talking through its stdin and
// stdout.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class LinksHelperProcess {
public:
    // Starts the helper with these arguments; throws when it cannot be started.
    explicit LinksHelperProcess(const std::vector<std::string>& arguments);
    // Closes its input and kills it when it has not ended soon after.
    ~LinksHelperProcess();
    LinksHelperProcess(const LinksHelperProcess&) = delete;
    LinksHelperProcess& operator=(const LinksHelperProcess&) = delete;

    // The next output line without its newline; nothing on time-out or at the end of output.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Ends its input: a holding helper lets go and finishes.
    void CloseInput();
    // Waits for the end: the exit code, or minus the signal that ended it.
    int Wait();

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_pending;
    bool m_waited = false;
};

} // namespace testsupport
