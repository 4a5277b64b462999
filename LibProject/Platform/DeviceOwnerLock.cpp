#include "Platform/DeviceOwnerLock.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

// The locks this copy holds, by path: a second opener shares the first one's.
std::map<std::string, std::weak_ptr<DeviceOwnerLock>>& Registry() {
    static std::map<std::string, std::weak_ptr<DeviceOwnerLock>> registry;
    return registry;
}

} // namespace

DeviceOwnerLock::~DeviceOwnerLock() {
    ::close(m_fd);
}

std::string DeviceBusyText(const std::string& path) {
    return "Already other process access: " + path + " is held by another process";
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
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        error = "cannot open " + path + " to lock it: " + std::strerror(errno);
        return nullptr;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &whole) != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EAGAIN || code == EACCES) {
            busy = true;
            error = DeviceBusyText(path);
        } else {
            error = "cannot lock " + path + ": " + std::strerror(code);
        }
        return nullptr;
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
