// The seam under the bulk-transfer box's data link (libusb bulk transfers). The box class sees only
// these two interfaces; the libusb 0.1 backend reaches real devices, the simulator answers the same
// bulk frames byte for byte.
//
// Results keep libusb 0.1's form: 0 or the count of bytes moved on success, a negative errno on
// failure, so the box class can name the call and the value as the box protocol's texts do.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

// A USB device as enumeration found it.
struct UsbDeviceInfo {
    std::string path; // "/dev/bus/usb/001/005", or the simulator's own name for a simulated box
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int busNumber = 0; // USB bus and device number, as the HID seam reports them too
    int deviceAddress = 0;
    // A device that was seen but cannot be used: errno and a text naming the node, the system text
    // and, for a refused permission, the udev rules file and the fix. 0 when it is usable.
    int openError = 0;
    std::string errorText;
};

class IUsbDevice {
public:
    virtual ~IUsbDevice() = default;
    virtual int SetConfiguration(int configuration) = 0;
    virtual int ClaimInterface(int interfaceNumber) = 0;
    virtual int ReleaseInterface(int interfaceNumber) = 0;
    // The count moved (which may be short of the span), or a negative errno.
    virtual int BulkWrite(int endpoint, std::span<const uint8_t> data, int timeoutMs) = 0;
    virtual int BulkRead(int endpoint, std::span<uint8_t> data, int timeoutMs) = 0;
    // A readable text for the last failed call on this device.
    virtual std::string LastError() const = 0;
    virtual const UsbDeviceInfo& Info() const = 0;
};

class IUsbBus {
public:
    virtual ~IUsbBus() = default;
    // Every device on every bus, in the system's order. When the walk cannot be made, none, with
    // the name of the library call that failed ("usb_find_busses", "usb_find_devices") in
    // *failedCall when given (left empty otherwise).
    virtual std::vector<UsbDeviceInfo> Enumerate(std::string* failedCall) = 0;
    // Opens the device at the info's bus and device number. Null on failure, with the reason in
    // *error when given.
    virtual std::unique_ptr<IUsbDevice> Open(const UsbDeviceInfo& device, std::string* error) = 0;
};

} // namespace platform
