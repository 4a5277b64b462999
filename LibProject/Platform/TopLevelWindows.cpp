/*
 * Lets programs find each other's windows and ask them to close or to be raised, through files in
 * a folder of the run-time directory. A registration writes its title to a file named after its
 * pid; once it takes requests, a Channel listens on a socket beside that file, on a thread of its
 * own. EnumerateTopLevelWindows turns the folder back into owners, titles and socket paths, and
 * SendWindowRequest connects to such a path, sends one byte and waits for one back. When a
 * registration ends, the title file goes before the held close requests are answered.
 */
#include "Platform/TopLevelWindows.h"

#include "Platform/RuntimeDirectory.h"
#include "Platform/SafeFileWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".window";
constexpr std::string_view kChannelSuffix = ".sock";
constexpr char kAnswer = 'K';

// "/w/41-0.window" becomes "/w/41-0.sock". The path must end in the window suffix, since that many
// characters are cut off unchecked.
std::string ChannelOf(const std::string& registration) {
    return registration.substr(0, registration.size() - kSuffix.size()) + std::string(kChannelSuffix);
}

// Reads errno, so it has to be called before anything else can change it.
std::string Errno(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// A socket address for a path of any length: through a descriptor of its folder, since
// sun_path holds little more than 100 bytes. The folder descriptor must stay open for the call.
class SocketAddress {
public:
    // For "/w/41-0.sock" with the folder open as descriptor 7, the address is
    // "/proc/self/fd/7/41-0.sock", whose length no longer depends on how deep the folder lies.
    explicit SocketAddress(const std::string& path) {
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0) {
            return;
        }
        const std::string alias = "/proc/self/fd/" + std::to_string(m_folder) + "/" + name;
        // Equal length is refused too, because the copy below includes the terminating zero.
        if (alias.size() >= sizeof m_address.sun_path) {
            return;
        }
        m_address.sun_family = AF_UNIX;
        std::memcpy(m_address.sun_path, alias.c_str(), alias.size() + 1);
        m_ok = true;
    }
    ~SocketAddress() {
        if (m_folder >= 0) {
            ::close(m_folder);
        }
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    bool Ok() const { return m_ok; }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&m_address); }
    socklen_t Size() const { return sizeof m_address; }

private:
    int m_folder = -1;
    sockaddr_un m_address{};
    bool m_ok = false;
};

// The kernel supplies these credentials, so the peer cannot claim another user's id.
bool SameUser(int socket) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

std::string WindowsFolder() {
    std::string error;
    const std::string runtime = RuntimeDirectory::Prepare(&error);
    if (runtime.empty()) {
        return {};
    }
    const std::string folder = runtime + "/windows";
    // A folder that already exists is no error here; the check below decides, and an empty result
    // tells callers there is nowhere to register or look.
    std::error_code ignored;
    fs::create_directory(folder, ignored);
    return fs::is_directory(folder, ignored) ? folder : std::string();
}

// Signal 0 only tests for existence, and EPERM means the process exists but may not be signalled.
// Zero and negative values are kept out because kill would take them as process groups.
bool ProcessAlive(pid_t process) {
    return process > 0 && (::kill(process, 0) == 0 || errno == EPERM);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Only ASCII letters are folded, whatever the locale; other bytes must match
               // exactly.
               const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The pid a registration file name starts with; 0 when it is not one of ours.
pid_t OwnerOf(const std::string& name) {
    if (name.size() <= kSuffix.size() ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        return 0;
    }
    char* end = nullptr;
    const long value = std::strtol(name.c_str(), &end, 10);
    // "41-0.window" gives 41; "41.window" has no dash after the number and gives 0, as does
    // "-5-0.window" with its negative value.
    return (end != name.c_str() && *end == '-' && value > 0) ? static_cast<pid_t>(value) : 0;
}

} // namespace

TopLevelWindowRegistration::TopLevelWindowRegistration(std::string_view title) {
    // Tells the windows of one process apart: process 41 registers 41-0, then 41-1.
    static std::atomic<unsigned> serial{0};
    const std::string folder = WindowsFolder();
    if (folder.empty()) {
        return;
    }
    m_path =
        folder + "/" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + std::string(kSuffix);
    if (!SetTitle(title)) {
        // An empty path marks the object as unregistered; SetTitle, TakeRequests and the
        // destructor all test for it.
        m_path.clear();
    }
}

// The listening socket and its thread; close requests answered "when gone" wait here until the
// registration ends.
class TopLevelWindowRegistration::Channel {
public:
    Channel(std::string path, RequestHandler handler)
        : m_path(std::move(path)), m_handler(std::move(handler)) {}
    ~Channel() {
        // The thread is joined before m_pending is read, since until then Take may still add to
        // it. The joinable test covers a channel whose Open failed before the thread started.
        if (m_thread.joinable()) {
            const char byte = 0;
            [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
            m_thread.join();
        }
        for (const int pending : m_pending) {
            Answer(pending);
        }
        for (const int fd : {m_listen, m_wake[0], m_wake[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        // Only a path that this object bound is removed.
        if (m_bound) {
            ::unlink(m_path.c_str());
        }
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // On failure the descriptors made so far stay in the members, and the destructor closes them.
    // The thread starts last, so it finds the listening socket and the wake pipe ready.
    bool Open(std::string* error) {
        const auto fail = [&](const char* what) {
            if (error != nullptr) {
                *error = Errno(what, m_path);
            }
            return false;
        };
        if (::pipe2(m_wake, O_CLOEXEC) != 0) {
            return fail("pipe2 for");
        }
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listen < 0) {
            return fail("socket for");
        }
        ::unlink(m_path.c_str()); // left by a process that had our pid before
        SocketAddress address(m_path);
        if (!address.Ok() || ::bind(m_listen, address.Get(), address.Size()) != 0) {
            return fail("cannot bind");
        }
        // Set right after the bind, so that a failing listen still gets the socket file removed.
        m_bound = true;
        ::chmod(m_path.c_str(), 0600);
        if (::listen(m_listen, 8) != 0) {
            return fail("cannot listen on");
        }
        m_thread = std::thread([this] { Run(); });
        return true;
    }

private:
    static void Answer(int connection) {
        // The asker may have timed out and closed its end; without MSG_NOSIGNAL the send could
        // then raise SIGPIPE and end this process.
        [[maybe_unused]] const ssize_t written = ::send(connection, &kAnswer, 1, MSG_NOSIGNAL);
        ::close(connection);
    }

    void Run() {
        pollfd watched[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        for (;;) {
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // The wake pipe is looked at before the listening socket, so a shutdown is not put off
            // by further connections.
            if ((watched[1].revents & POLLIN) != 0) {
                return;
            }
            if ((watched[0].revents & POLLIN) != 0) {
                Take();
            }
        }
    }

    // Serves one request per connection, one connection at a time; others wait in the listen queue
    // meanwhile.
    void Take() {
        const int connection = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            return;
        }
        // Only our own user may close or raise our window.
        if (!SameUser(connection)) {
            ::close(connection);
            return;
        }
        // A peer that connects but never asks must not hold the channel up.
        pollfd readable{connection, POLLIN, 0};
        char request = 0;
        // The peer has one second to send its byte. Silence, a closed connection and an unknown
        // byte all end the same way: closed without an answer, which the asker sees as Ended.
        if (::poll(&readable, 1, 1000) != 1 || ::recv(connection, &request, 1, 0) != 1 ||
            (request != static_cast<char>(WindowRequest::Close) &&
             request != static_cast<char>(WindowRequest::Raise))) {
            ::close(connection);
            return;
        }
        // The handler runs on the channel's thread. It must not destroy the registration or call
        // TakeRequests itself, as both join this very thread.
        const CloseAnswer answer = m_handler(static_cast<WindowRequest>(request));
        if (request == static_cast<char>(WindowRequest::Close) && answer == CloseAnswer::WhenGone) {
            // The connection stays open and now belongs to m_pending; the destructor answers and
            // closes it. A raise is answered at once whatever the handler returned.
            m_pending.push_back(connection);
        } else {
            Answer(connection);
        }
    }

    std::string m_path;
    RequestHandler m_handler;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    bool m_bound = false;
    std::vector<int> m_pending; // the channel's thread only, then the destructor
    std::thread m_thread;
};

TopLevelWindowRegistration::~TopLevelWindowRegistration() {
    if (!m_path.empty()) {
        // The title goes first: whoever waits for a close answer finds the window gone.
        ::unlink(m_path.c_str());
    }
    m_channel.reset();
}

bool TopLevelWindowRegistration::TakeRequests(RequestHandler handler, std::string* error) {
    if (m_path.empty()) {
        if (error != nullptr) {
            *error = "the window is not registered";
        }
        return false;
    }
    // The old channel has to go before the new one opens: both use the same socket path, and the
    // old destructor would otherwise unlink the new socket. If Open then fails, the window is left
    // without a channel.
    m_channel.reset();
    auto channel = std::make_unique<Channel>(ChannelOf(m_path), std::move(handler));
    if (!channel->Open(error)) {
        return false;
    }
    m_channel = std::move(channel);
    return true;
}

WindowRequestResult SendWindowRequest(const TopLevelWindow& window, WindowRequest request,
                                      std::chrono::milliseconds timeout, std::string* error) {
    const auto fail = [&](std::string reason) {
        if (error != nullptr) {
            *error = std::move(reason);
        }
        return WindowRequestResult::Failed;
    };
    if (window.channel.empty()) {
        return fail("the window of process " + std::to_string(window.process) + " takes no requests");
    }
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) {
        return fail(Errno("socket for", window.channel));
    }
    // Closes the socket on each return path below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{connection};
    SocketAddress address(window.channel);
    if (!address.Ok() || ::connect(connection, address.Get(), address.Size()) != 0) {
        return fail(Errno("cannot connect to", window.channel));
    }
    // The asker checks as well, before it sends anything, that the listening side runs as the same
    // user.
    if (!SameUser(connection)) {
        return fail("the socket " + window.channel + " belongs to another user");
    }
    const char byte = static_cast<char>(request);
    if (::send(connection, &byte, 1, MSG_NOSIGNAL) != 1) {
        return fail(Errno("cannot send to", window.channel));
    }
    // A fixed end time keeps interrupted polls from stretching the wait. The timeout covers the
    // wait for the answer, not the connect and send above.
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd readable{connection, POLLIN, 0};
        // A negative time would make poll wait without limit, so a deadline already passed is
        // turned into 0, which still picks up an answer that has arrived.
        const int ready = ::poll(&readable, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            return WindowRequestResult::TimedOut;
        }
        if (ready < 0) {
            return fail(Errno("cannot wait for", window.channel));
        }
        char answer = 0;
        const ssize_t got = ::recv(connection, &answer, 1, 0);
        if (got == 1 && answer == kAnswer) {
            return WindowRequestResult::Answered;
        }
        // The process ended (or its registration went) without an answer.
        return WindowRequestResult::Ended;
    }
}

// The constructor also creates the file through this call, so m_path must be set before it.
bool TopLevelWindowRegistration::SetTitle(std::string_view title) {
    return !m_path.empty() && SafeFileWriter::WriteFile(m_path, title);
}

std::vector<TopLevelWindow> EnumerateTopLevelWindows(pid_t process) {
    std::vector<TopLevelWindow> windows;
    const std::string folder = WindowsFolder();
    if (folder.empty()) {
        return windows;
    }
    std::error_code error;
    std::vector<fs::path> entries;
    // Paths are collected first, so that removing stale files below does not disturb a running
    // directory iteration.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    // Registration order within a process, processes ascending.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        const pid_t owner = OwnerOf(entry.filename().string());
        // A process of 0 asks for the windows of every process.
        if (owner == 0 || (process != 0 && owner != process)) {
            continue;
        }
        const std::string channel = ChannelOf(entry.string());
        std::error_code ignored;
        // A process that died without its destructors leaves its files behind; whoever enumerates
        // next removes both the title and the socket.
        if (!ProcessAlive(owner)) {
            fs::remove(entry, ignored);
            fs::remove(channel, ignored);
            continue;
        }
        std::ifstream in(entry, std::ios::binary);
        if (!in) {
            continue; // closed while we looked
        }
        TopLevelWindow window{owner, std::string(std::istreambuf_iterator<char>(in), {}), {}};
        // Without a socket the channel stays empty, and SendWindowRequest reports that the window
        // takes no requests.
        if (fs::is_socket(channel, ignored)) {
            window.channel = channel;
        }
        windows.push_back(std::move(window));
    }
    return windows;
}

bool FindProcessesByFileName(std::string_view fileName, std::vector<pid_t>& processes) {
    processes.clear();
    std::error_code error;
    fs::directory_iterator it("/proc", error);
    // False means that /proc could not be opened; true with an empty list means that nothing
    // matched.
    if (error) {
        return false;
    }
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Process folders have names made of digits only; this passes over entries such as "self"
        // and "meminfo".
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::error_code linkError;
        // The link names the executable actually running, so a script is found under its
        // interpreter's name, not its own.
        const fs::path exe = fs::read_symlink(it->path() / "exe", linkError);
        if (linkError) {
            continue; // gone, or someone else's process
        }
        if (EqualsNoCase(exe.filename().string(), fileName)) {
            processes.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    std::sort(processes.begin(), processes.end());
    return true;
}

} // namespace platform
