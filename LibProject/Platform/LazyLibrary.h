// A system library that only the device roads call, opened at its first use rather than by the
// loader at start-up: a run that touches no real device (a simulated run, /Help) maps none of them,
// and every start saves their loading and relocation.
#pragma once

#include "Platform/DynamicLibrary.h"

#include <mutex>
#include <string>

namespace platform {

class LazyLibrary {
public:
    // `fileName` is the library's versioned name as the loader finds it ("libudev.so.1").
    explicit LazyLibrary(std::string fileName);
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The function `name` as type F (a function type: decltype(the declaration)), opening the
    // library on the first call; null when the library or the function is missing (Error says why).
    template <class F> F* Function(const char* name) { return reinterpret_cast<F*>(Symbol(name)); }
    // Why the last lookup failed: the loader's text.
    std::string Error();

private:
    void* Symbol(const char* name);

    std::string m_fileName;
    std::mutex m_mutex;
    bool m_tried = false;
    DynamicLibrary m_library;
    std::string m_error;
};

// The device roads' libraries and zlib, one object each for the process.
LazyLibrary& HidapiLibrary();
LazyLibrary& Libusb0Library();
LazyLibrary& UdevLibrary();
LazyLibrary& ZlibLibrary();

} // namespace platform
