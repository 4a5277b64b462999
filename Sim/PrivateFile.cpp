/*
 * Brings the simulation's folders and files to owner-only modes, and turns a system call that
 * fails into a SimError with the path and the errno text. A folder is handled by its path, a file
 * through one descriptor, so that the file examined is also the file changed.
 */
#include "Sim/PrivateFile.h"

#include "Sim/SimError.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
    throw SimError(what + " " + path + ": " + std::strerror(error));
}

} // namespace

void MakePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), kFolderMode) == 0) {
        return;
    }
    if (errno != EEXIST) {
        Fail("cannot make the state folder", path, errno);
    }
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test below.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        Fail("cannot examine the state folder", path, errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        throw SimError("the state folder " + path + " is not a folder (a link or a file is refused)");
    }
    // A folder an earlier version made open to all is closed the first time it is used again.
    if ((status.st_mode & 07777) != kFolderMode && ::chmod(path.c_str(), kFolderMode) != 0) {
        Fail("cannot make private the state folder", path, errno);
    }
}

void KeepPrivate(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Fail("cannot open", path, errno);
    }
    struct stat status {};
    const bool ok =
        ::fstat(fd, &status) == 0 && ((status.st_mode & 07777) == kFileMode || ::fchmod(fd, kFileMode) == 0);
    // close may change errno, so it is saved first.
    const int error = errno;
    ::close(fd);
    if (!ok) {
        Fail("cannot make private", path, error);
    }
}

} // namespace sim
