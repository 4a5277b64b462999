#include "Platform/ProtectedLinks.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The folder a name sits in, and the name itself, after the links before it were resolved.
std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string ParentOf(const std::string& folder) {
    const size_t slash = folder.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

} // namespace

bool PassesLinkRule(const std::string& path, std::string* reason) {
    if (path.empty()) {
        return true;
    }
    std::string folder = "/";
    if (path.front() != '/') {
        char here[PATH_MAX];
        if (::getcwd(here, sizeof here) == nullptr) {
            return true;
        }
        folder = here;
    }
    // Each hop resolves one link; a loop fails the realpath below, which ends the walk.
    size_t at = 0;
    while (at < path.size()) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            folder = ParentOf(folder);
            continue;
        }
        const std::string candidate = Join(folder, name);
        struct stat link {};
        if (::lstat(candidate.c_str(), &link) != 0) {
            return true;
        }
        if (!S_ISLNK(link.st_mode)) {
            folder = candidate;
            continue;
        }
        struct stat holder {};
        if (::stat(folder.c_str(), &holder) != 0) {
            return true;
        }
        const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
        if (shared && link.st_uid != ::geteuid() && link.st_uid != holder.st_uid) {
            if (reason != nullptr) {
                *reason = "refusing to follow the symbolic link " + candidate + " of uid " +
                          std::to_string(link.st_uid) + " in the sticky world-writable folder " + folder +
                          " (owned by uid " + std::to_string(holder.st_uid) + ")";
            }
            return false;
        }
        std::unique_ptr<char, decltype(&::free)> resolved(::realpath(candidate.c_str(), nullptr), &::free);
        if (!resolved) {
            return true;
        }
        folder = resolved.get();
    }
    return true;
}

} // namespace platform
