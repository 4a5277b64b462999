#include "Platform/RemoveTree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

class TreeRemover {
public:
    explicit TreeRemover(std::string* error) : m_error(error) {}
    bool Ok() const { return m_ok; }

    void Fail(const std::string& path, int code) {
        if (m_ok && m_error != nullptr) {
            *m_error = "cannot remove " + path + ": " + std::strerror(code);
        }
        m_ok = false;
    }

    // Removes the entry `name` of the open folder `parent` (`path` only names it in errors).
    void RemoveEntry(int parent, const std::string& name, const std::string& path) {
        if (::unlinkat(parent, name.c_str(), 0) == 0) {
            return;
        }
        if (errno == ENOENT) {
            return;
        }
        if (errno != EISDIR && errno != EPERM) {
            Fail(path, errno);
            return;
        }
        // A folder: opened without following a link, so a link put in its place is never entered.
        const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR) {
                // Swapped for a link or file meanwhile: remove that instead.
                if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) {
                    Fail(path, errno);
                }
            } else if (errno != ENOENT) {
                Fail(path, errno);
            }
            return;
        }
        RemoveContents(fd, path);
        ::close(fd);
        if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            Fail(path, errno);
        }
    }

private:
    void RemoveContents(int folder, const std::string& path) {
        // Names are gathered first: removing entries while reading a folder may skip others.
        std::vector<std::string> names;
        const int listFd = ::dup(folder);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (dir == nullptr) {
            Fail(path, errno);
            if (listFd >= 0) {
                ::close(listFd);
            }
            return;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
        for (const auto& name : names) {
            RemoveEntry(folder, name, path + "/" + name);
        }
    }

    std::string* m_error;
    bool m_ok = true;
};

} // namespace

bool RemoveTree(const std::string& path, std::string* error) {
    if (path.empty()) {
        if (error != nullptr) {
            *error = "cannot remove an empty path";
        }
        return false;
    }
    TreeRemover remover(error);
    remover.RemoveEntry(AT_FDCWD, path, path);
    return remover.Ok();
}

} // namespace platform
