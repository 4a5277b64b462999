/*
 * Both lookups ask the process-wide stop source, so neither needs an object.
 */
#include "App/ConsoleStopSignals.h"

int ConsoleStopSignals::Received() {
    return platform::StopSource::Process().Signal();
}

std::string ConsoleStopSignals::Name(int signal) {
    return platform::StopSource::SignalName(signal);
}
