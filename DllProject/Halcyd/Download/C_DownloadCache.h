// Which object each open box last took, so a download of an unchanged file is skipped. The owners
// and paths live in shared memory that every process loading the driver maps, under a named lock;
// the file stamps (modification time and size: a creation time survives a rebuild in place) are
// kept per process, as the shared block cannot vouch for another process's view of a file.
#pragma once

#include "Platform/FileTime.h"
#include "Platform/WinTypes.h"

#include <cstdint>
#include <mutex>
#include <string>

class C_DownloadCache {
public:
    static constexpr int kSlots = 10;
    static constexpr size_t kPathLength = 260;
    static constexpr const char* kSharedName = "Local\\HalcydDownloadCache";
    static constexpr const char* kMutexName = "Local\\HalcydDownloadCacheLock";

    struct Stamp {
        FILETIME modified{};
        uint64_t size = 0;
        bool operator==(const Stamp& other) const {
            return platform::FileTimeTicks(modified) == platform::FileTimeTicks(other.modified) &&
                   size == other.size;
        }
    };

    // The process's cache.
    static C_DownloadCache& Instance();

    // The stamp of a file; false when it cannot be examined.
    static bool StampOf(const std::string& path, Stamp* stamp);

    // Walks the slots for the box: true (nothing written) when `mayKeep`, the box took this file
    // with this stamp last and no download is forced; else the box's slot (a free one, or the
    // last) takes path and stamp, the forced flag is cleared and *slot says which.
    bool Lookup(int32_t owner, const std::string& path, const Stamp& stamp, bool mayKeep, int* slot);
    // Frees a slot after a failed download, so the next call downloads again.
    void Release(int slot);
    void SetForced();
    bool Forced();
    // Every slot free and nothing forced (tests and a fresh start).
    void Clear();

private:
    C_DownloadCache();
    struct Shared;
    Shared* Block();

    std::mutex m_lock;
    Stamp m_stamps[kSlots];
    Shared* m_local = nullptr;
};
