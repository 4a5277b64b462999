// An open device of the libusb 0.1 backend; closes its handle when it goes.
#pragma once

#include "Platform/DeviceOwnerLock.h"

#include "Platform/Usb/LibusbCalls.h"
#include "Platform/Usb/UsbDevice.h"

#include <memory>

namespace platform {

class LibusbDevice final : public IUsbDevice {
public:
    LibusbDevice(std::shared_ptr<const LibusbCalls> calls, usb_dev_handle* handle, UsbDeviceInfo info);
    ~LibusbDevice() override;
    LibusbDevice(const LibusbDevice&) = delete;
    LibusbDevice& operator=(const LibusbDevice&) = delete;

    // Sets it only when GET_CONFIGURATION says another is active: setting the active configuration
    // again fails with EBUSY while the kernel's HID driver holds the box's HID interface.
    int SetConfiguration(int configuration) override;
    // Detaches a kernel driver bound to the interface first, unless it is the HID driver (the HID
    // link of the same box needs it).
    int ClaimInterface(int interfaceNumber) override;
    int ReleaseInterface(int interfaceNumber) override;
    int BulkWrite(int endpoint, std::span<const uint8_t> data, int timeoutMs) override;
    int BulkRead(int endpoint, std::span<uint8_t> data, int timeoutMs) override;
    std::string LastError() const override { return m_lastError; }
    const UsbDeviceInfo& Info() const override { return m_info; }

    // Held while the device is open: no other process gets the box meanwhile.
    void HoldOwner(std::shared_ptr<DeviceOwnerLock> owner) { m_owner = std::move(owner); }

private:
    int Checked(const char* call, int result);

    std::shared_ptr<const LibusbCalls> m_calls;
    usb_dev_handle* m_handle;
    UsbDeviceInfo m_info;
    std::string m_lastError;
    std::shared_ptr<DeviceOwnerLock> m_owner;
};

} // namespace platform
