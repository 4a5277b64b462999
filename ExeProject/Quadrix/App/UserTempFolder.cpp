#include "App/UserTempFolder.h"

#include "Platform/UniqueTempFile.h"
#include "Platform/UniqueTempFolder.h"

#include <cerrno>
#include <optional>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kPrivateMode = 0700;

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

bool Usable(const std::string& path, std::string& error) {
    if (::mkdir(path.c_str(), kPrivateMode) != 0 && errno != EEXIST) {
        error = "cannot create temporary folder " + path + ": " + ErrnoText(errno);
        return false;
    }
    struct stat info {};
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
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), kPrivateMode) != 0) {
        error = "cannot make temporary folder " + path + " private: " + ErrnoText(errno);
        return false;
    }
    return true;
}

} // namespace

std::string UserTempFolder(std::string* error) {
    const std::string parent = platform::TempDirectory();
    const std::string name = "flashpress-" + std::to_string(::geteuid());
    const std::string path = parent + "/" + name;
    std::string reason;
    if (Usable(path, reason)) {
        return path;
    }
    std::string fallbackError;
    std::optional<platform::UniqueTempFolder> fresh =
        platform::UniqueTempFolder::Create(parent, name + "-", &fallbackError);
    if (error != nullptr) {
        *error = fresh ? reason : reason + "; " + fallbackError;
    }
    return fresh ? fresh->Release() : path;
}
