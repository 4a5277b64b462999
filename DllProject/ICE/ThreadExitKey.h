// Runs a hook when a thread that has called the library ends, and never after the library is gone:
// the key is deleted on unload, so threads that end later call nothing of ours.
#pragma once

#include <pthread.h>

namespace tindle {

class ThreadExitKey {
public:
    using Hook = void (*)(void* context);

    explicit ThreadExitKey(Hook hook);
    ~ThreadExitKey();
    ThreadExitKey(const ThreadExitKey&) = delete;
    ThreadExitKey& operator=(const ThreadExitKey&) = delete;

    // The calling thread will run the hook with `context` when it ends.
    void Arm(void* context);

private:
    pthread_key_t m_key{};
    bool m_created = false;
};

} // namespace tindle
