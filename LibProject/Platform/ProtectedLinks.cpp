#include "Platform/ProtectedLinks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// As many links as the kernel follows in one path before it gives ELOOP.
constexpr int kMostHops = 40;

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string ParentOf(const std::string& folder) {
    const size_t slash = folder.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

std::deque<std::string> NamesOf(const std::string& path) {
    std::deque<std::string> names;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (end > at) {
            names.push_back(path.substr(at, end - at));
        }
        at = end + 1;
    }
    return names;
}

// Where a path leads, link by link, as far as its names exist.
struct Walk {
    bool passed = true;
    std::string reason;
    // The file the last name leads to once the links were followed, and the folder that holds it;
    // empty when a folder on the way does not exist (then nothing there can be planted either).
    std::string file;
    std::string folder;
};

Walk WalkTo(const std::string& path) {
    Walk walk;
    if (path.empty()) {
        return walk;
    }
    std::string folder = "/";
    if (path.front() != '/') {
        char here[PATH_MAX];
        if (::getcwd(here, sizeof here) == nullptr) {
            return walk;
        }
        folder = here;
    }
    std::deque<std::string> names = NamesOf(path);
    int hops = 0;
    while (!names.empty()) {
        const std::string name = names.front();
        names.pop_front();
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            folder = ParentOf(folder);
            continue;
        }
        const std::string candidate = Join(folder, name);
        struct stat link {};
        if (::lstat(candidate.c_str(), &link) != 0) {
            if (names.empty()) {
                walk.file = candidate;
                walk.folder = folder;
            }
            return walk;
        }
        if (!S_ISLNK(link.st_mode)) {
            if (names.empty()) {
                walk.file = candidate;
                walk.folder = folder;
                return walk;
            }
            folder = candidate;
            continue;
        }
        if (link.st_uid != ::geteuid() && link.st_uid != 0) {
            walk.passed = false;
            walk.reason = "refusing to follow the symbolic link " + candidate + " of " + UserText(link.st_uid) +
                          ": a link on the way to a file this program writes must belong to uid " +
                          std::to_string(::geteuid()) + " or to root";
            return walk;
        }
        // One hop at a time, so a link that ours leads to is judged as well.
        if (++hops > kMostHops) {
            return walk;
        }
        std::vector<char> target(static_cast<size_t>(link.st_size > 0 ? link.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlink(candidate.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
            return walk;
        }
        const std::string to(target.data(), static_cast<size_t>(length));
        std::deque<std::string> more = NamesOf(to);
        names.insert(names.begin(), more.begin(), more.end());
        if (to.front() == '/') {
            folder = "/";
        }
    }
    // The path named a folder ("/", "a/..").
    return walk;
}

// The protected-regular rule on the file a walk led to, with what is known of it.
bool Planted(const Walk& walk, const struct stat& file, std::string* reason) {
    if (walk.folder.empty() || (!S_ISREG(file.st_mode) && !S_ISFIFO(file.st_mode))) {
        return false;
    }
    struct stat holder {};
    if (::stat(walk.folder.c_str(), &holder) != 0) {
        return false;
    }
    const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
    if (!shared || file.st_uid == ::geteuid() || file.st_uid == holder.st_uid) {
        return false;
    }
    if (reason != nullptr) {
        *reason = "refusing to write the file " + walk.file + " of " + UserText(file.st_uid) +
                  " in the sticky world-writable folder " + walk.folder + " (owned by " +
                  UserText(holder.st_uid) + "): its owner would read what is written there";
    }
    return true;
}

} // namespace

std::string UserText(uid_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return "uid " + std::to_string(uid) + " (" + found->pw_name + ")";
    }
    return "uid " + std::to_string(uid);
}

bool PassesLinkRule(const std::string& path, std::string* reason) {
    Walk walk = WalkTo(path);
    if (!walk.passed && reason != nullptr) {
        *reason = std::move(walk.reason);
    }
    return walk.passed;
}

bool PassesOutputRules(const std::string& path, std::string* reason) {
    Walk walk = WalkTo(path);
    if (!walk.passed) {
        if (reason != nullptr) {
            *reason = std::move(walk.reason);
        }
        return false;
    }
    struct stat file {};
    return walk.file.empty() || ::lstat(walk.file.c_str(), &file) != 0 || !Planted(walk, file, reason);
}

int OpenOutput(const std::string& path, int flags, mode_t mode, std::string& refusal) {
    refusal.clear();
    if (!PassesOutputRules(path, &refusal)) {
        errno = EPERM;
        return -1;
    }
    struct stat last {};
    const bool throughLink = ::lstat(path.c_str(), &last) == 0 && S_ISLNK(last.st_mode);
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | (throughLink ? 0 : O_NOFOLLOW), mode);
    if (fd < 0) {
        const int cause = errno;
        // A link planted since the check: said as the rules say it.
        if (cause == ELOOP && !PassesLinkRule(path, &refusal)) {
            errno = EPERM;
            return -1;
        }
        refusal.clear();
        errno = cause;
        return -1;
    }
    // Whatever changed between the check and the open: the rules again, on what was opened.
    const auto refuse = [&](std::string why) {
        ::close(fd);
        refusal = std::move(why);
        errno = EPERM;
        return -1;
    };
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int cause = errno;
        ::close(fd);
        errno = cause;
        return -1;
    }
    Walk walk = WalkTo(path);
    if (!walk.passed) {
        return refuse(std::move(walk.reason));
    }
    // A name that leads nowhere a path can show (a pipe behind /dev/stdout) cannot be compared;
    // what it is, the caller judges by the descriptor.
    struct stat named {};
    if (!walk.file.empty() && ::stat(walk.file.c_str(), &named) == 0 &&
        (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)) {
        return refuse("refusing to write " + path + ": it was replaced while it was being opened");
    }
    if (std::string why; Planted(walk, opened, &why)) {
        return refuse(std::move(why));
    }
    return fd;
}

} // namespace platform
