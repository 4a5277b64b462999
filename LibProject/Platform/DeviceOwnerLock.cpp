#include "Platform/DeviceOwnerLock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view kBusyText = "Already other process access";

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

// The locks this copy holds, by path: a second opener shares the first one's.
std::map<std::string, std::weak_ptr<DeviceOwnerLock>>& Registry() {
    static std::map<std::string, std::weak_ptr<DeviceOwnerLock>> registry;
    return registry;
}

// 0 when the write lock on the whole file was taken through `fd`'s open file description, else
// errno. The lock belongs to the description: closing another descriptor of the file in this
// process (a backend's own, or the other copy's) leaves it alone, as a process-wide record lock
// would not.
int LockWhole(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &whole) == 0 ? 0 : errno;
}

bool IsBusy(int code) {
    return code == EAGAIN || code == EACCES;
}

// The lock is held in this process already when another descriptor of the same file shares a
// locked description: the other copy of the buses (program and driver each have one), which this
// copy's registry cannot see. Sharing that description (dup) keeps the box this process's until
// the last holder in either copy lets go. Returns the duplicate, or -1 when no descriptor of this
// process holds it.
int ShareHeldDescription(int own, const struct stat& file) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        struct stat other {};
        if (fd == own || ::fstat(fd, &other) != 0 || other.st_dev != file.st_dev ||
            other.st_ino != file.st_ino) {
            continue;
        }
        const int shared = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (shared < 0) {
            continue;
        }
        // Taking the lock again on a description that holds it succeeds; on any other it is busy.
        if (LockWhole(shared) == 0) {
            return shared;
        }
        ::close(shared);
    }
    return -1;
}

// The other processes that have `path` open, "pid <n> (<name>)" each: the lock itself cannot
// say (an open-file-description lock has no owning process), but whoever holds it has the file
// open. Only processes this user may look at are seen.
std::string HoldersOf(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) {
        return {};
    }
    const std::string self = std::to_string(::getpid());
    std::string holders;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) {
            continue;
        }
        std::error_code unreadable;
        for (const auto& entry : std::filesystem::directory_iterator(process.path() / "fd", unreadable)) {
            struct stat other {};
            if (::stat(entry.path().c_str(), &other) != 0 || other.st_dev != file.st_dev ||
                other.st_ino != file.st_ino) {
                continue;
            }
            std::string name;
            if (std::FILE* comm = std::fopen((process.path() / "comm").c_str(), "re")) {
                char text[64] = {};
                if (std::fgets(text, sizeof text, comm) != nullptr) {
                    name = text;
                    name.erase(name.find_last_not_of('\n') + 1);
                }
                std::fclose(comm);
            }
            holders += (holders.empty() ? "" : ", ") + ("pid " + pid) + (name.empty() ? "" : " (" + name + ")");
            break;
        }
    }
    return holders;
}

} // namespace

DeviceOwnerLock::~DeviceOwnerLock() {
    ::close(m_fd);
}

std::string DeviceBusyText(const std::string& path) {
    std::string text = std::string(kBusyText) + ": " + path + " is held by another process";
    if (const std::string holders = HoldersOf(path); !holders.empty()) {
        text += " (open in " + holders + ")";
    }
    return text;
}

bool IsDeviceBusyText(std::string_view error) {
    return error.starts_with(kBusyText);
}

std::shared_ptr<DeviceOwnerLock> DeviceOwnerLock::Acquire(const std::string& path, bool create, bool& busy,
                                                          std::string& error) {
    busy = false;
    std::lock_guard guard(RegistryMutex());
    auto& registry = Registry();
    if (auto held = registry[path].lock()) {
        return held;
    }
    // Non-blocking: opening a node must never wait on the device.
    const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        error = "cannot open " + path + " to lock it: " + std::strerror(errno);
        return nullptr;
    }
    if (const int code = LockWhole(fd); code != 0) {
        struct stat file {};
        const int shared = IsBusy(code) && ::fstat(fd, &file) == 0 ? ShareHeldDescription(fd, file) : -1;
        ::close(fd);
        if (shared < 0) {
            if (IsBusy(code)) {
                busy = true;
                error = DeviceBusyText(path);
            } else {
                error = "cannot lock " + path + ": " + std::strerror(code);
            }
            return nullptr;
        }
        fd = shared;
    }
    std::shared_ptr<DeviceOwnerLock> lock(new DeviceOwnerLock(fd, path));
    registry[path] = lock;
    return lock;
}

std::shared_ptr<DeviceOwnerLock> DeviceOwnerLock::AcquireNode(const std::string& path, bool& busy,
                                                              std::string& error) {
    std::string reason;
    std::shared_ptr<DeviceOwnerLock> lock = Acquire(path, false, busy, reason);
    if (busy) {
        error = reason;
    }
    return lock;
}

} // namespace platform
