// A mutex shared by every process of the user under a name: the stand-in for CreateMutex,
// WaitForSingleObject with a time-out and ReleaseMutex.
//
// Across processes it is a flock on "<name>.lock" in the run-time folder. The file is opened
// only while the lock is held and with O_CLOEXEC, so a tool the holder starts never inherits
// it (an inherited descriptor would keep the lock after its holder let go); the kernel drops
// the lock when the holder dies, so a crashed program never blocks the next one. Lock files
// stay in the folder: removing one while another process waits on it would split the lock.
//
// Inside the process every object of one name shares one entry with a real mutex, so a second
// thread waits just as another process would (flock alone knows only open files, not threads),
// and the thread that holds the lock may take it again (it must release it as many times).
// A wait with a time-out polls in short sleeps: flock itself cannot time out.
//
// Unlike Windows there is no "abandoned" hand-over: a thread that ends while it holds the lock
// keeps it held for this process until the last object of the name goes, so release it before
// a thread ends. O_CLOEXEC covers started programs (posix_spawn, exec), not a bare fork.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class WaitResult {
    Acquired, // the calling thread holds the lock now
    TimedOut, // another thread or process held it for the whole wait
    Failed,   // the lock file could not be used (the error text says why)
};

class NamedMutex {
public:
    static constexpr std::chrono::milliseconds kForever = std::chrono::milliseconds::max();

    // Names the lock without taking it (CreateMutex, not initially owned). "Global\" and
    // "Local\" prefixes are dropped. Nothing fails here: a bad name or run-time folder makes
    // every Lock return Failed with the reason.
    explicit NamedMutex(std::string_view name);
    // The lock stays with its thread while other objects of the same name exist; the last one
    // to go releases it.
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Waits up to `timeout` (0 tries once; kForever, a negative time or 0xFFFFFFFF ms, Win32's
    // INFINITE, wait for good). `error`, when given,
    // receives the reason of a Failed result.
    WaitResult Lock(std::chrono::milliseconds timeout, std::string* error = nullptr);
    WaitResult Lock() { return Lock(kForever); }
    bool TryLock() { return Lock(std::chrono::milliseconds(0)) == WaitResult::Acquired; }

    // Releases one hold of the calling thread; false when that thread does not hold the lock.
    bool Unlock();

    bool IsHeldByThisThread() const;
    const std::string& Name() const { return m_name; }
    // The lock file, empty when the run-time folder could not be prepared.
    const std::string& LockFilePath() const { return m_path; }

    struct Entry; // the per-name state shared by every object of that name in the process

    // Holds the lock for a scope; check Result() (or the bool) before relying on it.
    class ScopedLock {
    public:
        ScopedLock(NamedMutex& mutex, std::chrono::milliseconds timeout, std::string* error = nullptr)
            : m_mutex(mutex), m_result(mutex.Lock(timeout, error)) {}
        ~ScopedLock() {
            if (m_result == WaitResult::Acquired) {
                m_mutex.Unlock();
            }
        }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;

        WaitResult Result() const { return m_result; }
        explicit operator bool() const { return m_result == WaitResult::Acquired; }

    private:
        NamedMutex& m_mutex;
        WaitResult m_result;
    };

private:
    std::string m_name;
    std::string m_path;
    std::string m_setupError;
    std::shared_ptr<Entry> m_entry;
};

} // namespace platform
