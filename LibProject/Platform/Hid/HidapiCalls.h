// The hidapi calls the HID backend makes, as a table, so the backend is tested without a device:
// a test fills the table with its own functions. Library() is hidapi itself (hidraw backend).
#pragma once

#include <hidapi/hidapi.h>

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

struct HidapiCalls {
    std::function<int()> init;
    std::function<hid_device_info*(unsigned short vendor, unsigned short product)> enumerate;
    std::function<void(hid_device_info*)> freeEnumeration;
    std::function<hid_device*(const char* path)> openPath;
    std::function<void(hid_device*)> close;
    std::function<int(hid_device*, const unsigned char*, size_t)> write;
    std::function<int(hid_device*, unsigned char*, size_t, int milliseconds)> readTimeout;
    std::function<int(hid_device*, const unsigned char*, size_t)> sendFeatureReport;
    std::function<int(hid_device*, unsigned char*, size_t)> getFeatureReport;
    std::function<int(hid_device*, unsigned char*, size_t)> getInputReport;
    // hidapi's text of the last failure on the device (null: of the last open or enumeration).
    std::function<std::string(hid_device*)> error;

    static HidapiCalls Library();
};

} // namespace platform
