/*
 * Tells whether another running process of this user works in the same temporary folder, judged
 * from the other processes' start environments under /proc. Candidates found by file name are
 * narrowed by process id and owner; the folder each would use is then rebuilt from its TMPDIR and
 * compared as text with the given one. Where the answer stays uncertain the result is true, which
 * keeps the folder.
 */
#include "App/TempFolderUsers.h"

#include "Platform/TopLevelWindows.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The TMPDIR of another process's start, as UserTempFolder reads its own: an absolute path
// without trailing "/", else "/tmp". Nothing when its environment cannot be read.
bool ReadTempDirectory(pid_t process, std::string& folder) {
    std::ifstream in("/proc/" + std::to_string(process) + "/environ", std::ios::binary);
    if (!in) {
        return false;
    }
    const std::string environment(std::istreambuf_iterator<char>(in), {});
    folder = "/tmp";
    constexpr std::string_view kKey = "TMPDIR=";
    size_t start = 0;
    // The entries are separated by NUL bytes; the last one may lack its own, so the end of the
    // data closes it too.
    while (start < environment.size()) {
        size_t end = environment.find('\0', start);
        if (end == std::string::npos) {
            end = environment.size();
        }
        const std::string_view entry(environment.data() + start, end - start);
        // An empty or relative value is passed over, so "/tmp" stays. "TMPDIR=/var/tmp/" gives
        // "/var/tmp/", which the loop below trims to "/var/tmp".
        if (entry.substr(0, kKey.size()) == kKey && entry.size() > kKey.size() && entry[kKey.size()] == '/') {
            folder = std::string(entry.substr(kKey.size()));
        }
        start = end + 1;
    }
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return true;
}

} // namespace

bool OtherInstanceUsesTempFolder(std::string_view programFileName, const std::string& folder) {
    std::vector<pid_t> processes;
    if (!platform::FindProcessesByFileName(programFileName, processes)) {
        return true;
    }
    const uid_t user = ::geteuid();
    const std::string name = "/flashpress-" + std::to_string(user);
    for (const pid_t process : processes) {
        if (process == ::getpid()) {
            continue;
        }
        struct stat info {};
        if (::stat(("/proc/" + std::to_string(process)).c_str(), &info) != 0) {
            continue; // it ended meanwhile
        }
        if (info.st_uid != user) {
            continue;
        }
        std::string temp;
        if (!ReadTempDirectory(process, temp)) {
            // Ours, yet unreadable: it may be writing in the folder.
            if (::access(("/proc/" + std::to_string(process)).c_str(), F_OK) == 0) {
                return true;
            }
            continue;
        }
        // For uid 1000 and "/var/tmp" the compared path is "/var/tmp/flashpress-1000".
        if (temp + name == folder) {
            return true;
        }
    }
    return false;
}
