// The one pause every protocol wait goes through (settle times, busy polls), so a simulated run
// can skip them and tests never wait for real.
#pragma once

#include "Platform/WinTypes.h"

#include <functional>

namespace platform {

using SleepHook = std::function<void(DWORD milliseconds)>;

// Replaces the pause (an empty hook restores the real one); returns the previous hook.
SleepHook SetSleepHook(SleepHook hook);

} // namespace platform

// Pauses the calling thread through the installed hook (a real sleep by default).
void Sleep(DWORD milliseconds);
