// Fixtures of the logger suite.
//
// The logger looks for ZoLog.ini beside the module held in g_hInstance and names its section and
// default log file after that module. LogModule gives each test a module of its own: a copy of
// the probe library in a private folder, loaded from there and made the library's module, as the
// driver library is in a real run. The section is then "PlatformProbe".
#pragma once

#include "Common/Sys/ModuleInstance.h"
#include "Support/TempDir.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace logtest {

inline constexpr const char* kSection = "PlatformProbe";

class LogModule {
public:
    LogModule() {
        const auto copy = m_dir.Path() / "PlatformProbe.so";
        std::filesystem::copy_file(FLASHPRESS_PROBE_LIBRARY, copy);
        m_library = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_library == nullptr) {
            throw std::runtime_error("cannot load " + copy.string() + ": " + ::dlerror());
        }
        m_savedModule = g_hInstance;
        g_hInstance = ::dlsym(m_library, "ProbeAnswer");
    }
    ~LogModule() {
        g_hInstance = m_savedModule;
        ::dlclose(m_library);
    }
    LogModule(const LogModule&) = delete;
    LogModule& operator=(const LogModule&) = delete;

    const std::filesystem::path& Folder() const { return m_dir.Path(); }
    std::string operator/(std::string_view name) const { return m_dir / name; }

    // ZoLog.ini with the module's section holding `keys` (lines of "key=value").
    void Settings(std::string_view keys) const {
        SettingsText(std::string("[") + kSection + "]\r\n" + std::string(keys));
    }
    void SettingsText(std::string_view text) const { m_dir.Write("ZoLog.ini", text); }

    std::string Read(std::string_view name) const { return testsupport::ReadAll(m_dir / name); }
    bool Exists(std::string_view name) const { return std::filesystem::exists(m_dir / name); }

    // Names in the folder other than the module and its settings (what the loggers created).
    std::vector<std::string> Created() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
            const std::string name = entry.path().filename().string();
            if (name != "PlatformProbe.so" && name != "ZoLog.ini") {
                names.push_back(name);
            }
        }
        return names;
    }

private:
    testsupport::TempDir m_dir;
    void* m_library = nullptr;
    HINSTANCE m_savedModule = nullptr;
};

// Standard error redirected into memory while it lives.
class StderrCapture {
public:
    StderrCapture() : m_memory(::memfd_create("stderr", MFD_CLOEXEC)), m_saved(::dup(STDERR_FILENO)) {
        if (m_memory < 0 || m_saved < 0) {
            throw std::runtime_error("cannot redirect standard error");
        }
        std::fflush(stderr);
        ::dup2(m_memory, STDERR_FILENO);
    }
    ~StderrCapture() {
        Stop();
        ::close(m_memory);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Restores standard error and returns what was written to it.
    std::string Stop() {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        off_t offset = 0;
        while ((n = ::pread(m_memory, buffer, sizeof buffer, offset)) > 0) {
            text.append(buffer, static_cast<size_t>(n));
            offset += n;
        }
        return text;
    }

private:
    int m_memory;
    int m_saved;
};

// The lines of a log, each without its "\n".
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A line with its time stamp ("[YYYY/MM/DD hh:mm:ss] ") taken off; "" when it has none.
inline std::string WithoutStamp(const std::string& line) {
    static constexpr std::string_view pattern = "[9999/99/99 99:99:99] ";
    if (line.size() < pattern.size()) {
        return {};
    }
    for (size_t i = 0; i < pattern.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (pattern[i] == '9' ? !digit : line[i] != pattern[i]) {
            return {};
        }
    }
    return line.substr(pattern.size());
}

// Every line of the text without its time stamp.
inline std::vector<std::string> Bodies(const std::string& text) {
    std::vector<std::string> bodies;
    for (const auto& line : Lines(text)) {
        bodies.push_back(WithoutStamp(line));
    }
    return bodies;
}

} // namespace logtest
