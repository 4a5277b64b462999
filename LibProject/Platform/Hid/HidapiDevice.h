// One device opened through hidapi. hidraw hands over unnumbered input reports without their
// report-id byte: a read puts the 0 back in front, so every report the seam gives starts with its
// id. Feature and get-input-report calls keep byte 0 as hidapi does. A write cannot be cancelled:
// it ends at the kernel's USB time-out, which shows as a timed-out write.
#pragma once

#include "Platform/DeviceOwnerLock.h"

#include "Platform/Hid/HidDevice.h"
#include "Platform/Hid/HidapiCalls.h"

#include <memory>

namespace platform {

class HidapiDevice : public IHidDevice {
public:
    // Takes ownership of an open hidapi device; `numbered` says the device's reports carry ids.
    HidapiDevice(std::shared_ptr<HidapiCalls> calls, hid_device* device, HidDeviceInfo info, bool numbered);
    ~HidapiDevice() override;
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    HidResult SetFeature(std::span<const uint8_t> report) override;
    HidResult GetFeature(std::span<uint8_t> report) override;
    HidResult Write(std::span<const uint8_t> report) override;
    HidResult Read(std::span<uint8_t> report, int timeoutMs) override;
    HidResult GetInputReport(std::span<uint8_t> report) override;
    const HidDeviceInfo& Info() const override { return m_info; }

    // Held while the device is open: no other process gets the box meanwhile.
    void HoldOwner(std::shared_ptr<DeviceOwnerLock> owner) { m_owner = std::move(owner); }

private:
    // A failed call: errno and hidapi's text, naming the node and what was asked.
    HidResult Failed(const char* what, int error) const;
    HidResult Moved(int count) const;

    std::shared_ptr<HidapiCalls> m_calls;
    hid_device* m_device;
    HidDeviceInfo m_info;
    bool m_numbered;
    std::shared_ptr<DeviceOwnerLock> m_owner;
};

} // namespace platform
