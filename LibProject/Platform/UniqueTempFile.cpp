/*
 * Creates files under random names and ties their removal to an object's lifetime.
 * UniqueTempFile::Create picks the folder and checks the name parts, OpenUniqueOutput tries names
 * until an exclusive create succeeds, and the object then owns both path and descriptor. An empty
 * path means there is nothing to remove and -1 means nothing to close; moves, Close, Release and
 * Reset all rely on these two marks.
 */
#include "Platform/UniqueTempFile.h"

#include "Platform/ProtectedLinks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdlib.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

// "/var/tmp//" becomes "/var/tmp", while "/" stays as it is, so the result is never empty.
std::string TempDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

// `refused` is only ever set to true here, so the caller must start it at false.
int OpenUniqueOutput(const std::string& head, std::string_view tail, std::string& path, std::string& error,
                     bool* refused) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One generator per thread, so concurrent callers need no lock.
    thread_local std::mt19937_64 random{std::random_device{}()};
    // The array holds 62 characters and a terminating zero, so sizeof is 63 and the last index is
    // 61.
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    constexpr int kTries = 100;
    int cause = EEXIST;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        std::string name = head;
        for (int letter = 0; letter < 6; ++letter) {
            name += kLetters[pick(random)];
        }
        name += tail;
        std::string refusal;
        const int fd = OpenOutput(name, O_RDWR | O_CREAT | O_EXCL, 0600, refusal);
        if (fd >= 0) {
            path = std::move(name);
            return fd;
        }
        // Saved at once, before later calls can change errno.
        cause = errno;
        if (!refusal.empty()) {
            error = refusal;
            if (refused != nullptr) {
                *refused = true;
            }
            return -1;
        }
        // Only a name already taken is worth another try; other errors would meet the next name
        // too.
        if (cause != EEXIST) {
            break;
        }
    }
    error = "cannot create a temporary file " + head + "XXXXXX" + std::string(tail) + ": " + std::strerror(cause);
    // Building the message may have changed errno, and callers may read it.
    errno = cause;
    return -1;
}

std::optional<UniqueTempFile> UniqueTempFile::Create(std::string_view folder, std::string_view prefix,
                                                     std::string_view suffix, std::string* error) {
    std::string base = folder.empty() ? TempDirectory() : std::string(folder);
    if (prefix.find('/') != std::string_view::npos || suffix.find('/') != std::string_view::npos) {
        if (error != nullptr) {
            *error = "temporary file name parts may not contain '/': \"" + std::string(prefix) + "\", \"" +
                     std::string(suffix) + "\"";
        }
        return std::nullopt;
    }
    // `base` is not empty here, which back() requires.
    if (base.back() != '/') {
        base += '/';
    }
    std::string path;
    std::string why;
    const int fd = OpenUniqueOutput(base + std::string(prefix), suffix, path, why);
    if (fd < 0) {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    }
    return UniqueTempFile(std::move(path), fd);
}

// The source is left with an empty path and -1, so its destructor touches nothing.
UniqueTempFile::UniqueTempFile(UniqueTempFile&& other) noexcept
    : m_path(std::exchange(other.m_path, {})), m_fd(std::exchange(other.m_fd, -1)) {}

UniqueTempFile& UniqueTempFile::operator=(UniqueTempFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is closed and removed before the new one is taken over.
        Reset();
        m_path = std::exchange(other.m_path, {});
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

UniqueTempFile::~UniqueTempFile() {
    Reset();
}

void UniqueTempFile::Reset() {
    Close();
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
        m_path.clear();
    }
}

void UniqueTempFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// With the path emptied, the destructor no longer unlinks; a second call returns an empty string.
std::string UniqueTempFile::Release() {
    Close();
    return std::exchange(m_path, {});
}

} // namespace platform
