/*
 * Opens a path for reading only if it leads to a regular file within a size limit, and otherwise
 * records a status and a text saying why. Open works on a local descriptor and stores it in m_fd
 * only after the kind and size checks pass, so Handle() is -1 after a refusal. Close and the moves
 * keep a descriptor with a single owner. InputKindOf looks at a path without opening it, and
 * shares the mode test and the refusal text with Open.
 */
#include "Platform/InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
InputKind InputKindOfMode(unsigned mode) {
    if (S_ISREG(mode)) {
        return InputKind::Regular;
    }
    if (S_ISDIR(mode)) {
        return InputKind::Folder;
    }
    if (S_ISFIFO(mode)) {
        return InputKind::Fifo;
    }
    if (S_ISSOCK(mode)) {
        return InputKind::Socket;
    }
    if (S_ISCHR(mode)) {
        return InputKind::CharacterDevice;
    }
    if (S_ISBLK(mode)) {
        return InputKind::BlockDevice;
    }
    return InputKind::Other;
}

// stat follows links, so a link is judged by its target. On success `error` is left as it was.
InputKind InputKindOf(const std::string& path, std::string* error) {
    struct stat status {};
    // An empty path skips stat, so errno says nothing about it and ENOENT is used for the text.
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        if (error != nullptr) {
            *error = "cannot find " + path + ": " + std::strerror(path.empty() ? ENOENT : errno);
        }
        return InputKind::Missing;
    }
    return InputKindOfMode(status.st_mode);
}

const char* InputKindText(InputKind kind) {
    switch (kind) {
    case InputKind::Folder:
        return "a folder";
    case InputKind::Fifo:
        return "a pipe or FIFO";
    case InputKind::Socket:
        return "a socket";
    case InputKind::CharacterDevice:
        return "a character device";
    case InputKind::BlockDevice:
        return "a block device";
    case InputKind::Other:
        return "no ordinary file";
    case InputKind::Regular:
    case InputKind::Missing:
        break;
    }
    return "";
}

std::string NotRegularFileText(const std::string& path, InputKind kind) {
    return path + " is " + InputKindText(kind) + ", not a regular file";
}

std::string TooLargeFileText(const std::string& path, uint64_t size, uint64_t limit) {
    return path + " is " + std::to_string(size) + " bytes, more than the " + std::to_string(limit) +
           " bytes such a file may have";
}

InputFile::~InputFile() {
    Close();
}

// The source is left with -1 and Closed, so its destructor does not close the descriptor that now
// belongs here.
InputFile::InputFile(InputFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_status(std::exchange(other.m_status, Status::Closed)),
      m_kind(other.m_kind), m_size(other.m_size), m_errorCode(other.m_errorCode),
      m_path(std::move(other.m_path)), m_error(std::move(other.m_error)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    // Moving onto itself would otherwise close the descriptor it is meant to keep.
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_status = std::exchange(other.m_status, Status::Closed);
        m_kind = other.m_kind;
        m_size = other.m_size;
        m_errorCode = other.m_errorCode;
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
    }
    return *this;
}

void InputFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    // Setting -1 makes a second Close, or the destructor after it, do nothing. Kind, size, path
    // and error text stay readable until the next Open.
    m_fd = -1;
    m_status = Status::Closed;
}

bool InputFile::Open(const std::string& path, uint64_t limit) {
    // The old file goes first and the fields are reset, so a failed attempt leaves nothing of the
    // previous file behind.
    Close();
    m_path = path;
    m_error.clear();
    m_errorCode = 0;
    m_size = 0;
    m_kind = InputKind::Missing;
    // O_NONBLOCK: a FIFO without a writer opens at once instead of waiting for one, and is then
    // refused below. Regular files ignore the flag.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int code = path.empty() ? ENOENT : errno;
        m_errorCode = code;
        // ENOTDIR means that a part of the path before the last is no folder, so the file cannot
        // exist there and counts as missing too.
        m_status = code == ENOENT || code == ENOTDIR ? Status::Missing : Status::Failed;
        m_error = "cannot open " + path + ": " + std::strerror(code);
        // Some kinds do not open at all (a socket); they are named as what they are.
        if (m_status == Status::Failed) {
            // This looks at the path again only to choose a better message; the open has failed
            // whatever it finds.
            const InputKind kind = InputKindOf(path);
            if (kind != InputKind::Regular && kind != InputKind::Missing) {
                m_kind = kind;
                m_status = Status::NotRegular;
                m_error = NotRegularFileText(path, kind);
            }
        }
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // Saved at once, before strerror and close can change errno.
        m_errorCode = errno;
        m_error = "cannot look at " + path + ": " + std::strerror(m_errorCode);
        ::close(fd);
        m_status = Status::Failed;
        return false;
    }
    m_kind = InputKindOfMode(status.st_mode);
    // A folder can be opened read-only, so it gets this far and is refused here.
    if (m_kind != InputKind::Regular) {
        ::close(fd);
        m_status = Status::NotRegular;
        m_error = NotRegularFileText(path, m_kind);
        return false;
    }
    m_size = static_cast<uint64_t>(status.st_size);
    // A file of exactly `limit` bytes is accepted.
    if (m_size > limit) {
        ::close(fd);
        m_status = Status::TooLarge;
        m_error = TooLargeFileText(path, m_size, limit);
        return false;
    }
    m_fd = fd;
    m_status = Status::Open;
    return true;
}

} // namespace platform
