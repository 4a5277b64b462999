#include "Platform/WholeFile.h"

#include "Platform/FileFault.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

ReadStatus Fail(std::string* error, const std::string& what, const std::string& path, int code) {
    if (error != nullptr) {
        *error = what + " " + path + ": " + std::strerror(code);
    }
    return ReadStatus::Failed;
}

} // namespace

ReadStatus ReadWholeFile(const std::string& path, std::string& content, std::string* error) {
    content.clear();
    if (TakeFileFault(path, FileFault::Read)) {
        return Fail(error, "cannot read", path, EIO);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR) {
            return ReadStatus::Missing;
        }
        return Fail(error, "cannot open", path, code);
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int code = errno;
            ::close(fd);
            content.clear();
            return Fail(error, "cannot read", path, code);
        }
        content.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return ReadStatus::Ok;
}

} // namespace platform
