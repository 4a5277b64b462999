#include "App/ConsoleStopSignals.h"

#include "Settings/sInterruptRecord.h"

#include <unistd.h>

namespace {

extern "C" void OnStopSignal(int signal) {
    // Only a lock-free store and _exit: both may run in a signal handler.
    if (g_InterruptRecord.StopSignal.exchange(signal) != 0) {
        ::_exit(128 + signal);
    }
}

} // namespace

ConsoleStopSignals::ConsoleStopSignals() {
    static_assert(decltype(g_InterruptRecord.StopSignal)::is_always_lock_free);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls carry on: a stop is taken at a step boundary, not inside a transfer.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &m_oldInterrupt);
    ::sigaction(SIGTERM, &action, &m_oldTerminate);
}

ConsoleStopSignals::~ConsoleStopSignals() {
    ::sigaction(SIGINT, &m_oldInterrupt, nullptr);
    ::sigaction(SIGTERM, &m_oldTerminate, nullptr);
}

int ConsoleStopSignals::Received() {
    return g_InterruptRecord.StopSignal.load();
}

std::string ConsoleStopSignals::Name(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "signal " + std::to_string(signal);
}
