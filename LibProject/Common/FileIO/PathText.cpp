/*
 * Text operations on paths, without file access. Slashed turns a raw C string into the "/" form
 * that Join and Canonical expect, as these two look for "/" alone; FileName accepts both
 * separators.
 */
#include "Common/FileIO/PathText.h"

#include "Platform/PathBasics.h"

#include <vector>

namespace pathtext {

std::string Slashed(const char* path) {
    return path != nullptr ? platform::ToSlashPath(path) : std::string();
}

std::string_view FileName(std::string_view path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string Join(std::string_view folder, std::string_view name) {
    // An empty side adds no separator; otherwise an empty folder would turn a relative name into a
    // rooted one.
    if (folder.empty()) {
        return std::string(name);
    }
    if (name.empty()) {
        return std::string(folder);
    }
    std::string joined(folder);
    if (joined.back() != '/') {
        joined += '/';
    }
    joined.append(name);
    return joined;
}

std::string Canonical(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    const bool rooted = path.front() == '/';
    const bool trailing = path.back() == '/' && path.size() > 1;
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The bound includes the end position, where a path ending in "/" yields one last empty part
    // that is dropped like those of doubled separators.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(start, end - start);
        // "a/../../b" drops "a", keeps the second ".." and gives "../b". In a rooted path a ".."
        // at the root vanishes: "/../a" gives "/a".
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result = rooted ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            result += '/';
        }
        result.append(parts[i]);
    }
    if (result.empty()) {
        // Everything cancelled out, as in "a/..".
        return ".";
    }
    if (trailing && result.back() != '/') {
        result += '/';
    }
    return result;
}

} // namespace pathtext
