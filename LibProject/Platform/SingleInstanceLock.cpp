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

namespace {

// 0 or the errno of a flock that was not interrupted.
int Flock(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

class UniqueFd {
public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

SingleInstanceLock::SingleInstanceLock(std::string_view name) {
    const std::string_view bare = StripKernelNamespace(name);
    if (bare.empty()) {
        m_error = "a single-instance claim needs a name";
        return;
    }
    const std::string fileName = EscapeKernelObjectName(bare) + ".instance";
    if (fileName.size() + std::string_view(".gate").size() > NAME_MAX) {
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
    // Every instance of a name, first or not, holds a shared lock for its life, as every instance
    // holds a handle to the mutex: the name exists as long as any of them runs, so a window that
    // replaced an older one still makes the next start ask. The first one learns it is first by an
    // exclusive lock that it then turns into a shared one; the gate makes test and turn one step
    // for every process, since flock converts a lock by dropping it first.
    const std::string gatePath = path + ".gate";
    UniqueFd gate(::open(gatePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (gate.get() < 0) {
        m_error = "cannot open lock file " + gatePath + ": " + std::generic_category().message(errno);
        return;
    }
    if (const int cause = Flock(gate.get(), LOCK_EX); cause != 0) {
        m_error = "cannot lock " + gatePath + ": " + std::generic_category().message(cause);
        return;
    }
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        m_error = "cannot open lock file " + path + ": " + std::generic_category().message(errno);
        return;
    }
    const int cause = Flock(m_fd, LOCK_EX | LOCK_NB);
    if (cause == 0) {
        m_status = Status::First;
        // Under the gate no one else holds or wants the lock: the conversion cannot lose it.
        Flock(m_fd, LOCK_SH);
        return;
    }
    if (cause == EWOULDBLOCK) {
        m_status = Status::AlreadyExists;
        // The others hold shared locks only (the exclusive one lives only under the gate we hold).
        if (Flock(m_fd, LOCK_SH | LOCK_NB) == 0) {
            return;
        }
    } else {
        m_error = "cannot lock " + path + ": " + std::generic_category().message(cause);
    }
    ::close(m_fd);
    m_fd = -1;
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
