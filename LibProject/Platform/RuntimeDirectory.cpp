#include "Platform/RuntimeDirectory.h"

#include "Platform/ErrnoText.h"
#include "Platform/HomeFolder.h"
#include "Platform/PathBasics.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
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
    if (overridden && !MakeParents(path, error)) {
        return {};
    }
    std::string refusal;
    if (MakeFolder(path, &refusal) && CheckFolder(path, &refusal)) {
        return path;
    }
    const std::string fallback = overridden ? std::string() : Fallback();
    if (fallback.empty()) {
        Fail(error, refusal);
        return {};
    }
    // The levels below the home are ours to make; the last one is checked like any run-time folder.
    std::string fallbackError;
    if (!MakeParents(fallback, &fallbackError, WithoutTrailingSlashes(HomeFolder()).size() + 1) ||
        !MakeFolder(fallback, &fallbackError) || !CheckFolder(fallback, &fallbackError)) {
        Fail(error, refusal + "; " + fallbackError);
        return {};
    }
    if (notice != nullptr) {
        *notice = refusal + "; using run-time folder " + fallback + " instead";
    }
    return fallback;
}

} // namespace platform
