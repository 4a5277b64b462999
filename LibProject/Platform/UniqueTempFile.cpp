#include "Platform/UniqueTempFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

std::string TempDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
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
    if (base.back() != '/') {
        base += '/';
    }
    const std::string pattern = base + std::string(prefix) + "XXXXXX" + std::string(suffix);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        if (error != nullptr) {
            *error = "cannot create a temporary file " + pattern + ": " + std::strerror(errno);
        }
        return std::nullopt;
    }
    return UniqueTempFile(name.data(), fd);
}

UniqueTempFile::UniqueTempFile(UniqueTempFile&& other) noexcept
    : m_path(std::exchange(other.m_path, {})), m_fd(std::exchange(other.m_fd, -1)) {}

UniqueTempFile& UniqueTempFile::operator=(UniqueTempFile&& other) noexcept {
    if (this != &other) {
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

std::string UniqueTempFile::Release() {
    Close();
    return std::exchange(m_path, {});
}

} // namespace platform
