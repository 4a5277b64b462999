/*
 * Answers a file's length and times through a library when one was loaded, and otherwise from an
 * open descriptor of the file. The constructor settles which by setting m_hModule, and both
 * queries test that handle on each call, so Free switches later calls to the descriptor route. The
 * two routes are not mixed within a call: a loaded library that lacks the function gives the
 * failure value.
 */
#include "Common/FileIO/C_OstrelDll.h"

#include "Common/FileIO/PathHelpers.h"
#include "Common/FileIO/PathText.h"
#include "Common/FileIO/SystemHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <optional>
#include <string>

namespace {

using GetFileLenProc = int32_t (*)(const char*);
using GetFileTimesProc = int (*)(const char*, FILETIME*, FILETIME*, FILETIME*);

constexpr const char* kFileAttributesCaption = "File Attributes";

// An open file, as the fallback reads it: a folder does not count.
class OpenFile {
public:
    // A folder can be opened read-only too, so the type is checked after opening. Setting m_fd to
    // -1 after the close keeps the destructor from closing that number again.
    explicit OpenFile(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        if (m_fd >= 0 && (::fstat(m_fd, &info) != 0 || S_ISDIR(info.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~OpenFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would hold the same descriptor, and both destructors would close it.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int Fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

C_OstrelDll::C_OstrelDll() {
    DWORD platformId = 0;
    DWORD major = 0;
    DWORD minor = 0;
    if (!GetOSVersionText(&platformId, nullptr, 0, &major, &minor)) {
        return;
    }
    // Platform 2 passes with any version, platform 1 only above 4.0: 4.10 passes, 4.0 and 3.51 do
    // not. When refused, m_hModule stays null and the fallback is used.
    const bool newEnough = platformId == 2 || (platformId == 1 && (major > 4 || (major == 4 && minor != 0)));
    if (!newEnough) {
        return;
    }
    const C_CUString path = GetModuleDirectory(1) + "Ostrel.dll";
    m_hModule = LoadLibraryReport(path.c_str(), nullptr, nullptr, 0);
}

// Clearing the handle makes a repeated call do nothing, which matters because the destructor calls
// Free as well.
void C_OstrelDll::Free() {
    if (m_hModule != nullptr) {
        FreeLibrary(m_hModule);
        m_hModule = nullptr;
    }
}

int32_t C_OstrelDll::GetFileLen(const char* path) {
    const std::string file = pathtext::Slashed(path);
    if (m_hModule != nullptr) {
        auto proc = reinterpret_cast<GetFileLenProc>(
            GetProcAddressReport(m_hModule, "GetFileLen", kFileAttributesCaption, nullptr, 1));
        return proc != nullptr ? proc(file.c_str()) : -1;
    }
    const OpenFile opened(file);
    struct stat info {};
    if (opened.Fd() < 0 || ::fstat(opened.Fd(), &info) != 0) {
        return -1;
    }
    // Cut to 32 bits a long file would pass for a short one; -1 says it cannot be measured.
    if (info.st_size > std::numeric_limits<int32_t>::max()) {
        return -1;
    }
    return static_cast<int32_t>(info.st_size);
}

int C_OstrelDll::GetFileTimes(const char* path, FILETIME* creation, FILETIME* lastAccess,
                              FILETIME* lastWrite) {
    const std::string file = pathtext::Slashed(path);
    if (m_hModule != nullptr) {
        auto proc = reinterpret_cast<GetFileTimesProc>(
            GetProcAddressReport(m_hModule, "GetFileTimes", kFileAttributesCaption, nullptr, 1));
        return proc != nullptr ? proc(file.c_str(), creation, lastAccess, lastWrite) : 0;
    }
    const OpenFile opened(file);
    if (opened.Fd() < 0) {
        return 0;
    }
    // The times are fetched as a whole before an output is written, so a failure here leaves the
    // caller's values as they were. A null output pointer is skipped.
    const std::optional<platform::FileTimes> times = platform::ReadFileTimes(opened.Fd());
    if (!times) {
        return 0;
    }
    if (creation != nullptr) {
        *creation = times->creation;
    }
    if (lastAccess != nullptr) {
        *lastAccess = times->lastAccess;
    }
    if (lastWrite != nullptr) {
        *lastWrite = times->lastWrite;
    }
    return 1;
}

C_OstrelDll& GetOstrelDll() {
    // The local static is constructed once, on the first call, even when several threads arrive
    // together.
    static C_OstrelDll binding;
    return binding;
}
