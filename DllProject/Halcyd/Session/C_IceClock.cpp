/*
 * Reads a steady clock and adds the pause time that was asked for but not slept.
 */
#include "Session/C_IceClock.h"

#include "Platform/Sleep.h"

uint64_t C_IceClock::Now() const {
    const auto real =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
            .count();
    return static_cast<uint64_t>(real) + m_skipped.load();
}

void C_IceClock::Pause(DWORD milliseconds) {
    const auto before = std::chrono::steady_clock::now();
    platform::ProtocolPause(milliseconds);
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
            .count();
    // Asked for 500 ms and back after 20, the clock gains 480; a pause that overran adds nothing.
    if (spent < static_cast<int64_t>(milliseconds)) {
        m_skipped += milliseconds - static_cast<uint64_t>(spent);
    }
}
