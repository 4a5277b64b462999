/*
 * Runs both kinds of wait through one slot type: a stop already requested ends the wait at once,
 * otherwise an installed hook takes it, otherwise the stop source waits. Each kind has its own
 * slot, so replacing one hook leaves the other alone.
 */
#include "Platform/Sleep.h"

#include "Platform/StopSource.h"

#include <chrono>
#include <mutex>

namespace platform {
namespace {

struct SleepHookSlot {
    std::mutex lock;
    SleepHook hook;

    SleepHook Swap(SleepHook replacement) {
        std::lock_guard guard(lock);
        std::swap(hook, replacement);
        return replacement;
    }

    bool Wait(DWORD milliseconds) {
        const StopSource& stop = StopSource::Process();
        if (stop.Requested()) {
            return false;
        }
        SleepHook current;
        {
            // The hook is copied and then called without the lock, so a long hook does not block
            // Swap and may even replace itself.
            std::lock_guard guard(lock);
            current = hook;
        }
        if (current) {
            current(milliseconds);
            return !stop.Requested();
        }
        return stop.Wait(std::chrono::milliseconds(milliseconds));
    }
};

SleepHookSlot& ProtocolSlot() {
    static SleepHookSlot slot;
    return slot;
}

SleepHookSlot& ProgramSlot() {
    static SleepHookSlot slot;
    return slot;
}

} // namespace

bool ProtocolPause(DWORD milliseconds) {
    return ProtocolSlot().Wait(milliseconds);
}

bool ProgramWait(DWORD milliseconds) {
    return ProgramSlot().Wait(milliseconds);
}

SleepHook SetProtocolPauseHook(SleepHook hook) {
    return ProtocolSlot().Swap(std::move(hook));
}

SleepHook SetProgramWaitHook(SleepHook hook) {
    return ProgramSlot().Swap(std::move(hook));
}

} // namespace platform
