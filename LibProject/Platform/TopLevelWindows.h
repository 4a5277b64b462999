// Which processes show a top-level window, and with which title: the stand-in for walking the
// desktop's top-level windows. A window that wants to be found registers its title for as long
// as it is open; the registration is a file "<pid>-<serial>.window" in the "windows" folder of
// the run-time folder, holding the title. Entries of processes that are gone are ignored (and
// removed), so a crashed program never leaves a window behind that others would wait for.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

struct TopLevelWindow {
    pid_t process = 0;
    std::string title;
};

class TopLevelWindowRegistration {
public:
    // Registers a window of this process with its title; `Registered()` says whether it worked.
    explicit TopLevelWindowRegistration(std::string_view title);
    ~TopLevelWindowRegistration();
    TopLevelWindowRegistration(const TopLevelWindowRegistration&) = delete;
    TopLevelWindowRegistration& operator=(const TopLevelWindowRegistration&) = delete;

    bool Registered() const { return !m_path.empty(); }
    // A new title (the window's caption changed); false when it could not be written.
    bool SetTitle(std::string_view title);

private:
    std::string m_path;
};

// The registered windows of a living process, or of every living process for pid 0.
std::vector<TopLevelWindow> EnumerateTopLevelWindows(pid_t process = 0);

// The process ids of the running processes whose executable's file name equals `fileName`
// without regard to ASCII case, in ascending order; this process included. False when the
// process table cannot be read.
bool FindProcessesByFileName(std::string_view fileName, std::vector<pid_t>& processes);

} // namespace platform
