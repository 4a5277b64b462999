#include "Platform/Sleep.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace platform {
namespace {

struct HookSlot {
    std::mutex lock;
    SleepHook hook;
};

HookSlot& Slot() {
    static HookSlot slot;
    return slot;
}

} // namespace

SleepHook SetSleepHook(SleepHook hook) {
    auto& slot = Slot();
    std::lock_guard guard(slot.lock);
    std::swap(slot.hook, hook);
    return hook;
}

} // namespace platform

void Sleep(DWORD milliseconds) {
    auto& slot = platform::Slot();
    platform::SleepHook hook;
    {
        std::lock_guard guard(slot.lock);
        hook = slot.hook;
    }
    if (hook) {
        hook(milliseconds);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}
