/*
 * Runs a child with its standard output on a pipe, drains the pipe until end of file and only then
 * reaps the child. Draining first matters: a child with more output than the pipe holds would
 * block on writing while the parent waited for its exit.
 */
#include "ProgramOutput.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

std::optional<std::string> ProgramOutput(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return std::nullopt;
    }
    int output[2];
    // The flag closes both ends at the child's exec; the duplicate made on descriptor 1 does not
    // carry it and stays open.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<std::string> arguments = argv;
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::string bytes;
    if (spawned == 0) {
        char buffer[65536];
        ssize_t got = 0;
        // End of file comes only once the parent's own write end is closed too.
        while ((got = ::read(output[0], buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(output[0]);
    if (spawned != 0) {
        return std::nullopt;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace testsupport
