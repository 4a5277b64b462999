#include "Platform/SafeFileWriter.h"

#include "Platform/FileFault.h"
#include "Platform/PathBasics.h"
#include "Platform/ProtectedLinks.h"
#include "Platform/UniqueTempFile.h"
#include "Platform/WholeFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// The file a write to `path` must replace: a symbolic link is followed so that the link itself
// survives (a dangling one is replaced by the file, as a plain create would do).
std::string ResolveTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    return resolved ? std::string(resolved.get()) : path;
}

} // namespace

mode_t CurrentUmask() {
    std::string status;
    if (ReadWholeFile("/proc/self/status", status) == ReadStatus::Ok) {
        const auto at = status.find("\nUmask:");
        if (at != std::string::npos) {
            return static_cast<mode_t>(std::strtoul(status.c_str() + at + 7, nullptr, 8) & 0777);
        }
    }
    // Without /proc the only way is to set it and put it back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

SafeFileWriter::SafeFileWriter(std::string_view target, Links links)
    : m_target(ToSlashPath(target)), m_links(links) {}

SafeFileWriter::~SafeFileWriter() {
    Abandon();
}

bool SafeFileWriter::Fail(const std::string& what, const std::string& path, int code) {
    if (!m_failed) {
        m_error = what + " " + path + ": " + std::strerror(code);
    }
    m_failed = true;
    return false;
}

void SafeFileWriter::Abandon() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_committed && !m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

bool SafeFileWriter::Open() {
    if (m_fd >= 0 || m_committed) {
        return Fail("already opened for", m_target, EINVAL);
    }
    if (m_target.empty()) {
        return Fail("cannot write", "an empty path", ENOENT);
    }
    // A link another user planted is never followed, nor a file another user planted in a shared
    // sticky folder replaced (it would keep its mode, readable by them), whatever the caller asked
    // for links.
    if (std::string reason; !PassesOutputRules(m_target, &reason)) {
        m_error = reason;
        m_failed = true;
        return false;
    }
    if (m_links == Links::Refuse) {
        struct stat st {};
        if (::lstat(m_target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            return Fail("refusing to write through the symbolic link", m_target, ELOOP);
        }
        m_finalPath = m_target;
    } else {
        m_finalPath = ResolveTarget(m_target);
    }
    const std::filesystem::path final(m_finalPath);
    if (!final.has_filename()) {
        return Fail("cannot write", m_target, EISDIR);
    }
    // Hidden, and named after the target so a leftover (after a crash) says what it was.
    const std::string head = (final.parent_path() / ("." + final.filename().string() + ".")).string();
    if (TakeFileFault(m_target, FileFault::Create)) {
        return Fail("cannot create a temporary file for", m_target, EIO);
    }
    std::string why;
    bool refused = false;
    m_fd = OpenUniqueOutput(head, {}, m_tempPath, why, &refused);
    if (m_fd < 0) {
        if (!refused) {
            return Fail("cannot create a temporary file for", m_target, errno);
        }
        m_error = why;
        m_failed = true;
        return false;
    }
    return true;
}

bool SafeFileWriter::Write(std::string_view bytes) {
    if (m_failed) {
        return false;
    }
    if (m_fd < 0) {
        return Fail("not opened for", m_target, EBADF);
    }
    if (TakeFileFault(m_target, FileFault::Write)) {
        return Fail("cannot write", m_tempPath, EIO);
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail("cannot write", m_tempPath, errno);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool SafeFileWriter::Commit() {
    if (m_failed || m_fd < 0) {
        if (!m_failed) {
            Fail("not opened for", m_target, EBADF);
        }
        Abandon();
        return false;
    }
    // Only a file of the writer's own lends the new one its mode: another user's 0666 file (or
    // one planted under the name since Open) would make ours readable and writable by all.
    std::string planted;
    struct stat old {};
    const mode_t mode = ::stat(m_finalPath.c_str(), &old) == 0 && old.st_uid == ::geteuid()
                            ? (old.st_mode & 07777)
                            : (0666 & ~CurrentUmask());
    if (!PassesOutputRules(m_finalPath, &planted)) {
        m_error = planted;
        m_failed = true;
    } else if (::fchmod(m_fd, mode) != 0) {
        Fail("cannot set the mode of", m_tempPath, errno);
    } else if (TakeFileFault(m_target, FileFault::Flush)) {
        Fail("cannot flush", m_tempPath, EIO);
    } else if (::fsync(m_fd) != 0) {
        Fail("cannot flush", m_tempPath, errno);
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && !m_failed) {
        Fail("cannot close", m_tempPath, errno);
    }
    if (m_failed) {
        Abandon();
        return false;
    }
    if (TakeFileFault(m_target, FileFault::Rename)) {
        Fail("cannot replace", m_finalPath, EIO);
    } else if (::rename(m_tempPath.c_str(), m_finalPath.c_str()) != 0) {
        Fail("cannot replace", m_finalPath, errno);
    }
    if (m_failed) {
        Abandon();
        return false;
    }
    m_committed = true;
    m_tempPath.clear();
    return true;
}

bool SafeFileWriter::WriteFile(std::string_view target, std::string_view content, std::string* error,
                               Links links) {
    SafeFileWriter writer(target, links);
    const bool ok = writer.Open() && writer.Write(content) && writer.Commit();
    if (!ok && error != nullptr) {
        *error = writer.Error();
    }
    return ok;
}

} // namespace platform
