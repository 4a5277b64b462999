// The libusb 0.1 calls the bulk backend makes, with the library's own signatures, as a table, so the
// backend is tested without a device: a test fills the table with its own functions. Library() is
// libusb 0.1 itself; `access` is the system's, for the node check that usb_open would skip.
#pragma once

#include <usb.h>

#include <functional>

namespace platform {

struct LibusbCalls {
    std::function<void()> init;
    std::function<int()> findBusses;
    std::function<int()> findDevices;
    std::function<usb_bus*()> getBusses;
    std::function<usb_dev_handle*(struct usb_device*)> open;
    std::function<int(usb_dev_handle*)> close;
    std::function<int(usb_dev_handle*, int requestType, int request, int value, int index, char* bytes,
                      int size, int timeout)>
        controlMsg;
    std::function<int(usb_dev_handle*, int)> setConfiguration;
    std::function<int(usb_dev_handle*, int)> claimInterface;
    std::function<int(usb_dev_handle*, int)> releaseInterface;
    std::function<int(usb_dev_handle*, int interfaceNumber, char* name, unsigned int length)> getDriver;
    std::function<int(usb_dev_handle*, int)> detachKernelDriver;
    std::function<int(usb_dev_handle*, int endpoint, const char* bytes, int size, int timeout)> bulkWrite;
    std::function<int(usb_dev_handle*, int endpoint, char* bytes, int size, int timeout)> bulkRead;
    std::function<const char*()> strError;
    std::function<int(const char* path, int mode)> access;

    static LibusbCalls Library();
};

} // namespace platform
