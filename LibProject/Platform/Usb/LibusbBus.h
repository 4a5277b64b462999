// The real bulk bus: libusb 0.1 (Debian's libusb-dev) through its call table.
//
// Linux facts the box protocol cannot know, kept here:
// - usb_init runs once per bus object (the process has one); the library is not thread-safe, so
//   every walk runs under one process-wide lock, and a device is opened within the walk that found
//   it (libusb 0.1 frees its device records at the next walk).
// - usb_open quietly falls back to a read-only node, on which every later call fails with EPERM; so
//   the node is checked for read-write access first and a refusal names the udev rules file.
#pragma once

#include "Platform/Usb/LibusbCalls.h"
#include "Platform/Usb/UsbDevice.h"

#include <memory>
#include <mutex>

namespace platform {

class LibusbBus final : public IUsbBus {
public:
    explicit LibusbBus(LibusbCalls calls = LibusbCalls::Library());

    std::vector<UsbDeviceInfo> Enumerate(std::string* failedCall) override;
    std::unique_ptr<IUsbDevice> Open(const UsbDeviceInfo& device, std::string* error) override;

    // The device node libusb opens for a bus folder and device file name.
    static std::string NodePath(const char* busFolder, const char* deviceFile);

private:
    // Initialises once and refreshes libusb's lists; the name of the failed call, else empty.
    std::string Walk();
    UsbDeviceInfo Describe(const usb_bus& bus, const struct usb_device& device) const;

    std::shared_ptr<const LibusbCalls> m_calls;
    std::once_flag m_init;
};

// The process's bulk bus when it drives real devices.
IUsbBus& RealUsbBus();

} // namespace platform
