// Dynamic libraries: the stand-in for LoadLibrary / GetProcAddress / FreeLibrary.
//
// Naming rule: a library the system calls "X.dll" is the file "X.so" (no "lib" prefix), so its log
// section and file names stay "X"; our own Halcyd.so and Tindle.so are built that way. Libraries
// are opened with RTLD_NOW (a missing dependency or symbol fails the load, as on Windows, instead
// of failing later at a call) and RTLD_LOCAL (their symbols never satisfy other libraries).
#pragma once

#include "Platform/WinTypes.h"

#include <string>
#include <string_view>

namespace platform {

// "X.dll" (any case of ".dll") -> "X.so"; other names unchanged.
std::string LibraryFileName(std::string_view name);

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    // Loads the file as named (no renaming, no "\" handling). Check IsLoaded; Error has the reason.
    explicit DynamicLibrary(const std::string& path);
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    bool IsLoaded() const { return m_handle != nullptr; }
    const std::string& Path() const { return m_path; }
    // The loader's text for the last failure of this object (dlerror), e.g.
    // "/x/Ostrel.so: cannot open shared object file: No such file or directory".
    const std::string& Error() const { return m_error; }

    // The symbol's address, or null (with Error set) when it is missing.
    void* Symbol(const char* name);
    // The symbol as a function of type F (a function pointer type).
    template <class F> F Function(const char* name) { return reinterpret_cast<F>(Symbol(name)); }

    // Unloads now; false (with Error set) when the loader refused.
    bool Close();
    // Gives up ownership: the library stays loaded; returns the loader's handle.
    void* Release();

private:
    void* m_handle = nullptr;
    std::string m_path;
    std::string m_error;
};

// The loader's text for the calling thread's last failed LoadLibraryA, GetProcAddress or
// FreeLibrary (what GetLastError would have said); empty after a success.
const std::string& LastLibraryError();

} // namespace platform

// A loaded library, as the Win32-shaped calls hand it around. Deliberately not HMODULE/HINSTANCE
// (Platform/ModuleHandle.h): those are code addresses that identify a module, this is a handle
// the loader gave out and that FreeLibrary takes back.
struct LoadedLibrary;
using HLIBRARY = LoadedLibrary*;
// void(*)() rather than Windows' INT_PTR(*)(): it is the one function type GCC lets callers cast to
// the entry's real type without a cast-function-type warning.
using FARPROC = void (*)();

// Win32 shape: "\" is taken as "/" and a ".dll" name as its ".so" file. Null on failure.
HLIBRARY LoadLibraryA(const char* fileName);
// Null for a null library or a missing entry.
FARPROC GetProcAddress(HLIBRARY library, const char* name);
BOOL FreeLibrary(HLIBRARY library);
