// Which processes show a top-level window, and with which title: the stand-in for walking the
// desktop's top-level windows. A window that wants to be found registers its title for as long
// as it is open; the registration is a file "<pid>-<serial>.window" in the "windows" folder of
// the run-time folder, holding the title. Entries of processes that are gone are ignored (and
// removed), so a crashed program never leaves a window behind that others would wait for.
//
// A registration may also take requests from other processes of the same user, as another
// instance closes or raises the window it found: a Unix-domain socket "<pid>-<serial>.sock"
// beside the registration file, the peer's user checked on both sides, one request byte per
// connection and one answer byte.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

enum class WindowRequest : char { Close = 'C', Raise = 'R' };

struct TopLevelWindow {
    pid_t process = 0;
    std::string title;
    // The registration's request socket; empty when it takes none.
    std::string channel;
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

    // How a close request is answered: at once (handled, and the window stays), or once the
    // registration ends (the window is gone; or the process, whose end answers too).
    enum class CloseAnswer { Now, WhenGone };
    // Called on the channel's own thread for each request; it hands the request to the window's
    // thread and returns without waiting for it. A raise is answered once it returns.
    using RequestHandler = std::function<CloseAnswer(WindowRequest)>;
    // Opens the request channel; false with the reason when it cannot.
    bool TakeRequests(RequestHandler handler, std::string* error = nullptr);

private:
    class Channel;

    std::string m_path;
    std::unique_ptr<Channel> m_channel;
};

enum class WindowRequestResult {
    Answered, // the window handled it (a close: the window is gone or kept itself open)
    Ended,    // the window's process ended before answering
    TimedOut, // no answer within the time given
    Failed,   // no channel, no connection, or another user's socket
};
// Sends a request to a window found by EnumerateTopLevelWindows and waits for its answer.
WindowRequestResult SendWindowRequest(const TopLevelWindow& window, WindowRequest request,
                                      std::chrono::milliseconds timeout, std::string* error = nullptr);

// The registered windows of a living process, or of every living process for pid 0.
std::vector<TopLevelWindow> EnumerateTopLevelWindows(pid_t process = 0);

// The process ids of the running processes whose executable's file name equals `fileName`
// without regard to ASCII case, in ascending order; this process included. False when the
// process table cannot be read.
bool FindProcessesByFileName(std::string_view fileName, std::vector<pid_t>& processes);

} // namespace platform
