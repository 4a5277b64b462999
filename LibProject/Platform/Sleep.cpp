#include "Platform/Sleep.h"

#include <chrono>
#include <mutex>
#include <thread>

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

    void Wait(DWORD milliseconds) {
        SleepHook current;
        {
            std::lock_guard guard(lock);
            current = hook;
        }
        if (current) {
            current(milliseconds);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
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

void ProtocolPause(DWORD milliseconds) {
    ProtocolSlot().Wait(milliseconds);
}

void ProgramWait(DWORD milliseconds) {
    ProgramSlot().Wait(milliseconds);
}

SleepHook SetProtocolPauseHook(SleepHook hook) {
    return ProtocolSlot().Swap(std::move(hook));
}

SleepHook SetProgramWaitHook(SleepHook hook) {
    return ProgramSlot().Swap(std::move(hook));
}

} // namespace platform
