/*
 * Keeps one process-wide list of path and step pairs behind a mutex: arming appends a pair, and a
 * file operation that asks about its path and step removes a match and learns that it must fail.
 */
#include "Platform/FileFault.h"

#include "Platform/PathBasics.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

std::string Key(std::string_view path) {
    // Purely textual: "logs\old\..\a.txt" becomes "logs/a.txt", but links are not resolved and a
    // relative path does not match its absolute form.
    return std::filesystem::path(ToSlashPath(path)).lexically_normal().string();
}

// The armed faults of this process; empty outside tests.
struct FaultList {
    std::mutex lock;
    std::vector<std::pair<std::string, FileFault>> armed;
};

FaultList& Faults() {
    static FaultList faults;
    return faults;
}

} // namespace

void InjectFileFault(std::string_view path, FileFault step) {
    auto& faults = Faults();
    std::lock_guard guard(faults.lock);
    faults.armed.emplace_back(Key(path), step);
}

void ClearFileFaults() {
    auto& faults = Faults();
    std::lock_guard guard(faults.lock);
    faults.armed.clear();
}

bool TakeFileFault(std::string_view path, FileFault step) {
    auto& faults = Faults();
    std::lock_guard guard(faults.lock);
    // With nothing armed, the path is not normalised at all.
    if (faults.armed.empty()) {
        return false;
    }
    const std::string key = Key(path);
    const auto it = std::find_if(faults.armed.begin(), faults.armed.end(), [&](const auto& fault) {
        return fault.first == key && fault.second == step;
    });
    if (it == faults.armed.end()) {
        return false;
    }
    // One entry goes per call, so a fault armed twice is taken twice.
    faults.armed.erase(it);
    return true;
}

} // namespace platform
