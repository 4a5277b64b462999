// SIGINT (Ctrl-C in a terminal) and SIGTERM during a console run are stop requests: the first
// one only records the signal, and the run stops at its next step boundary through the road an
// external interrupt takes (the box left as that road leaves it); the run then says it was
// stopped and fails. A run that had done and checked every step before it reached such a
// boundary keeps its success. A second one ends the process at once.
#pragma once

#include <csignal>
#include <string>

class ConsoleStopSignals {
public:
    // Installs the handlers; the destructor puts the earlier ones back.
    ConsoleStopSignals();
    ~ConsoleStopSignals();
    ConsoleStopSignals(const ConsoleStopSignals&) = delete;
    ConsoleStopSignals& operator=(const ConsoleStopSignals&) = delete;

    // The signal that asked the run to stop, 0 while none did.
    static int Received();
    // "SIGTERM", "SIGINT".
    static std::string Name(int signal);

private:
    struct sigaction m_oldInterrupt {};
    struct sigaction m_oldTerminate {};
};
