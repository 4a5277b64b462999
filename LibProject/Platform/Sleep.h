// The two kinds of waits. A protocol pause is what a box needs between steps (settle times, HID
// pacing, busy retries' pauses, a chip's boot wait): a simulated run may skip it and count it. A
// wait of the program's own (a page's check interval, a worker's idle slice, a retry of its own
// files, a poll) always takes its time, simulated or not, or an idle window spins.
#pragma once

#include "Platform/WinTypes.h"

#include <functional>

namespace platform {

using SleepHook = std::function<void(DWORD milliseconds)>;

// Both kinds end early when the process is asked to stop (StopSource): they answer true when
// the whole time passed without a stop request, false when one came before or during it.

// A pause a box's protocol asks for; goes through the protocol-pause hook when one is installed.
bool ProtocolPause(DWORD milliseconds);

// A wait of the program's own; a real sleep unless a test installs the program-wait hook.
bool ProgramWait(DWORD milliseconds);

// Replace the pause of one kind (an empty hook restores the real one); return the previous hook.
// Only tests and benchmarks replace program waits; a simulation folder touches protocol pauses.
SleepHook SetProtocolPauseHook(SleepHook hook);
SleepHook SetProgramWaitHook(SleepHook hook);

} // namespace platform
