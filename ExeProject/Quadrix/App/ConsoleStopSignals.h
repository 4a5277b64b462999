// SIGINT (Ctrl-C in a terminal), SIGTERM and SIGHUP during a console run are stop requests of
// the process's one stop source: every wait hears them at once, a run stopped before its first
// chip-changing command changes nothing, one stopped after it ends with the command in hand, and
// the run says it was stopped and fails. A second one ends the process at once.
#pragma once

#include "Platform/StopSource.h"

#include <string>

class ConsoleStopSignals {
public:
    // Installs the handlers; the destructor puts the earlier ones back.
    ConsoleStopSignals() = default;

    // The signal that asked the run to stop, 0 while none did.
    static int Received();
    // "SIGTERM", "SIGINT", "SIGHUP".
    static std::string Name(int signal);

private:
    platform::StopSignalHandlers m_handlers;
};
