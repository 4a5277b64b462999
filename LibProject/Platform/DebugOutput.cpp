#include "Platform/DebugOutput.h"

#include <mutex>

namespace platform {
namespace {

struct DebugOutputHookSlot {
    std::mutex lock;
    DebugOutputHook hook;
};

DebugOutputHookSlot& Slot() {
    static DebugOutputHookSlot slot;
    return slot;
}

} // namespace

void SetDebugOutputHook(DebugOutputHook hook) {
    auto& slot = Slot();
    std::lock_guard guard(slot.lock);
    slot.hook = std::move(hook);
}

} // namespace platform

void OutputDebugStringA(const char* text) {
    if (text == nullptr) {
        return;
    }
    auto& slot = platform::Slot();
    platform::DebugOutputHook hook;
    {
        std::lock_guard guard(slot.lock);
        hook = slot.hook;
    }
    // Called outside the lock so a hook may log (and log may print debug text) freely.
    if (hook) {
        hook(text);
    }
}
