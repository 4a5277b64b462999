#include "Common/Log/ZoLogSupport.h"

#include "Common/FileIO/PathHelpers.h"
#include "Common/Sys/ModuleInstance.h"
#include "Platform/ModuleHandle.h"
#include "Platform/InputFile.h"
#include "Platform/PrivateProfile.h"
#include "Platform/ProtectedLinks.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace zolog {

std::string ModuleFolder() {
    return GetModuleDirectory(0).str();
}

std::string ModuleName() {
    C_CUString name;
    SplitPathParts(platform::ModuleFilePath(g_hInstance).c_str(), nullptr, &name, nullptr);
    return name.str();
}

std::string SettingsPath() {
    return CombinePath(ModuleFolder().c_str(), "ZoLog.ini").str();
}

int ReadInt(const std::string& settings, const char* key, int defaultValue) {
    return static_cast<int>(GetPrivateProfileIntA(ModuleName().c_str(), key, defaultValue, settings.c_str()));
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

int OpenForAppend(const std::string& path, std::string* reason, bool* refused) {
    const auto fail = [&](std::string text) {
        if (reason != nullptr) {
            *reason = std::move(text);
        }
        return -1;
    };
    // O_NONBLOCK: a FIFO that nobody reads fails the open at once (ENXIO) instead of holding the
    // start for ever; one with a reader is refused below. Regular files ignore the flag.
    std::string refusal;
    const int fd = platform::OpenOutput(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0666, refusal);
    if (fd < 0) {
        const int error = errno;
        if (!refusal.empty()) {
            // A FIFO, device or socket at the log's name is a mistake; the rest is the output
            // rules refusing what another user may have put there.
            if (refused != nullptr) {
                *refused = error == EPERM;
            }
            return fail(refusal);
        }
        const platform::InputKind kind = platform::InputKindOf(path);
        if (kind != platform::InputKind::Regular && kind != platform::InputKind::Missing) {
            return fail(platform::NotRegularFileText(path, kind));
        }
        return fail(path + ": " + std::strerror(error));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(path + ": " + std::strerror(error));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(platform::NotRegularFileText(path, platform::InputKindOfMode(status.st_mode)));
    }
    return fd;
}

bool AppendToFile(const std::string& path, std::string_view text, std::string* reason, bool* refused) {
    const int fd = OpenForAppend(path, reason, refused);
    if (fd < 0) {
        return false;
    }
    // A regular file takes the whole line in this one write, which O_APPEND places at the end
    // as a unit: that is what keeps lines of several processes apart.
    const bool written = WriteAll(fd, text);
    const bool closed = ::close(fd) == 0;
    if ((!written || !closed) && reason != nullptr) {
        *reason = path + ": " + std::strerror(errno);
    }
    return closed && written;
}

namespace {

std::mutex g_refusalLock;
std::string g_refusal;

void Say(std::string_view prefix, std::string_view text) {
    std::string line(prefix);
    line.append(text);
    line += '\n';
    // One write, so the line is not split among other output.
    WriteAll(STDERR_FILENO, line);
}

} // namespace

void Warn(std::string_view text) {
    Say("Warning: ", text);
}

void RefuseLogFile(std::string_view text) {
    {
        std::lock_guard guard(g_refusalLock);
        g_refusal = text;
    }
    Say("Error: ", text);
}

std::string RefusedLogFile() {
    std::lock_guard guard(g_refusalLock);
    return g_refusal;
}

} // namespace zolog
