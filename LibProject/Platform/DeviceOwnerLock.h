// One box, one process: while a process has a box open it holds a write lock on the box's device
// node (or on a simulated box's lock file), so that a run from another run-time folder, session or
// user cannot interleave its commands with ours; the kernel lets go when the process ends.
//
// The lock is an open-file-description lock (fcntl F_OFD_SETLK), so that closing some other
// descriptor of the same file in this process never lets it go. It is still the process's: the
// program and the driver it loads each keep their own copy of the device buses, and both may open
// one box in one process, the second sharing the first one's locked description. Within a copy,
// the openers of one path share one lock object.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class DeviceOwnerLock {
public:
    ~DeviceOwnerLock();
    DeviceOwnerLock(const DeviceOwnerLock&) = delete;
    DeviceOwnerLock& operator=(const DeviceOwnerLock&) = delete;

    // Holds `path` for this process while a returned object lives. Null when another process
    // holds it (`busy` set, `error` naming the path) or when it cannot be opened or locked
    // (`error` names the path and the system's reason). `create` makes a missing lock file
    // (0600); a device node is never made.
    static std::shared_ptr<DeviceOwnerLock> Acquire(const std::string& path, bool create, bool& busy,
                                                    std::string& error);

    // For a real device node that the backend opens itself: as Acquire without `create`, but a
    // node that cannot be opened for the lock (no such node, no right to write it) gives null with
    // `busy` false, and the backend's own open then says what is wrong.
    static std::shared_ptr<DeviceOwnerLock> AcquireNode(const std::string& path, bool& busy, std::string& error);

    const std::string& Path() const { return m_path; }

private:
    DeviceOwnerLock(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}

    int m_fd;
    std::string m_path;
};

// The text of a box another process holds, for the Open error of a bus.
std::string DeviceBusyText(const std::string& path);
// Whether a bus's Open error is that text: the box is there but another process has it open.
bool IsDeviceBusyText(std::string_view error);

} // namespace platform
