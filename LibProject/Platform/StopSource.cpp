#include "Platform/StopSource.h"

#include "Platform/Descendants.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

// Plain lock-free atomics and a self-pipe: a signal handler may touch all of them.
std::atomic<int> g_cause{0};
std::atomic<int> g_signal{0};
int g_pipe[2] = {-1, -1};
// Process groups of running child tools; 0 is a free slot.
constexpr int kChildSlots = 32;
std::atomic<pid_t> g_children[kChildSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free);

void KillChildGroups() {
    for (std::atomic<pid_t>& child : g_children) {
        if (const pid_t group = child.load(); group > 0) {
            ::kill(-group, SIGKILL);
        }
    }
}

static_assert(std::atomic<int>::is_always_lock_free);

void MakePipe() {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
    }
}

void Wake() {
    if (g_pipe[1] >= 0) {
        const char byte = 1;
        // A full pipe is already readable: nothing more to do.
        [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    }
}

void Drain() {
    if (g_pipe[0] < 0) {
        return;
    }
    char buffer[64];
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

bool Claim(StopCause cause) {
    int expected = 0;
    return g_cause.compare_exchange_strong(expected, static_cast<int>(cause));
}

extern "C" void OnStopSignal(int signal) {
    const int saved = errno;
    StopSource::Process().RequestFromSignal(signal);
    errno = saved;
}

constexpr std::chrono::milliseconds kSliceWithoutPipe{10};
// How long the second signal's end may spend on descendants that are slow to die.
constexpr int kSecondSignalSweepMs = 500;

} // namespace

StopSource::StopSource() {
    MakePipe();
}

StopSource& StopSource::Process() {
    // Its state lives in plain atomics, so a signal arriving while statics are torn down is safe.
    static StopSource instance;
    return instance;
}

void StopSource::Request(StopCause cause) {
    if (cause == StopCause::None) {
        return;
    }
    Claim(cause);
    Wake();
}

void StopSource::RequestFromSignal(int signal) {
    if (!Claim(StopCause::Signal)) {
        // A signal after any request (a signal, the outside flag, the window's close): whoever
        // sent it will not wait for the run to wind down. Every process the program started goes
        // with it, the tools' groups first, then whatever left them.
        KillChildGroups();
        EndDescendants(kSecondSignalSweepMs);
        ::_exit(128 + signal);
    }
    int expected = 0;
    g_signal.compare_exchange_strong(expected, signal);
    Wake();
}

bool StopSource::Requested() const {
    return g_cause.load() != 0;
}

StopCause StopSource::Cause() const {
    return static_cast<StopCause>(g_cause.load());
}

int StopSource::Signal() const {
    return Cause() == StopCause::Signal ? g_signal.load() : 0;
}

std::string StopSource::Describe() const {
    switch (Cause()) {
    case StopCause::None:
        return {};
    case StopCause::Signal:
        return SignalName(g_signal.load());
    case StopCause::OutsideFlag:
        return "the outside stop flag";
    case StopCause::WindowClose:
        return "the window's close";
    case StopCause::Other:
        break;
    }
    return "a stop request";
}

bool StopSource::Wait(std::chrono::milliseconds duration) const {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + duration;
    while (!Requested()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) {
            return true;
        }
        if (g_pipe[0] < 0) {
            std::this_thread::sleep_for(std::min(left, kSliceWithoutPipe));
            continue;
        }
        pollfd entry{g_pipe[0], POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::min(left, kSliceWithoutPipe));
        }
    }
    return false;
}

int StopSource::WakeDescriptor() const {
    return g_pipe[0];
}

void StopSource::Clear() {
    g_signal.store(0);
    g_cause.store(0);
    Drain();
}

bool StopSource::AddChildGroup(pid_t group) {
    for (std::atomic<pid_t>& child : g_children) {
        pid_t expected = 0;
        if (child.compare_exchange_strong(expected, group)) {
            return true;
        }
    }
    return false;
}

void StopSource::RemoveChildGroup(pid_t group) {
    for (std::atomic<pid_t>& child : g_children) {
        pid_t expected = group;
        if (child.compare_exchange_strong(expected, 0)) {
            return;
        }
    }
}

std::string StopSource::SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

StopSignalHandlers::StopSignalHandlers() {
    StopSource::Process(); // made before any handler can run
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls carry on: the waits hear the stop through the wake-up pipe.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &m_oldInterrupt);
    ::sigaction(SIGTERM, &action, &m_oldTerminate);
    ::sigaction(SIGHUP, &action, &m_oldHangup);
}

StopSignalHandlers::~StopSignalHandlers() {
    ::sigaction(SIGINT, &m_oldInterrupt, nullptr);
    ::sigaction(SIGTERM, &m_oldTerminate, nullptr);
    ::sigaction(SIGHUP, &m_oldHangup, nullptr);
}

StopListener::StopListener(std::function<void()> onStop) {
    if (::pipe2(m_quit, O_CLOEXEC) != 0) {
        m_quit[0] = m_quit[1] = -1;
    }
    m_thread = std::thread([this, onStop = std::move(onStop)] {
        const StopSource& stop = StopSource::Process();
        while (!m_end.load()) {
            if (stop.Requested()) {
                onStop();
                return;
            }
            pollfd entries[2] = {{m_quit[0], POLLIN, 0}, {stop.WakeDescriptor(), POLLIN, 0}};
            // Without both descriptors the request and the end are looked for every slice.
            const bool sliced = entries[0].fd < 0 || entries[1].fd < 0;
            const int ready = ::poll(entries, 2, sliced ? static_cast<int>(kSliceWithoutPipe.count()) : -1);
            if (ready > 0 && entries[0].revents != 0) {
                return;
            }
            if (ready < 0 && errno != EINTR) {
                std::this_thread::sleep_for(kSliceWithoutPipe);
            }
        }
    });
}

StopListener::~StopListener() {
    m_end.store(true);
    if (m_quit[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_quit[1], &byte, 1);
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    for (const int fd : m_quit) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

} // namespace platform
