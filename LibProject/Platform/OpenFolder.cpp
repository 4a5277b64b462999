/*
 * Checks that the folder exists, then starts xdg-open on it in a separate session. The caller gets
 * its answer as soon as the start succeeds or fails, while a detached thread collects the child's
 * exit status.
 */
#include "Platform/OpenFolder.h"

#include "Platform/Descendants.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {

bool OpenFolder(const std::string& folder, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = "Cannot open the folder " + folder + ": " + why;
        }
        return false;
    };
    struct stat status {};
    if (folder.empty() || ::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return fail("it is not a folder");
    }
    std::string program = "xdg-open";
    std::string argument = folder;
    // posix_spawnp takes pointers to non-const characters, so both texts are local strings; the
    // null ends the list.
    std::vector<char*> arguments{program.data(), argument.data(), nullptr};
    // A session of its own, which the end of our descendants spares: the file manager stays.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int code = ::posix_spawnp(&child, program.c_str(), nullptr, &attributes, arguments.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (code == 0) {
        // A child started with POSIX_SPAWN_SETSID leads its session, so its process id is also the
        // session id.
        SpareSession(child);
    }
    if (code != 0) {
        // posix_spawnp returns its error code, so the cause is read from `code` and not from
        // errno.
        return fail(code == ENOENT ? std::string("xdg-open was not found")
                                   : "cannot start xdg-open: " + std::string(std::strerror(code)));
    }
    // Reaped beside the caller, which must not wait for the file manager.
    std::thread([child] {
        int ignored = 0;
        // A signal may interrupt the wait, so it is repeated; an unreaped child would remain a
        // zombie.
        while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace platform
