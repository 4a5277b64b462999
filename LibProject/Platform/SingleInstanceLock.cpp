#include "Platform/SingleInstanceLock.h"

#include "Platform/KernelObjectName.h"
#include "Platform/RuntimeDirectory.h"

#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

SingleInstanceLock::SingleInstanceLock(std::string_view name) {
    const std::string_view bare = StripKernelNamespace(name);
    if (bare.empty()) {
        m_error = "a single-instance claim needs a name";
        return;
    }
    const std::string fileName = EscapeKernelObjectName(bare) + ".instance";
    if (fileName.size() > NAME_MAX) {
        m_error = "single-instance name too long for a file name: " + std::string(name);
        return;
    }
    std::string folderError;
    const std::string folder = RuntimeDirectory::Prepare(&folderError);
    if (folder.empty()) {
        m_error = "single-instance claim " + std::string(name) + ": " + folderError;
        return;
    }
    const std::string path = folder + "/" + fileName;
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        m_error = "cannot open lock file " + path + ": " + std::generic_category().message(errno);
        return;
    }
    int result;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_status = Status::First;
        return;
    }
    const int cause = errno;
    ::close(m_fd);
    m_fd = -1;
    if (cause == EWOULDBLOCK) {
        m_status = Status::AlreadyExists;
    } else {
        m_error = "cannot lock " + path + ": " + std::generic_category().message(cause);
    }
}

SingleInstanceLock::~SingleInstanceLock() {
    Release();
}

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : m_status(other.m_status), m_error(std::move(other.m_error)), m_fd(std::exchange(other.m_fd, -1)) {
    other.m_status = Status::Failed;
}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
    if (this != &other) {
        Release();
        m_status = std::exchange(other.m_status, Status::Failed);
        m_error = std::move(other.m_error);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void SingleInstanceLock::Release() {
    if (m_fd >= 0) {
        ::close(m_fd); // the only descriptor of its open file: closing it drops the claim
        m_fd = -1;
    }
}

} // namespace platform
