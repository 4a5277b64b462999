/*
 * Finds the file that the code at an address was loaded from, by asking the dynamic linker for the
 * object and resolving its name. Null handles and addresses in the main program go to
 * /proc/self/exe instead. The Win32-shaped function at the end copies the result into a fixed
 * buffer.
 */
#include "Platform/ModuleHandle.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace platform {
namespace {

// Its address identifies this module; it is never called.
void ModuleAnchor() {}

// Given a null buffer, realpath allocates the result, hence the free. Failure gives an empty
// string.
std::string RealPath(const char* path) {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path, nullptr), &::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// True when the address lies in a loaded segment of the main program (the first object
// dl_iterate_phdr reports), whose dladdr name is only what it was started as.
bool IsInMainProgram(const void* address) {
    struct Query {
        uintptr_t address;
        bool inside;
    } query{reinterpret_cast<uintptr_t>(address), false};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* q = static_cast<Query*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD) {
                    continue;
                }
                // Header addresses are relative to the load base: base 0x1000, p_vaddr 0x200 and
                // p_memsz 0x100 cover 0x1200 up to, but not including, 0x1300.
                const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
                if (q->address >= start && q->address < start + ph.p_memsz) {
                    q->inside = true;
                }
            }
            return 1; // the main program comes first; look no further
        },
        &query);
    return query.inside;
}

} // namespace

HINSTANCE ThisModule() {
    return reinterpret_cast<HINSTANCE>(&ModuleAnchor);
}

std::string ExecutablePath() {
    return RealPath("/proc/self/exe");
}

std::string ModuleFilePath(HINSTANCE module) {
    if (module == nullptr) {
        return ExecutablePath();
    }
    Dl_info info{};
    if (::dladdr(module, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    if (info.dli_fname[0] == '\0' || IsInMainProgram(module)) {
        return ExecutablePath();
    }
    std::string path = RealPath(info.dli_fname);
    // The name no longer resolves, for instance because the library's file was removed after
    // loading; the answer is then the executable, not the library.
    if (path.empty()) {
        return ExecutablePath();
    }
    return path;
}

bool IsThisModule(HINSTANCE module) {
    if (module == nullptr) {
        return false;
    }
    Dl_info mine{};
    Dl_info theirs{};
    if (::dladdr(ThisModule(), &mine) == 0 || ::dladdr(module, &theirs) == 0) {
        return false;
    }
    // Any address inside a module leads to the same load base, so the handles themselves need not
    // be equal.
    return mine.dli_fbase == theirs.dli_fbase;
}

} // namespace platform

uint32_t GetModuleFileNameA(HMODULE module, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    const std::string path = platform::ModuleFilePath(module);
    // One byte is kept for the terminator: a 9-character path with size 5 copies 4 characters and
    // returns 4.
    const size_t n = std::min<size_t>(path.size(), size - 1);
    std::memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}
