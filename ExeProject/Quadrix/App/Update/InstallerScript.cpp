/*
 * Builds a shell script that waits for one process to end and then runs installers, and launches
 * such a script as a separate process. The two steps share only the file at the given path, so
 * writing must have succeeded before starting. Write failures go back in the error text, start
 * failures to the log.
 */
#include "App/Update/InstallerScript.h"

#include "Common/Log/GetAppLogger.h"
#include "Platform/Descendants.h"
#include "Platform/SafeFileWriter.h"

#include <spawn.h>
#include <sys/stat.h>

#include <cstring>

extern char** environ;

namespace {

// Single quotes take everything literally but a single quote, which closes, escapes and reopens.
std::string ShellQuote(const std::string& text) {
    // For it's the result is 'it'\''s', which the shell reads back as one word.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

} // namespace

bool WriteInstallerScript(const std::string& path, pid_t programId,
                          const std::vector<std::string>& installers, std::string& error) {
    std::string script = "#!/bin/sh\n";
    // Signal 0 delivers nothing and only tests whether the process can be signalled, so the loop
    // polls once a second until kill fails.
    script += "while kill -0 " + std::to_string(programId) + " 2>/dev/null; do sleep 1; done\n";
    for (const auto& installer : installers) {
        script += ShellQuote(installer) + " || exit $?\n";
    }
    if (!platform::SafeFileWriter::WriteFile(path, script, &error, platform::SafeFileWriter::Links::Refuse)) {
        return false;
    }
    // The start spawns this path directly, which needs the execute bit.
    if (::chmod(path.c_str(), 0700) != 0) {
        error = "cannot make " + path + " executable: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool StartInstallerScript(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        GetAppLogger()->LogAt("StartInstallerScript, %s is no file to start", 1, __FILE__, __LINE__,
                              path.c_str());
        return false;
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string program = path;
    char* arguments[] = {program.data(), nullptr};
    pid_t child = 0;
    // posix_spawn returns its error number instead of setting errno, so the log line below uses
    // that value.
    const int error = ::posix_spawn(&child, program.c_str(), nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    if (error == 0) {
        platform::SpareSession(child);
    }
    if (error != 0) {
        GetAppLogger()->LogAt("StartInstallerScript, cannot start %s: %s", 1, __FILE__, __LINE__,
                              path.c_str(), std::strerror(error));
        return false;
    }
    return true;
}
