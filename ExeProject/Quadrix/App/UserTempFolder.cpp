#include "App/UserTempFolder.h"

#include "Platform/UniqueTempFile.h"
#include "Platform/UniqueTempFolder.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kPrivateMode = 0700;

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

bool Usable(const std::string& path, std::string& error) {
    // An existing entry is not an error here; the checks below decide whether it can be used.
    if (::mkdir(path.c_str(), kPrivateMode) != 0 && errno != EEXIST) {
        error = "cannot create temporary folder " + path + ": " + ErrnoText(errno);
        return false;
    }
    struct stat info {};
    // lstat describes a link itself, where stat would describe its target and hide the link from
    // the next check.
    if (::lstat(path.c_str(), &info) != 0) {
        error = "cannot read temporary folder " + path + ": " + ErrnoText(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
        error = "temporary folder " + path + " is not a folder of its own (a link or a file); refusing it";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        error =
            "temporary folder " + path + " belongs to uid " + std::to_string(info.st_uid) + "; refusing it";
        return false;
    }
    // This comes after the link and owner checks because chmod follows links, and root could
    // change another user's folder. Mode 0755 gives 055 under the mask and is narrowed; 0700 gives
    // 0 and is left alone.
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), kPrivateMode) != 0) {
        error = "cannot make temporary folder " + path + " private: " + ErrnoText(errno);
        return false;
    }
    return true;
}

// A stand-in folder an earlier run made: ours, a real folder, still closed to everyone else.
// Anything that looks less than that may be someone else's plant and is passed over.
std::optional<std::string> EarlierStandIn(const std::string& parent, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // For uid 1000 the prefix "flashpress-1000-" has 16 characters, so only names of exactly
        // 22 match.
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(name);
        }
    }
    // Directory order is unspecified; sorting makes runs that see the same folders choose the same
    // one.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = parent + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) == 0) {
            return path;
        }
    }
    return std::nullopt;
}

} // namespace

std::string UserTempFolder(std::string* error) {
    const std::string parent = platform::TempDirectory();
    const std::string name = "flashpress-" + std::to_string(::geteuid());
    const std::string path = parent + "/" + name;
    std::string reason;
    // On this path `error` is not written and keeps what the caller had in it.
    if (Usable(path, reason)) {
        return path;
    }
    // Every run (and every caller of a run) takes the same stand-in rather than leave one behind.
    if (const auto earlier = EarlierStandIn(parent, name + "-")) {
        if (error != nullptr) {
            *error = reason;
        }
        return *earlier;
    }
    std::string fallbackError;
    std::optional<platform::UniqueTempFolder> fresh =
        platform::UniqueTempFolder::Create(parent, name + "-", &fallbackError);
    if (error != nullptr) {
        *error = fresh ? reason : reason + "; " + fallbackError;
    }
    return fresh ? fresh->Release() : path;
}
