#include "Common/Log/ZoLogSupport.h"

#include "Common/FileIO/PathHelpers.h"
#include "Common/Sys/ModuleInstance.h"
#include "Platform/ModuleHandle.h"
#include "Platform/PrivateProfile.h"

#include <cerrno>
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

bool AppendToFile(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    // A regular file takes the whole line in this one write, which O_APPEND places at the end
    // as a unit: that is what keeps lines of several processes apart.
    const bool written = WriteAll(fd, text);
    return (::close(fd) == 0) && written;
}

} // namespace zolog
