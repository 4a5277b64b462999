/*
 * Finds USB devices through the libusb call table and opens one of them. Enumerate and Open each
 * take the process-wide walk lock, have Walk refresh libusb's bus and device lists, and turn the
 * records into UsbDeviceInfo with Describe. Open matches a record against the wanted numbers,
 * refuses a node it cannot read and write, takes the owner lock, and only then opens the handle,
 * which it passes to a LibusbDevice together with the lock.
 */
#include "Platform/Usb/LibusbBus.h"

#include "Platform/Scsi/DeviceAccess.h"
#include "Platform/Usb/LibusbDevice.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace platform {

namespace {

// libusb 0.1 keeps its bus and device lists in globals: one walk at a time in the process.
std::mutex& WalkLock() {
    static std::mutex lock;
    return lock;
}

std::string Hex4(uint16_t value) {
    char text[8];
    // Four digits and the terminator fit the buffer; 0x5AC gives "05AC".
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

} // namespace

LibusbBus::LibusbBus(LibusbCalls calls) : m_calls(std::make_shared<const LibusbCalls>(std::move(calls))) {}

std::string LibusbBus::NodePath(const char* busFolder, const char* deviceFile) {
    return std::string("/dev/bus/usb/") + busFolder + "/" + deviceFile;
}

std::string LibusbBus::Walk() {
    // Both callers hold WalkLock, which also covers the init call made for another bus object.
    std::call_once(m_init, [this] { m_calls->init(); });
    if (m_calls->findBusses() < 0) {
        return "usb_find_busses";
    }
    if (m_calls->findDevices() < 0) {
        return "usb_find_devices";
    }
    return {};
}

UsbDeviceInfo LibusbBus::Describe(const usb_bus& bus, const struct usb_device& device) const {
    UsbDeviceInfo info;
    info.path = NodePath(bus.dirname, device.filename);
    info.vendorId = device.descriptor.idVendor;
    info.productId = device.descriptor.idProduct;
    info.busNumber = std::atoi(bus.dirname);
    // When devnum is 0 the number comes from the file name; atoi reads decimal past leading zeros,
    // so "005" gives 5.
    info.deviceAddress = device.devnum != 0 ? device.devnum : std::atoi(device.filename);
    if (m_calls->access(info.path.c_str(), R_OK | W_OK) != 0) {
        // errno is taken before the text is built, because later calls may overwrite it. The
        // device still stays in the list, marked by openError.
        info.openError = errno;
        info.errorText = DeviceOpenErrorText(info.path, info.openError);
    }
    return info;
}

std::vector<UsbDeviceInfo> LibusbBus::Enumerate(std::string* failedCall) {
    const std::lock_guard<std::mutex> lock(WalkLock());
    std::vector<UsbDeviceInfo> devices;
    const std::string failed = Walk();
    if (failedCall != nullptr) {
        *failedCall = failed;
    }
    if (!failed.empty()) {
        return devices;
    }
    for (usb_bus* bus = m_calls->getBusses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            devices.push_back(Describe(*bus, *device));
        }
    }
    return devices;
}

std::unique_ptr<IUsbDevice> LibusbBus::Open(const UsbDeviceInfo& wanted, std::string* error) {
    // Held until return, so the record found below stays valid up to the open call.
    const std::lock_guard<std::mutex> lock(WalkLock());
    const auto fail = [error](std::string text) -> std::unique_ptr<IUsbDevice> {
        if (error != nullptr) {
            *error = std::move(text);
        }
        return nullptr;
    };
    const std::string failed = Walk();
    if (!failed.empty()) {
        return fail(failed + " failed");
    }
    const std::string name = "USB device " + Hex4(wanted.vendorId) + ":" + Hex4(wanted.productId) +
                             " at bus " + std::to_string(wanted.busNumber) + " device " +
                             std::to_string(wanted.deviceAddress);
    for (usb_bus* bus = m_calls->getBusses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            UsbDeviceInfo info = Describe(*bus, *device);
            // An address can be reused after a replug, so the vendor and product must match as
            // well as the bus and device numbers.
            if (info.busNumber != wanted.busNumber || info.deviceAddress != wanted.deviceAddress ||
                info.vendorId != wanted.vendorId || info.productId != wanted.productId) {
                continue;
            }
            if (info.openError != 0) {
                return fail(info.errorText);
            }
            char node[64];
            // Built from the numbers, zero-padded: bus 1, device 5 gives "/dev/bus/usb/001/005".
            std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", info.busNumber, info.deviceAddress);
            bool busy = false;
            std::string held;
            // Taken before the open, so a busy device is refused untouched. If the open fails,
            // this reference is dropped on return.
            std::shared_ptr<DeviceOwnerLock> owner = DeviceOwnerLock::AcquireNode(node, busy, held);
            if (busy) {
                return fail(held);
            }
            usb_dev_handle* handle = m_calls->open(device);
            if (handle == nullptr) {
                const char* text = m_calls->strError();
                return fail("usb_open failed for " + name + ": " +
                            (text != nullptr ? text : "no reason given"));
            }
            // The device shares ownership of the call table, so the table outlives the bus object
            // if need be.
            auto opened = std::make_unique<LibusbDevice>(m_calls, handle, std::move(info));
            opened->HoldOwner(std::move(owner));
            return opened;
        }
    }
    return fail(name + " is not attached");
}

IUsbBus& RealUsbBus() {
    static LibusbBus bus;
    return bus;
}

} // namespace platform
