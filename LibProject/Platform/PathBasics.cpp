/*
 * Plain text helpers for paths; none of them touches the file system.
 */
#include "Platform/PathBasics.h"

#include <algorithm>

namespace platform {

std::string ToSlashPath(std::string_view path) {
    std::string result(path);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

bool IsRootedPath(std::string_view path) {
    return !path.empty() && (path.front() == '/' || path.front() == '\\');
}

std::string WithoutTrailingSlashes(std::string_view path) {
    // Stopping at one character keeps the root: "///" becomes "/", "a//" becomes "a".
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return std::string(path);
}

} // namespace platform
