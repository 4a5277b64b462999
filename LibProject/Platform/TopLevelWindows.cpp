#include "Platform/TopLevelWindows.h"

#include "Platform/RuntimeDirectory.h"
#include "Platform/SafeFileWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <string>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".window";

std::string WindowsFolder() {
    std::string error;
    const std::string runtime = RuntimeDirectory::Prepare(&error);
    if (runtime.empty()) {
        return {};
    }
    const std::string folder = runtime + "/windows";
    std::error_code ignored;
    fs::create_directory(folder, ignored);
    return fs::is_directory(folder, ignored) ? folder : std::string();
}

bool ProcessAlive(pid_t process) {
    return process > 0 && (::kill(process, 0) == 0 || errno == EPERM);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The pid a registration file name starts with; 0 when it is not one of ours.
pid_t OwnerOf(const std::string& name) {
    if (name.size() <= kSuffix.size() ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        return 0;
    }
    char* end = nullptr;
    const long value = std::strtol(name.c_str(), &end, 10);
    return (end != name.c_str() && *end == '-' && value > 0) ? static_cast<pid_t>(value) : 0;
}

} // namespace

TopLevelWindowRegistration::TopLevelWindowRegistration(std::string_view title) {
    static std::atomic<unsigned> serial{0};
    const std::string folder = WindowsFolder();
    if (folder.empty()) {
        return;
    }
    m_path =
        folder + "/" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + std::string(kSuffix);
    if (!SetTitle(title)) {
        m_path.clear();
    }
}

TopLevelWindowRegistration::~TopLevelWindowRegistration() {
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
    }
}

bool TopLevelWindowRegistration::SetTitle(std::string_view title) {
    return !m_path.empty() && SafeFileWriter::WriteFile(m_path, title);
}

std::vector<TopLevelWindow> EnumerateTopLevelWindows(pid_t process) {
    std::vector<TopLevelWindow> windows;
    const std::string folder = WindowsFolder();
    if (folder.empty()) {
        return windows;
    }
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    // Registration order within a process, processes ascending.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        const pid_t owner = OwnerOf(entry.filename().string());
        if (owner == 0 || (process != 0 && owner != process)) {
            continue;
        }
        if (!ProcessAlive(owner)) {
            std::error_code ignored;
            fs::remove(entry, ignored);
            continue;
        }
        std::ifstream in(entry, std::ios::binary);
        if (!in) {
            continue; // closed while we looked
        }
        windows.push_back({owner, std::string(std::istreambuf_iterator<char>(in), {})});
    }
    return windows;
}

bool FindProcessesByFileName(std::string_view fileName, std::vector<pid_t>& processes) {
    processes.clear();
    std::error_code error;
    fs::directory_iterator it("/proc", error);
    if (error) {
        return false;
    }
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::error_code linkError;
        const fs::path exe = fs::read_symlink(it->path() / "exe", linkError);
        if (linkError) {
            continue; // gone, or someone else's process
        }
        if (EqualsNoCase(exe.filename().string(), fileName)) {
            processes.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    std::sort(processes.begin(), processes.end());
    return true;
}

} // namespace platform
