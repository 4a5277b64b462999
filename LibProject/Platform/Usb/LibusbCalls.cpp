#include "Platform/Usb/LibusbCalls.h"

#include <unistd.h>

namespace platform {

LibusbCalls LibusbCalls::Library() {
    LibusbCalls calls;
    calls.init = [] { usb_init(); };
    calls.findBusses = [] { return usb_find_busses(); };
    calls.findDevices = [] { return usb_find_devices(); };
    calls.getBusses = [] { return usb_get_busses(); };
    calls.open = [](struct usb_device* device) { return usb_open(device); };
    calls.close = [](usb_dev_handle* handle) { return usb_close(handle); };
    calls.controlMsg = [](usb_dev_handle* handle, int requestType, int request, int value, int index,
                          char* bytes, int size, int timeout) {
        return usb_control_msg(handle, requestType, request, value, index, bytes, size, timeout);
    };
    calls.setConfiguration = [](usb_dev_handle* handle, int configuration) {
        return usb_set_configuration(handle, configuration);
    };
    calls.claimInterface = [](usb_dev_handle* handle, int number) {
        return usb_claim_interface(handle, number);
    };
    calls.releaseInterface = [](usb_dev_handle* handle, int number) {
        return usb_release_interface(handle, number);
    };
    calls.getDriver = [](usb_dev_handle* handle, int number, char* name, unsigned int length) {
        return usb_get_driver_np(handle, number, name, length);
    };
    calls.detachKernelDriver = [](usb_dev_handle* handle, int number) {
        return usb_detach_kernel_driver_np(handle, number);
    };
    calls.bulkWrite = [](usb_dev_handle* handle, int endpoint, const char* bytes, int size, int timeout) {
        return usb_bulk_write(handle, endpoint, bytes, size, timeout);
    };
    calls.bulkRead = [](usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeout) {
        return usb_bulk_read(handle, endpoint, bytes, size, timeout);
    };
    calls.strError = [] { return static_cast<const char*>(usb_strerror()); };
    calls.access = [](const char* path, int mode) { return ::access(path, mode); };
    return calls;
}

} // namespace platform
