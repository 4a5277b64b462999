/*
 * Binds the libusb 0.1 functions at run time and wraps them in a LibusbCalls table. Library()
 * fills the table with captureless lambdas, and those for libusb go through Libusb(), which looks
 * the functions up once and keeps the result for the life of the process. Where the lookup failed,
 * the wrappers return an error value that LibusbBus and LibusbDevice handle like a failed libusb
 * call.
 */
#include "Platform/Usb/LibusbCalls.h"

#include "Platform/LazyLibrary.h"

#include <cerrno>
#include <optional>
#include <string>

#include <unistd.h>

namespace platform {
namespace {

// libusb's functions, all looked up at the first call of any (libusb is opened then). All or
// none: when one is missing every call fails as libusb's own calls fail (a negative error code,
// or null), and strError() says why.
struct Libusb0Functions {
    // decltype takes each signature from usb.h without using the function itself, so these lines
    // create no link-time need for the library.
    decltype(usb_init)* init;
    decltype(usb_find_busses)* findBusses;
    decltype(usb_find_devices)* findDevices;
    decltype(usb_get_busses)* getBusses;
    decltype(usb_open)* open;
    decltype(usb_close)* close;
    decltype(usb_control_msg)* controlMsg;
    decltype(usb_set_configuration)* setConfiguration;
    decltype(usb_claim_interface)* claimInterface;
    decltype(usb_release_interface)* releaseInterface;
    decltype(usb_get_driver_np)* getDriver;
    decltype(usb_detach_kernel_driver_np)* detachKernelDriver;
    decltype(usb_bulk_write)* bulkWrite;
    decltype(usb_bulk_read)* bulkRead;
    decltype(usb_strerror)* strError;
};

// Gives the complete set of functions, or null. The static's initialiser runs once even when
// threads arrive together, and a failed lookup is kept too: it is not tried again later in the
// process.
const Libusb0Functions* Libusb() {
    static const std::optional<Libusb0Functions> functions = []() -> std::optional<Libusb0Functions> {
        LazyLibrary& library = Libusb0Library();
        // Initialised by position, so this order must match the members above. Swapping two
        // entries of the same signature, such as usb_find_busses and usb_find_devices, would still
        // compile and call the wrong function.
        Libusb0Functions found{
            library.Function<decltype(usb_init)>("usb_init"),
            library.Function<decltype(usb_find_busses)>("usb_find_busses"),
            library.Function<decltype(usb_find_devices)>("usb_find_devices"),
            library.Function<decltype(usb_get_busses)>("usb_get_busses"),
            library.Function<decltype(usb_open)>("usb_open"),
            library.Function<decltype(usb_close)>("usb_close"),
            library.Function<decltype(usb_control_msg)>("usb_control_msg"),
            library.Function<decltype(usb_set_configuration)>("usb_set_configuration"),
            library.Function<decltype(usb_claim_interface)>("usb_claim_interface"),
            library.Function<decltype(usb_release_interface)>("usb_release_interface"),
            library.Function<decltype(usb_get_driver_np)>("usb_get_driver_np"),
            library.Function<decltype(usb_detach_kernel_driver_np)>("usb_detach_kernel_driver_np"),
            library.Function<decltype(usb_bulk_write)>("usb_bulk_write"),
            library.Function<decltype(usb_bulk_read)>("usb_bulk_read"),
            library.Function<decltype(usb_strerror)>("usb_strerror"),
        };
        // One null pointer rejects the whole set, so the wrappers need only a single check and
        // never test an individual function.
        const bool complete = found.init && found.findBusses && found.findDevices && found.getBusses &&
                              found.open && found.close && found.controlMsg && found.setConfiguration &&
                              found.claimInterface && found.releaseInterface && found.getDriver &&
                              found.detachKernelDriver && found.bulkWrite && found.bulkRead && found.strError;
        return complete ? std::optional(found) : std::nullopt;
    }();
    // Points into the static optional, so the address stays valid between calls.
    return functions ? &*functions : nullptr;
}

} // namespace

LibusbCalls LibusbCalls::Library() {
    LibusbCalls calls;
    calls.init = [] {
        // init has no result to report a missing library with. The failure shows at the next step,
        // where findBusses returns -ENOSYS and LibusbBus::Walk names "usb_find_busses".
        if (const auto* usb = Libusb()) {
            usb->init();
        }
    };
    calls.findBusses = [] {
        const auto* usb = Libusb();
        return usb != nullptr ? usb->findBusses() : -ENOSYS;
    };
    calls.findDevices = [] {
        const auto* usb = Libusb();
        return usb != nullptr ? usb->findDevices() : -ENOSYS;
    };
    calls.getBusses = []() -> usb_bus* {
        const auto* usb = Libusb();
        // Null reads as an empty bus list, so a loop over it ends at once.
        return usb != nullptr ? usb->getBusses() : nullptr;
    };
    calls.open = [](struct usb_device* device) -> usb_dev_handle* {
        const auto* usb = Libusb();
        // Null is also what usb_open gives on failure; LibusbBus::Open then asks strError for the
        // reason.
        return usb != nullptr ? usb->open(device) : nullptr;
    };
    calls.close = [](usb_dev_handle* handle) {
        const auto* usb = Libusb();
        return usb != nullptr ? usb->close(handle) : -ENOSYS;
    };
    calls.controlMsg = [](usb_dev_handle* handle, int requestType, int request, int value, int index,
                          char* bytes, int size, int timeout) {
        const auto* usb = Libusb();
        // On success this is the count of bytes moved, so a caller compares it with the size it
        // asked for. The negative -ENOSYS cannot be mistaken for a count.
        return usb != nullptr
                   ? usb->controlMsg(handle, requestType, request, value, index, bytes, size, timeout)
                   : -ENOSYS;
    };
    calls.setConfiguration = [](usb_dev_handle* handle, int configuration) {
        const auto* usb = Libusb();
        return usb != nullptr ? usb->setConfiguration(handle, configuration) : -ENOSYS;
    };
    calls.claimInterface = [](usb_dev_handle* handle, int number) {
        const auto* usb = Libusb();
        return usb != nullptr ? usb->claimInterface(handle, number) : -ENOSYS;
    };
    calls.releaseInterface = [](usb_dev_handle* handle, int number) {
        const auto* usb = Libusb();
        return usb != nullptr ? usb->releaseInterface(handle, number) : -ENOSYS;
    };
    calls.getDriver = [](usb_dev_handle* handle, int number, char* name, unsigned int length) {
        const auto* usb = Libusb();
        // 0 means a driver name was written to the buffer. LibusbDevice::ClaimInterface takes
        // other values, -ENOSYS included, as no driver to detach.
        return usb != nullptr ? usb->getDriver(handle, number, name, length) : -ENOSYS;
    };
    calls.detachKernelDriver = [](usb_dev_handle* handle, int number) {
        const auto* usb = Libusb();
        return usb != nullptr ? usb->detachKernelDriver(handle, number) : -ENOSYS;
    };
    calls.bulkWrite = [](usb_dev_handle* handle, int endpoint, const char* bytes, int size, int timeout) {
        const auto* usb = Libusb();
        return usb != nullptr ? usb->bulkWrite(handle, endpoint, bytes, size, timeout) : -ENOSYS;
    };
    calls.bulkRead = [](usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeout) {
        const auto* usb = Libusb();
        return usb != nullptr ? usb->bulkRead(handle, endpoint, bytes, size, timeout) : -ENOSYS;
    };
    calls.strError = []() -> const char* {
        if (const auto* usb = Libusb()) {
            return usb->strError();
        }
        // Kept for the thread: the caller copies the text before its next call.
        thread_local std::string text;
        // The thread_local string keeps the returned pointer valid after the lambda ends, and
        // another thread's call cannot change it. The next call on the same thread replaces the
        // text.
        text = "cannot use libusb: " + Libusb0Library().Error();
        return text.c_str();
    };
    // Goes straight to the system, so it works without libusb. It leaves errno set on failure,
    // which LibusbBus::Describe reads.
    calls.access = [](const char* path, int mode) { return ::access(path, mode); };
    return calls;
}

} // namespace platform
