#include "Platform/SharedMemory.h"

#include "Platform/ErrnoText.h"
#include "Platform/KernelObjectName.h"
#include "Platform/ProtectedLinks.h"
#include "Platform/RuntimeDirectory.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr mode_t kObjectMode = 0600;

// FNV-1a: a stable, short tag for the test namespace; not a security measure.
std::string NamespaceTag(std::string_view folder) {
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : folder) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Where glibc keeps the objects shm_open names.
const std::string kShmFolder = "/dev/shm";

// Takes a shared hold on the object, waiting briefly for a last holder that is removing it.
bool HoldShared(int fd) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        ::usleep(10000);
    }
    errno = EWOULDBLOCK;
    return false;
}

// True while the name still leads to the object open on `fd`.
bool StillNamed(int fd, const std::string& object) {
    struct stat held {};
    struct stat named {};
    const int check = ::shm_open(object.c_str(), O_RDONLY, 0);
    if (check < 0) {
        return false;
    }
    const bool same = ::fstat(fd, &held) == 0 && ::fstat(check, &named) == 0 && held.st_dev == named.st_dev &&
                      held.st_ino == named.st_ino;
    ::close(check);
    if (!same) {
        errno = ENOENT;
    }
    return same;
}

} // namespace

std::string SharedMemory::ObjectName(std::string_view name) {
    const std::string_view bare = StripKernelNamespace(name);
    if (bare.empty()) {
        return {};
    }
    std::string object = "/";
    if (const char* override = std::getenv(RuntimeDirectory::kOverrideVariable);
        override != nullptr && *override != '\0') {
        object += "fpns-" + NamespaceTag(RuntimeDirectory::Locate()) + "-";
    }
    object += EscapeKernelObjectName(bare);
    if (object.size() - 1 > NAME_MAX) {
        return {};
    }
    return object;
}

SharedMemory::~SharedMemory() {
    Close();
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : m_objectName(std::move(other.m_objectName)), m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)), m_holdFd(std::exchange(other.m_holdFd, -1)),
      m_ownsName(std::exchange(other.m_ownsName, false)),
      m_device(other.m_device), m_inode(other.m_inode), m_error(std::move(other.m_error)),
      m_errno(other.m_errno) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        Close();
        m_objectName = std::move(other.m_objectName);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_holdFd = std::exchange(other.m_holdFd, -1);
        m_ownsName = std::exchange(other.m_ownsName, false);
        m_device = other.m_device;
        m_inode = other.m_inode;
        m_error = std::move(other.m_error);
        m_errno = other.m_errno;
    }
    return *this;
}

void SharedMemory::Fail(std::string text, int error) {
    m_error = std::move(text);
    m_errno = error;
}

SharedMemory::CreateResult SharedMemory::Create(std::string_view name, size_t size) {
    Close();
    m_error.clear();
    m_errno = 0;
    const std::string object = ObjectName(name);
    if (object.empty()) {
        Fail("no usable shared-memory name in \"" + std::string(name) + "\" (empty or too long)", EINVAL);
        return CreateResult::Failed;
    }
    if (size == 0 || size > static_cast<size_t>(std::numeric_limits<off_t>::max())) {
        Fail("cannot create shared memory " + object + " of " + std::to_string(size) + " bytes", EINVAL);
        return CreateResult::Failed;
    }

    // Either we make the name or we take the one that exists, and hold it shared (flock): the
    // name goes only with its last holder, so one run ending never pulls it from under another.
    // A name that vanished or was replaced between the open and the lock is tried again.
    int fd = -1;
    bool made = false;
    int cause = 0;
    for (int attempt = 0; attempt < 5 && fd < 0; ++attempt) {
        made = false;
        fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, kObjectMode);
        if (fd >= 0) {
            made = true;
        } else if (errno == EEXIST) {
            fd = ::shm_open(object.c_str(), O_RDWR, 0);
        }
        if (fd < 0) {
            cause = errno;
            if (cause != ENOENT) {
                break;
            }
            continue;
        }
        if (!HoldShared(fd) || !StillNamed(fd, object)) {
            cause = errno;
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        std::string text = "cannot create shared memory " + object + ": " + ErrnoText(cause);
        if (IsLink(name)) {
            text += " (" + kShmFolder + object + " is a symbolic link";
            if (const std::optional<uid_t> owner = OwnerOf(name)) {
                text += " of " + UserText(*owner);
            }
            text += ")";
        } else if (const std::optional<uid_t> owner = OwnerOf(name); owner && *owner != ::geteuid()) {
            text += " (it belongs to " + UserText(*owner) + ")";
        }
        Fail(std::move(text), cause);
        return CreateResult::Failed;
    }

    const auto abandon = [&](std::string text, int error) {
        ::close(fd);
        if (made) {
            ::shm_unlink(object.c_str());
        }
        Fail(std::move(text), error);
        return CreateResult::Failed;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return abandon("cannot read shared memory " + object + ": " + ErrnoText(errno), errno);
    }
    if (info.st_uid != ::geteuid()) {
        return abandon("shared memory " + object + " belongs to " + UserText(info.st_uid) + ", not to uid " +
                           std::to_string(::geteuid()) + "; refusing it",
                       EPERM);
    }
    if (::fchmod(fd, kObjectMode) != 0) {
        return abandon("cannot set mode 0600 on shared memory " + object + ": " + ErrnoText(errno), errno);
    }
    if (static_cast<size_t>(info.st_size) < size && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        return abandon("cannot size shared memory " + object + " to " + std::to_string(size) +
                           " bytes: " + ErrnoText(errno),
                       errno);
    }
    if (!Map(fd, object, true)) {
        if (made) {
            ::shm_unlink(object.c_str());
        }
        return CreateResult::Failed;
    }
    m_holdFd = fd;
    m_ownsName = true;
    return made ? CreateResult::Created : CreateResult::AlreadyExisted;
}

SharedMemory::OpenResult SharedMemory::Open(std::string_view name, size_t minimumSize) {
    Close();
    m_error.clear();
    m_errno = 0;
    const std::string object = ObjectName(name);
    if (object.empty()) {
        Fail("no usable shared-memory name in \"" + std::string(name) + "\" (empty or too long)", EINVAL);
        return OpenResult::Failed;
    }
    const int fd = ::shm_open(object.c_str(), O_RDWR, 0);
    if (fd < 0) {
        const int cause = errno;
        Fail("cannot open shared memory " + object + ": " + ErrnoText(cause), cause);
        return cause == ENOENT ? OpenResult::NotFound : OpenResult::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int cause = errno;
        ::close(fd);
        Fail("cannot read shared memory " + object + ": " + ErrnoText(cause), cause);
        return OpenResult::Failed;
    }
    const size_t needed = std::max<size_t>(minimumSize, 1);
    if (static_cast<size_t>(info.st_size) < needed) {
        ::close(fd);
        Fail("shared memory " + object + " has " + std::to_string(info.st_size) + " bytes, fewer than " +
                 std::to_string(needed),
             0);
        return OpenResult::TooSmall;
    }
    return Map(fd, object, false) ? OpenResult::Opened : OpenResult::Failed;
}

// Maps the whole object; the descriptor is closed unless it is kept (it then holds the name).
bool SharedMemory::Map(int fd, const std::string& objectName, bool keep) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int cause = errno;
        ::close(fd);
        Fail("cannot read shared memory " + objectName + ": " + ErrnoText(cause), cause);
        return false;
    }
    const auto size = static_cast<size_t>(info.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int cause = errno;
    if (!keep || view == MAP_FAILED) {
        ::close(fd);
    }
    if (view == MAP_FAILED) {
        Fail("cannot map shared memory " + objectName + ": " + ErrnoText(cause), cause);
        return false;
    }
    m_objectName = objectName;
    m_data = static_cast<uint8_t*>(view);
    m_size = size;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    return true;
}

void SharedMemory::Close() {
    if (m_data != nullptr) {
        ::munmap(m_data, m_size);
    }
    // The last holder removes the name: an exclusive lock is only to be had when no other run
    // holds it shared. Another process may also have removed the name and made a new object
    // under it since; that one is not ours to remove.
    if (m_ownsName && m_holdFd >= 0 && ::flock(m_holdFd, LOCK_EX | LOCK_NB) == 0 &&
        StillNamed(m_holdFd, m_objectName)) {
        ::shm_unlink(m_objectName.c_str());
    }
    if (m_holdFd >= 0) {
        ::close(m_holdFd);
    }
    m_holdFd = -1;
    m_objectName.clear();
    m_data = nullptr;
    m_size = 0;
    m_ownsName = false;
    m_device = 0;
    m_inode = 0;
}

std::optional<uid_t> SharedMemory::OwnerOf(std::string_view name) {
    const std::string object = ObjectName(name);
    struct stat info {};
    // Looked at by its name under /dev/shm, not by what a link there leads to: another user's
    // object cannot be opened to ask, and a link is the owner's whatever it points at.
    if (object.empty() || ::lstat((kShmFolder + object).c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info.st_uid;
}

bool SharedMemory::IsLink(std::string_view name) {
    const std::string object = ObjectName(name);
    struct stat info {};
    return !object.empty() && ::lstat((kShmFolder + object).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string SharedMemory::UserText(uid_t uid) {
    return platform::UserText(uid);
}

} // namespace platform
