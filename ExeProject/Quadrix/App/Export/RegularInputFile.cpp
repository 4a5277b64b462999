/*
 * Wraps one POSIX descriptor that is kept only once fstat has shown a regular file. Read and
 * ReadAll move the descriptor's position, while ReadAt leaves it alone, so the two ways of reading
 * can be mixed. Both loops go on after short reads and interrupted calls, so a count below the
 * request means the end of the file.
 */
#include "App/Export/RegularInputFile.h"

#include "Platform/PathBasics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

RegularInputFile::~RegularInputFile() {
    Close();
}

bool RegularInputFile::Open(std::string_view path) {
    Close();
    const std::string name = platform::ToSlashPath(path);
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat could
    // refuse it.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // close may overwrite errno, and the caller is to see the reason fstat failed.
        const int code = errno;
        ::close(fd);
        errno = code;
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_length = static_cast<uint64_t>(status.st_size);
    return true;
}

int64_t RegularInputFile::ReadAt(uint64_t offset, void* buffer, size_t count) const {
    size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(m_fd, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t RegularInputFile::Read(void* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool RegularInputFile::ReadAll(std::string& content) {
    content.clear();
    char chunk[65536];
    for (;;) {
        const int64_t n = Read(chunk, sizeof chunk);
        if (n < 0) {
            content.clear();
            return false;
        }
        content.append(chunk, static_cast<size_t>(n));
        // A short piece marks the end. A file of exactly 65536 bytes takes a second round, which
        // appends nothing and returns.
        if (static_cast<size_t>(n) < sizeof chunk) {
            return true;
        }
    }
}

void RegularInputFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_length = 0;
}
