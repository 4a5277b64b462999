/*
 * Starts a program in a session of its own and leaves a detached thread to reap it, so the caller
 * has the result of the start at once. Opening a path with the desktop is the same start with two
 * arguments.
 */
#include "Platform/SpawnDetached.h"

#include "Platform/Descendants.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace platform {

bool SpawnDetached(const std::vector<std::string>& arguments, std::string* error) {
    if (arguments.empty() || arguments.front().empty()) {
        if (error != nullptr) {
            *error = "Cannot start a program without a name";
        }
        return false;
    }
    // argv takes writable pointers into these copies, so they must stay alive and unchanged until
    // the spawn call returns.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // A session of its own, which the end of our descendants spares: it lives beside the program.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int code = ::posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (code == 0) {
        SpareSession(child);
    }
    if (code != 0) {
        // posix_spawnp returns the error number instead of setting errno.
        if (error != nullptr) {
            *error = "Cannot start " + arguments.front() + ": " + std::strerror(code);
        }
        return false;
    }
    std::thread([child] {
        int ignored = 0;
        while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool OpenWithDesktop(const std::string& path, std::string* error) {
    const char* opener = std::getenv("FLASHPRESS_OPENER");
    std::error_code ignored;
    const std::string absolute = std::filesystem::absolute(path, ignored).string();
    // An opener variable that is set but empty counts as unset.
    return SpawnDetached({opener != nullptr && opener[0] != '\0' ? opener : "xdg-open", absolute}, error);
}

} // namespace platform
