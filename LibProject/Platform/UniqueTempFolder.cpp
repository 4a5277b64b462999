/*
 * Creates a uniquely named folder and removes it with its content when the owning object is
 * destroyed or assigned over. A non-empty path marks ownership: moving or Release empties it, and
 * Reset then does nothing.
 */
#include "Platform/UniqueTempFolder.h"

#include "Platform/RemoveTree.h"
#include "Platform/UniqueTempFile.h"

#include <cerrno>
#include <cstring>
#include <stdlib.h>
#include <utility>
#include <vector>

namespace platform {

std::optional<UniqueTempFolder> UniqueTempFolder::Create(std::string_view parent, std::string_view prefix,
                                                         std::string* error) {
    if (prefix.find('/') != std::string_view::npos) {
        if (error != nullptr) {
            *error = "temporary folder prefix may not contain '/': \"" + std::string(prefix) + "\"";
        }
        return std::nullopt;
    }
    std::string base = parent.empty() ? TempDirectory() : std::string(parent);
    if (base.back() != '/') {
        base += '/';
    }
    const std::string pattern = base + std::string(prefix) + "XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, zero-terminated copy
    // of the pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        if (error != nullptr) {
            *error = "cannot create a temporary folder " + pattern + ": " + std::strerror(errno);
        }
        return std::nullopt;
    }
    // The path comes from the buffer, which now holds the real name; `pattern` still ends in the X
    // characters.
    return UniqueTempFolder(name.data());
}

UniqueTempFolder::UniqueTempFolder(UniqueTempFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, {})) {}

UniqueTempFolder& UniqueTempFolder::operator=(UniqueTempFolder&& other) noexcept {
    if (this != &other) {
        // Removes the folder held so far; without the self check, that would be the one being
        // assigned.
        Reset();
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

UniqueTempFolder::~UniqueTempFolder() {
    Reset();
}

void UniqueTempFolder::Reset() {
    if (!m_path.empty()) {
        RemoveTree(m_path);
        m_path.clear();
    }
}

std::string UniqueTempFolder::Release() {
    return std::exchange(m_path, {});
}

} // namespace platform
