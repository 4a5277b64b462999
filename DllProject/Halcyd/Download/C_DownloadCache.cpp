/*
 * Remembers which file each owner last used, so that Lookup can tell whether that file is
 * unchanged. Owners, paths and the forced flag lie in memory shared between processes, while the
 * stamps stay in this object. Operations on the block take m_lock first and the cross-process lock
 * second; keep that order. If the shared memory cannot be created, a block of this process takes
 * its place and the rest of the code works the same.
 */
#include "Download/C_DownloadCache.h"

#include "Common/Log/GetAppLogger.h"
#include "Platform/NamedMutex.h"
#include "Platform/SharedMemory.h"

#include <sys/stat.h>

#include <cstring>

// Processes map this same layout, so it holds fixed-width fields and inline paths, no pointers. An
// owner of -1 marks a free slot.
struct C_DownloadCache::Shared {
    uint32_t magic;
    int32_t forced;
    int32_t owner[kSlots];
    char path[kSlots][kPathLength];
};

namespace {

constexpr uint32_t kMagic = 0x48444331; // marks a block whose slots were set free once

// The cross-process lock for one operation; a lock that cannot be had leaves the walk to the
// process's own lock (the block itself never takes a torn write of ours).
class CacheLock {
public:
    CacheLock() : m_held(Mutex().Lock(std::chrono::milliseconds(5000)) == platform::WaitResult::Acquired) {}
    ~CacheLock() {
        // Unlock only what was acquired; the wait may have ended without the lock.
        if (m_held) {
            Mutex().Unlock();
        }
    }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;

private:
    static platform::NamedMutex& Mutex() {
        static platform::NamedMutex mutex(C_DownloadCache::kMutexName);
        return mutex;
    }
    bool m_held;
};

platform::SharedMemory& Memory() {
    static platform::SharedMemory memory;
    return memory;
}

} // namespace

C_DownloadCache& C_DownloadCache::Instance() {
    static C_DownloadCache cache;
    return cache;
}

C_DownloadCache::C_DownloadCache() {
    CacheLock lock;
    platform::SharedMemory& memory = Memory();
    if (memory.Create(kSharedName, sizeof(Shared)) == platform::SharedMemory::CreateResult::Failed) {
        GetAppLogger()->LogAt("C_DownloadCache: %s; the cache stays in this process", 1, __FILE__, __LINE__,
                              memory.LastError().c_str());
        static Shared local;
        // Static storage starts zeroed, so the magic test below fails and this block is set up
        // too.
        m_local = &local;
    }
    Shared* block = Block();
    if (block->magic != kMagic) {
        std::memset(block, 0, sizeof(Shared));
        // Zero would read as a slot held by owner 0, so free slots need the explicit -1.
        for (int32_t& owner : block->owner) {
            owner = -1;
        }
        block->magic = kMagic;
    }
}

C_DownloadCache::Shared* C_DownloadCache::Block() {
    return m_local != nullptr ? m_local : reinterpret_cast<Shared*>(Memory().Data());
}

bool C_DownloadCache::StampOf(const std::string& path, Stamp* stamp) {
    struct stat status {};
    if (stamp == nullptr || ::stat(path.c_str(), &status) != 0) {
        return false;
    }
    stamp->modified = platform::FileTimeFromTimespec(status.st_mtim);
    stamp->size = static_cast<uint64_t>(status.st_size);
    return true;
}

bool C_DownloadCache::Lookup(int32_t owner, const std::string& path, const Stamp& stamp, bool mayKeep,
                             int* slot) {
    std::lock_guard guard(m_lock);
    CacheLock lock;
    Shared* block = Block();
    // The last slot is the fallback, taken over when all slots belong to other owners.
    int chosen = kSlots - 1;
    for (int i = 0; i < kSlots; ++i) {
        if (block->owner[i] == -1) {
            chosen = i;
            break;
        }
        if (block->owner[i] != owner) {
            continue;
        }
        // Paths name files as the system does: exactly.
        if (mayKeep && std::strncmp(block->path[i], path.c_str(), kPathLength) == 0 && m_stamps[i] == stamp &&
            block->forced == 0) {
            if (slot != nullptr) {
                *slot = i;
            }
            return true;
        }
        // The owner's slot is reused for the new file.
        chosen = i;
        break;
    }
    block->owner[chosen] = owner;
    std::memset(block->path[chosen], 0, kPathLength);
    std::strncpy(block->path[chosen], path.c_str(), kPathLength - 1);
    m_stamps[chosen] = stamp;
    // The forced flag works once: it turns a match into a miss, and a miss clears it.
    block->forced = 0;
    if (slot != nullptr) {
        *slot = chosen;
    }
    return false;
}

void C_DownloadCache::Release(int slot) {
    if (slot < 0 || slot >= kSlots) {
        return;
    }
    std::lock_guard guard(m_lock);
    CacheLock lock;
    // Path and stamp may stay, since Lookup tests for a free slot before it compares them.
    Block()->owner[slot] = -1;
}

void C_DownloadCache::SetForced() {
    std::lock_guard guard(m_lock);
    CacheLock lock;
    Block()->forced = 1;
}

bool C_DownloadCache::Forced() {
    std::lock_guard guard(m_lock);
    CacheLock lock;
    return Block()->forced != 0;
}

void C_DownloadCache::Clear() {
    std::lock_guard guard(m_lock);
    CacheLock lock;
    Shared* block = Block();
    for (int i = 0; i < kSlots; ++i) {
        block->owner[i] = -1;
        std::memset(block->path[i], 0, kPathLength);
        m_stamps[i] = Stamp{};
    }
    block->forced = 0;
}
