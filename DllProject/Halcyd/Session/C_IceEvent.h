// A manual-reset event: set until reset, waited for with a time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Holds one flag under a mutex. Set wakes all waiters, and Wait returns true at once if the flag
// is already set, false on time-out. Waiting does not clear it, so Reset must come before the next
// use.
class C_IceEvent {
public:
    void Set() {
        std::lock_guard guard(m_lock);
        m_set = true;
        m_changed.notify_all();
    }
    void Reset() {
        std::lock_guard guard(m_lock);
        m_set = false;
    }
    bool IsSet() const {
        std::lock_guard guard(m_lock);
        return m_set;
    }
    bool Wait(std::chrono::milliseconds timeout) const {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, timeout, [this] { return m_set; });
    }

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    bool m_set = false;
};
