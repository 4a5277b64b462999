/*
 * Works on the text alone and never looks at the disk, so a ".." behind the leading run stays in
 * the result.
 */
#include "Links/CombineRelativePath.h"

#include <algorithm>

std::string CombineRelativePath(std::string_view baseFolder, std::string_view relativePath) {
    std::string base(baseFolder);
    std::string relative(relativePath);
    std::replace(base.begin(), base.end(), '\\', '/');
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (!relative.empty() && relative.front() == '/') {
        return relative;
    }
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    if (relative.rfind("./", 0) == 0) {
        relative.erase(0, 2);
    }
    while (relative.rfind("../", 0) == 0) {
        relative.erase(0, 3);
        const auto slash = base.find_last_of('/');
        // "/a/b" becomes "/a", and "/a" becomes "/" because the root slash is kept; "a" has no
        // slash and becomes empty, as does further climbing.
        base.erase(slash == std::string::npos ? 0 : std::max<size_t>(slash, base.front() == '/' ? 1 : 0));
    }
    if (base.empty()) {
        return relative;
    }
    return base.back() == '/' ? base + relative : base + "/" + relative;
}
