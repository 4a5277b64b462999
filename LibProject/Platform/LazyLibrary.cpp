#include "Platform/LazyLibrary.h"

#include <utility>

namespace platform {

LazyLibrary::LazyLibrary(std::string fileName) : m_fileName(std::move(fileName)) {}

namespace {

// Alive, and its library loaded, until the process ends: a destructor that runs at exit may still
// close a device through it.
union Lasting {
    LazyLibrary library;
    explicit Lasting(const char* fileName) : library(fileName) {}
    ~Lasting() {}
};

} // namespace

void* LazyLibrary::Symbol(const char* name) {
    std::lock_guard lock(m_mutex);
    if (!m_tried) {
        m_tried = true;
        m_library = DynamicLibrary(m_fileName);
    }
    if (!m_library.IsLoaded()) {
        m_error = m_library.Error();
        return nullptr;
    }
    void* address = m_library.Symbol(name);
    if (address == nullptr) {
        m_error = m_library.Error();
    }
    return address;
}

std::string LazyLibrary::Error() {
    std::lock_guard lock(m_mutex);
    return m_error;
}

LazyLibrary& HidapiLibrary() {
    static Lasting lasting("libhidapi-hidraw.so.0");
    return lasting.library;
}

LazyLibrary& Libusb0Library() {
    static Lasting lasting("libusb-0.1.so.4");
    return lasting.library;
}

LazyLibrary& UdevLibrary() {
    static Lasting lasting("libudev.so.1");
    return lasting.library;
}

LazyLibrary& ZlibLibrary() {
    static Lasting lasting("libz.so.1");
    return lasting.library;
}

} // namespace platform
