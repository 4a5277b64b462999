// The driver's own clock and pause. Pauses go through the injectable Sleep; when a simulated run
// skips them, the clock still moves on by the pause asked for, so every time limit of the driver
// (status polls, halt waits, the restart wait) ends after as many pauses as it would for real.
#pragma once

#include "Platform/WinTypes.h"

#include <atomic>
#include <chrono>
#include <cstdint>

class C_IceClock {
public:
    C_IceClock() : m_start(std::chrono::steady_clock::now()) {}
    // Milliseconds since the clock was made.
    uint64_t Now() const;
    void Pause(DWORD milliseconds);

private:
    std::chrono::steady_clock::time_point m_start;
    // Pause time that Sleep did not spend.
    std::atomic<uint64_t> m_skipped{0};
};
