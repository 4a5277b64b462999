// A regular file the test's process may not open for reading: for an ordinary user a file with no
// permissions, made in `folder` under `name`; for root, who reads any such file, a write-only sysfs
// attribute. Empty when there is none.
#pragma once

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

inline std::string UnreadableFile(const std::filesystem::path& folder, const std::string& name) {
    if (::geteuid() != 0) {
        const std::filesystem::path path = folder / name;
        std::ofstream(path) << "data";
        std::filesystem::permissions(path, std::filesystem::perms::none);
        return path.string();
    }
    std::error_code error;
    for (const auto& bus : std::filesystem::directory_iterator("/sys/bus", error)) {
        const std::string path = (bus.path() / "uevent").string();
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno == EACCES) {
            return path;
        }
    }
    return {};
}

} // namespace testsupport
