#include "Platform/RuntimeDirectory.h"

#include "Platform/ErrnoText.h"
#include "Platform/HomeFolder.h"
#include "Platform/PathBasics.h"
#include "Platform/ProtectedLinks.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr mode_t kFolderMode = 0700;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool Fail(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
    return false;
}

// mkdir that forces the mode past the umask; an existing entry is left for the checks.
bool MakeFolder(const std::string& path, std::string* error) {
    if (::mkdir(path.c_str(), kFolderMode) == 0) {
        if (::chmod(path.c_str(), kFolderMode) != 0) {
            return Fail(error, "cannot set mode 0700 on run-time folder " + path + ": " + ErrnoText(errno));
        }
        return true;
    }
    if (errno == EEXIST) {
        return true;
    }
    return Fail(error, "cannot create run-time folder " + path + ": " + ErrnoText(errno));
}

bool MakeParents(const std::string& path, std::string* error, size_t from = 1) {
    for (size_t slash = path.find('/', from); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string parent = path.substr(0, slash);
        struct stat info {};
        if (::stat(parent.c_str(), &info) == 0) {
            continue;
        }
        if (!MakeFolder(parent, error)) {
            return false;
        }
    }
    return true;
}

// The folders above the run-time folder decide as much as the folder itself: whoever may rename
// an entry in one of them may put a folder of their own in the place of ours. So every folder
// above, once links are followed, must belong to us or root, and one that others may write must
// be sticky (as /tmp is); and no link on the way may be another user's. Missing levels end the
// check: they are made by us.
bool CheckParents(const std::string& path, std::string* error) {
    if (std::string reason; !PassesLinkRule(path, &reason)) {
        return Fail(error, "run-time folder " + path + ": " + reason + "; refusing it");
    }
    const size_t slash = path.find_last_of('/');
    std::string parent = slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
    std::unique_ptr<char, decltype(&::free)> resolved(nullptr, &::free);
    // The deepest level that exists, with links followed.
    for (;;) {
        resolved.reset(::realpath(parent.c_str(), nullptr));
        if (resolved != nullptr || parent == "/") {
            break;
        }
        const size_t up = parent.find_last_of('/');
        parent = up == 0 || up == std::string::npos ? std::string("/") : parent.substr(0, up);
    }
    std::string level = resolved != nullptr ? std::string(resolved.get()) : std::string("/");
    for (;;) {
        struct stat info {};
        if (::stat(level.c_str(), &info) != 0) {
            return Fail(error, "cannot read the folder " + level + " above run-time folder " + path + ": " +
                                   ErrnoText(errno));
        }
        if (info.st_uid != ::geteuid() && info.st_uid != 0) {
            return Fail(error, "run-time folder " + path + " lies below the folder " + level + " of " +
                                   UserText(info.st_uid) + ", who could put a folder of their own in its place; "
                                   "refusing it");
        }
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            return Fail(error, "run-time folder " + path + " lies below the folder " + level +
                                   ", which group or others may write without the sticky bit (mode " + mode +
                                   "); refusing it");
        }
        if (level == "/") {
            return true;
        }
        const size_t up = level.find_last_of('/');
        level = up == 0 ? std::string("/") : level.substr(0, up);
    }
}

bool CheckFolder(const std::string& path, std::string* error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return Fail(error, "cannot read run-time folder " + path + ": " + ErrnoText(errno));
    }
    if (S_ISLNK(info.st_mode)) {
        return Fail(error, "run-time folder " + path + " is a symbolic link; refusing it");
    }
    if (!S_ISDIR(info.st_mode)) {
        return Fail(error, "run-time folder " + path + " is not a folder");
    }
    if (info.st_uid != ::geteuid()) {
        return Fail(error, "run-time folder " + path + " belongs to uid " + std::to_string(info.st_uid) +
                               ", not to uid " + std::to_string(::geteuid()) + "; refusing it");
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return Fail(error, "run-time folder " + path + " is writable by group or others (mode " + mode +
                               "); refusing it");
    }
    return true;
}

} // namespace

std::string RuntimeDirectory::Locate() {
    if (std::string override = Environment(kOverrideVariable); !override.empty()) {
        return WithoutTrailingSlashes(override);
    }
    if (const std::string xdg = Environment("XDG_RUNTIME_DIR"); !xdg.empty() && xdg.front() == '/') {
        return WithoutTrailingSlashes(xdg) + "/flashpress";
    }
    return "/tmp/flashpress-" + std::to_string(::geteuid());
}

std::string RuntimeDirectory::Fallback() {
    const std::string home = WithoutTrailingSlashes(HomeFolder());
    if (home.empty()) {
        return {};
    }
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0' ||
        std::string_view(host).find('/') != std::string_view::npos) {
        std::snprintf(host, sizeof host, "%s", "localhost");
    }
    return home + "/.cache/flashpress/run-" + host;
}

std::string RuntimeDirectory::Prepare(std::string* error, std::string* notice) {
    const std::string path = Locate();
    const bool overridden = !Environment(kOverrideVariable).empty();
    if (overridden && path.front() != '/') {
        // Processes started from other folders would resolve it differently and miss each other.
        Fail(error, std::string(kOverrideVariable) + " must be an absolute path, not " + path);
        return {};
    }
    std::string refusal;
    // Judged before anything is made on the way (a folder made through another user's link is
    // made where they chose), and again once made.
    const auto prepare = [&](const std::string& folder, size_t madeFrom, std::string* why) {
        return CheckParents(folder, why) && (madeFrom == 0 || MakeParents(folder, why, madeFrom)) &&
               CheckParents(folder, why) && MakeFolder(folder, why) && CheckFolder(folder, why);
    };
    if (prepare(path, overridden ? 1 : 0, &refusal)) {
        return path;
    }
    if (overridden) {
        Fail(error, refusal);
        return {};
    }
    const std::string fallback = Fallback();
    if (fallback.empty()) {
        Fail(error, refusal);
        return {};
    }
    // The levels below the home are ours to make; the last one is checked like any run-time folder.
    std::string fallbackError;
    if (!prepare(fallback, WithoutTrailingSlashes(HomeFolder()).size() + 1, &fallbackError)) {
        Fail(error, refusal + "; " + fallbackError);
        return {};
    }
    if (notice != nullptr) {
        *notice = refusal + "; using run-time folder " + fallback + " instead";
    }
    return fallback;
}

} // namespace platform
