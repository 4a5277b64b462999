#include "Platform/ProtectedLinks.h"

#include "Platform/InputFile.h"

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

// The nearest folder from `folder` up to "/" that belongs to a user other than the writer and
// root: that user may rename anything below it and put a file of their choosing in its place.
// Empty when every folder above is the writer's or root's.
std::string ForeignFolderAbove(std::string folder, uid_t* owner) {
    for (;;) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && info.st_uid != ::geteuid() && info.st_uid != 0) {
            *owner = info.st_uid;
            return folder;
        }
        if (folder == "/") {
            return {};
        }
        folder = ParentOf(folder);
    }
}

// What keeps the existing file `file` (the walk's end) from being written in place: a FIFO,
// device or socket is no output; a file with another name (a hard link) would carry what
// is written to every name it has, one the writer may never have heard of; another user's file in
// a shared sticky folder, or below a folder another user owns, is theirs to read or to swap.
// Empty when it may be written.
std::string InPlaceRefusal(const std::string& path, const Walk& walk, const struct stat& file, int* code) {
    *code = EPERM;
    if (std::string why; Planted(walk, file, &why)) {
        return why;
    }
    // A folder is left to the open, which cannot write one (EISDIR) and says so as a failed open.
    if (S_ISDIR(file.st_mode)) {
        return {};
    }
    if (!S_ISREG(file.st_mode)) {
        *code = ENXIO;
        return NotRegularFileText(path, InputKindOfMode(file.st_mode));
    }
    if (file.st_nlink > 1) {
        return "refusing to write the file " + (walk.file.empty() ? path : walk.file) + " in place: it has " +
               std::to_string(file.st_nlink) + " hard links, and what is written would reach every name it has";
    }
    uid_t owner = 0;
    if (file.st_uid != ::geteuid() && !walk.folder.empty()) {
        if (const std::string above = ForeignFolderAbove(walk.folder, &owner); !above.empty()) {
            return "refusing to write the file " + walk.file + " of " + UserText(file.st_uid) +
                   " in place: the folder " + above + " above it belongs to " + UserText(owner) +
                   ", who may put any file in its place";
        }
    }
    return {};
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
    const auto refused = [&](std::string why, int code = EPERM) {
        refusal = std::move(why);
        errno = code;
        return -1;
    };
    Walk before = WalkTo(path);
    if (!before.passed) {
        return refused(std::move(before.reason));
    }
    // The file that is there now is judged before it is opened: opening a FIFO or a device is
    // already an act on it (a reader unblocked, a tape rewound).
    if (struct stat there {}; !before.file.empty() && ::lstat(before.file.c_str(), &there) == 0) {
        if ((flags & O_EXCL) == 0) {
            int code = 0;
            if (std::string why = InPlaceRefusal(path, before, there, &code); !why.empty()) {
                return refused(std::move(why), code);
            }
        }
    }
    struct stat last {};
    const bool throughLink = ::lstat(path.c_str(), &last) == 0 && S_ISLNK(last.st_mode);
    // Never blocking (a FIFO swapped in since the check would hold the open) and never cut before
    // what was opened is known to be a file that may be written.
    const int openFlags = (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (throughLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), openFlags, mode);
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
    const auto refuse = [&](std::string why, int code = EPERM) {
        ::close(fd);
        return refused(std::move(why), code);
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
    // what it is still decides below.
    struct stat named {};
    if (!walk.file.empty() && ::stat(walk.file.c_str(), &named) == 0 &&
        (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)) {
        return refuse("refusing to write " + path + ": it was replaced while it was being opened");
    }
    int code = 0;
    if (std::string why = InPlaceRefusal(path, walk, opened, &code); !why.empty()) {
        return refuse(std::move(why), code);
    }
    if ((flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0) {
        const int cause = errno;
        ::close(fd);
        errno = cause;
        return -1;
    }
    if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags & (O_APPEND | O_SYNC | O_DSYNC)) != 0) {
        const int cause = errno;
        ::close(fd);
        errno = cause;
        return -1;
    }
    return fd;
}

} // namespace platform
