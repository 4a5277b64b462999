/*
 * Wraps dlopen, dlsym and dlclose in two ways: as an owning object that keeps its own error text,
 * and as Win32-shaped free functions that keep theirs per thread. LoadLibraryA goes through a
 * temporary object and takes the handle out of it; GetProcAddress and FreeLibrary then call the
 * loader directly on that handle. Old dlerror text is dropped before a loader call, so what is
 * read after a failure belongs to that call.
 */
#include "Platform/DynamicLibrary.h"

#include "Platform/IniDocument.h"
#include "Platform/PathBasics.h"

#include <dlfcn.h>
#include <utility>

namespace platform {
namespace {

// dlerror's text, or `fallback` when the loader gave none.
std::string LoaderError(const std::string& fallback) {
    // Reading dlerror also clears it, so it is called once and its text copied before a later
    // loader call can replace it.
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : fallback;
}

std::string& ThreadLibraryError() {
    thread_local std::string error;
    return error;
}

} // namespace

std::string LibraryFileName(std::string_view name) {
    constexpr std::string_view kDll = ".dll";
    // The length test comes first because the subtraction would wrap for a shorter name.
    // "Ostrel.DLL" has 10 characters, the last 4 match, and the first 6 plus ".so" give
    // "Ostrel.so".
    if (name.size() >= kDll.size() && EqualsNoCase(name.substr(name.size() - kDll.size()), kDll)) {
        return std::string(name.substr(0, name.size() - kDll.size())) + ".so";
    }
    return std::string(name);
}

DynamicLibrary::DynamicLibrary(const std::string& path) : m_path(path) {
    if (path.empty()) {
        m_error = "cannot load a library without a name";
        return;
    }
    ::dlerror();
    m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        m_error = LoaderError(path + ": cannot be loaded");
    }
}

// The source is left with a null handle, so its destructor does not unload the library that has
// moved here.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_path(std::move(other.m_path)),
      m_error(std::move(other.m_error)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        // The library held so far is unloaded first, as its handle is about to be overwritten.
        // Error text from that unload is replaced by the other object's.
        Close();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() {
    Close();
}

void* DynamicLibrary::Symbol(const char* name) {
    if (m_handle == nullptr) {
        m_error = "no library loaded to find \"" + std::string(name != nullptr ? name : "") + "\" in";
        return nullptr;
    }
    if (name == nullptr) {
        m_error = m_path + ": no symbol name given";
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(m_handle, name);
    // A symbol whose value really is null counts as missing too; dlerror then has no text and the
    // fallback is used. A successful lookup leaves earlier error text in place.
    if (address == nullptr) {
        m_error = LoaderError(m_path + ": undefined symbol: " + name);
    }
    return address;
}

bool DynamicLibrary::Close() {
    if (m_handle == nullptr) {
        return true;
    }
    ::dlerror();
    // The handle is given up before the result is known, so after a refusal the destructor does
    // not try again.
    const bool ok = ::dlclose(std::exchange(m_handle, nullptr)) == 0;
    if (!ok) {
        m_error = LoaderError(m_path + ": cannot be unloaded");
    }
    return ok;
}

void* DynamicLibrary::Release() {
    return std::exchange(m_handle, nullptr);
}

const std::string& LastLibraryError() {
    return ThreadLibraryError();
}

} // namespace platform

HLIBRARY LoadLibraryA(const char* fileName) {
    platform::DynamicLibrary library(
        fileName != nullptr ? platform::LibraryFileName(platform::ToSlashPath(fileName)) : std::string());
    // A successful load has empty error text, so this copy also clears the thread's previous
    // error.
    platform::ThreadLibraryError() = library.Error();
    // Without Release the local object would unload the library on return.
    return static_cast<HLIBRARY>(library.Release());
}

FARPROC GetProcAddress(HLIBRARY library, const char* name) {
    // glibc defines RTLD_DEFAULT as a null handle, so dlsym would search the global scope instead
    // of failing.
    if (library == nullptr) {
        platform::ThreadLibraryError() =
            "no library given to find \"" + std::string(name != nullptr ? name : "") + "\" in";
        return nullptr;
    }
    if (name == nullptr) {
        platform::ThreadLibraryError() = "no entry name given";
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(library, name);
    if (address == nullptr) {
        platform::ThreadLibraryError() = platform::LoaderError(std::string("undefined symbol: ") + name);
        return nullptr;
    }
    platform::ThreadLibraryError().clear();
    return reinterpret_cast<FARPROC>(address);
}

BOOL FreeLibrary(HLIBRARY library) {
    if (library == nullptr) {
        platform::ThreadLibraryError() = "no library given to free";
        return FALSE;
    }
    ::dlerror();
    if (::dlclose(library) != 0) {
        platform::ThreadLibraryError() = platform::LoaderError("the library cannot be unloaded");
        return FALSE;
    }
    platform::ThreadLibraryError().clear();
    return TRUE;
}
