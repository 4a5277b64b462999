#include "Platform/NamedMutex.h"

#include "Platform/ErrnoText.h"
#include "Platform/KernelObjectName.h"
#include "Platform/RuntimeDirectory.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

struct NamedMutex::Entry {
    explicit Entry(std::string lockPath) : path(std::move(lockPath)) {}
    ~Entry() {
        if (fd >= 0) {
            ::flock(fd, LOCK_UN);
            ::close(fd);
        }
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    const std::string path;
    std::mutex guard;
    std::condition_variable released;
    // Set from the moment a thread starts taking the file lock, so other threads of the
    // process queue behind it; `count` is its number of holds once the file lock is taken.
    std::thread::id owner;
    unsigned count = 0;
    int fd = -1;
};

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

// One entry per lock file; objects keep their entry alive, the map only finds it.
class Registry {
public:
    std::shared_ptr<NamedMutex::Entry> Find(const std::string& path) {
        std::lock_guard lock(m_guard);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            it = it->second.expired() ? m_entries.erase(it) : std::next(it);
        }
        if (auto existing = m_entries[path].lock()) {
            return existing;
        }
        auto entry = std::make_shared<NamedMutex::Entry>(path);
        m_entries[path] = entry;
        return entry;
    }

private:
    std::mutex m_guard;
    std::map<std::string, std::weak_ptr<NamedMutex::Entry>> m_entries;
};

Registry& Entries() {
    static Registry registry;
    return registry;
}

void SetError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

using Clock = std::chrono::steady_clock;

// Takes the file lock for the thread that has claimed the entry; polls until the deadline.
WaitResult TakeFileLock(NamedMutex::Entry& entry, bool forever, Clock::time_point deadline,
                        std::string* error) {
    const int fd = ::open(entry.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetError(error, "cannot open lock file " + entry.path + ": " + ErrnoText(errno));
        return WaitResult::Failed;
    }
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            entry.fd = fd; // only the claiming thread touches fd until it lets go
            return WaitResult::Acquired;
        }
        const int cause = errno;
        if (cause != EWOULDBLOCK && cause != EINTR) {
            ::close(fd);
            SetError(error, "cannot lock " + entry.path + ": " + ErrnoText(cause));
            return WaitResult::Failed;
        }
        const auto now = Clock::now();
        if (!forever && now >= deadline) {
            ::close(fd);
            return WaitResult::TimedOut;
        }
        std::this_thread::sleep_for(forever ? kPollInterval
                                            : std::min<Clock::duration>(kPollInterval, deadline - now));
    }
}

} // namespace

NamedMutex::NamedMutex(std::string_view name) : m_name(name) {
    const std::string_view bare = StripKernelNamespace(name);
    if (bare.empty()) {
        m_setupError = "a named lock needs a name";
        return;
    }
    const std::string fileName = EscapeKernelObjectName(bare) + ".lock";
    if (fileName.size() > NAME_MAX) {
        m_setupError = "lock name too long for a file name: " + m_name;
        return;
    }
    std::string folderError;
    const std::string folder = RuntimeDirectory::Prepare(&folderError);
    if (folder.empty()) {
        m_setupError = "named lock " + m_name + ": " + folderError;
        return;
    }
    m_path = folder + "/" + fileName;
    m_entry = Entries().Find(m_path);
}

NamedMutex::~NamedMutex() = default;

WaitResult NamedMutex::Lock(std::chrono::milliseconds timeout, std::string* error) {
    if (!m_entry) {
        SetError(error, m_setupError);
        return WaitResult::Failed;
    }
    Entry& entry = *m_entry;
    const auto self = std::this_thread::get_id();
    // Win32 callers pass INFINITE (0xFFFFFFFF ms); nothing that long needs a deadline.
    const bool forever = timeout.count() < 0 || timeout >= std::chrono::milliseconds(0xFFFFFFFFLL);
    const auto deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;

    std::unique_lock lock(entry.guard);
    if (entry.owner == self && entry.count > 0) {
        ++entry.count;
        return WaitResult::Acquired;
    }
    const auto free = [&] { return entry.owner == std::thread::id(); };
    if (forever) {
        entry.released.wait(lock, free);
    } else if (!entry.released.wait_until(lock, deadline, free)) {
        return WaitResult::TimedOut;
    }
    entry.owner = self;
    lock.unlock();

    // Other threads of this process now wait on the entry; only other processes remain.
    const WaitResult result = TakeFileLock(entry, forever, deadline, error);

    lock.lock();
    if (result == WaitResult::Acquired) {
        entry.count = 1;
    } else {
        entry.owner = std::thread::id();
        entry.released.notify_all();
    }
    return result;
}

bool NamedMutex::Unlock() {
    if (!m_entry) {
        return false;
    }
    Entry& entry = *m_entry;
    std::lock_guard lock(entry.guard);
    if (entry.owner != std::this_thread::get_id() || entry.count == 0) {
        return false;
    }
    if (--entry.count > 0) {
        return true;
    }
    // Unlock before close: should the descriptor have been duplicated, the lock still goes.
    ::flock(entry.fd, LOCK_UN);
    ::close(entry.fd);
    entry.fd = -1;
    entry.owner = std::thread::id();
    // Every waiter rechecks: one whose deadline passes just now must not swallow the wake-up.
    entry.released.notify_all();
    return true;
}

bool NamedMutex::IsHeldByThisThread() const {
    if (!m_entry) {
        return false;
    }
    std::lock_guard lock(m_entry->guard);
    return m_entry->owner == std::this_thread::get_id() && m_entry->count > 0;
}

} // namespace platform
