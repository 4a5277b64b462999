// The process's one stop request. Whatever asks a run to stop (SIGINT, SIGTERM or SIGHUP, the
// outside stop flag of /EnableInterrupt, the window's close) calls Request; every wait of the
// program (box command waits and their retries, protocol pauses, power-up and erase waits,
// polls, sleeps, the wait for a child process) hears it at once through Wait or the wake-up
// descriptor, so no stop waits for a time-out to pass. Each deliverable has its own copy.
//
// A stop is sticky until Clear: a run that began after it ends at once, as a run in progress
// does, and the run's outcome is a failure.
#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <sys/types.h>

namespace platform {

enum class StopCause : int {
    None = 0,
    Signal,      // SIGINT, SIGTERM, SIGHUP: Signal() tells which
    OutsideFlag, // the shared stop byte or the interrupt file another process set
    WindowClose, // the main window is closing
    Other,       // a caller's own reason (tests)
};

class StopSource {
public:
    // The process's one instance.
    static StopSource& Process();

    // Asks the process to stop; the first cause is kept. Safe from any thread.
    void Request(StopCause cause);
    // The same from a signal handler: only async-signal-safe calls.
    void RequestFromSignal(int signal);

    bool Requested() const;
    StopCause Cause() const;
    // The signal when the cause is Signal, else 0.
    int Signal() const;
    // What asked for the stop, for an "Error: " line: "SIGINT", "the outside stop flag",
    // "the window's close"; empty while none did.
    std::string Describe() const;

    // Sleeps up to the duration or until a stop; true when the whole time passed without one.
    bool Wait(std::chrono::milliseconds duration) const;
    // Readable from the moment a stop is requested until Clear: for poll() beside other
    // descriptors (a child's output pipe). -1 when the descriptor could not be made (Wait
    // then falls back to short slices).
    int WakeDescriptor() const;

    // Forgets the request: a window starting a new run, or a test.
    void Clear();

    // A child tool's process group, while it runs. A stop ends it through the wait that runs
    // it; a second signal, which ends this process at once, kills these groups first and then
    // every other descendant (Descendants.h), so no tool is left running. False when every slot is taken (the wait still ends the tool).
    bool AddChildGroup(pid_t group);
    void RemoveChildGroup(pid_t group);

    // "SIGINT", "SIGTERM", "SIGHUP", else "signal N".
    static std::string SignalName(int signal);

    StopSource(const StopSource&) = delete;
    StopSource& operator=(const StopSource&) = delete;

private:
    StopSource();
    ~StopSource() = default;
};

// Installs SIGINT, SIGTERM and SIGHUP handlers that request the process stop; the destructor
// puts the earlier handlers back. A signal while a stop is already requested, whatever asked for
// it, ends the process at once with 128 + the signal, and every process it started with it.
class StopSignalHandlers {
public:
    StopSignalHandlers();
    ~StopSignalHandlers();
    StopSignalHandlers(const StopSignalHandlers&) = delete;
    StopSignalHandlers& operator=(const StopSignalHandlers&) = delete;

private:
    struct sigaction m_oldInterrupt {};
    struct sigaction m_oldTerminate {};
    struct sigaction m_oldHangup {};
};

// Calls `onStop` once, on a thread of its own, when the process is asked to stop (at once when
// it already is): for a loop that waits on nothing of ours, such as the window's. The destructor
// ends the thread without calling it.
class StopListener {
public:
    explicit StopListener(std::function<void()> onStop);
    ~StopListener();
    StopListener(const StopListener&) = delete;
    StopListener& operator=(const StopListener&) = delete;

private:
    int m_quit[2] = {-1, -1};
    std::atomic<bool> m_end{false};
    std::thread m_thread;
};

} // namespace platform
