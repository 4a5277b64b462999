// An open simulated bulk box: configuration 1 and interface 4 as the box has them, then bulk
// transfers to the box.
#pragma once

#include "Platform/DeviceOwnerLock.h"

#include "Platform/Usb/UsbDevice.h"

#include <memory>

namespace sim {

class SimBox;

class SimUsbDevice : public platform::IUsbDevice {
public:
    static constexpr int kConfiguration = 1;
    static constexpr int kBulkInterface = 4;

    // `owner` holds the box for this process while the device is open.
    SimUsbDevice(std::shared_ptr<SimBox> box, uint64_t generation, platform::UsbDeviceInfo info,
                  std::shared_ptr<platform::DeviceOwnerLock> owner = nullptr);

    int SetConfiguration(int configuration) override;
    int ClaimInterface(int interfaceNumber) override;
    int ReleaseInterface(int interfaceNumber) override;
    // Refused (-EPERM) while the interface is not claimed; the time-out is not waited for.
    int BulkWrite(int endpoint, std::span<const uint8_t> data, int timeoutMs) override;
    int BulkRead(int endpoint, std::span<uint8_t> data, int timeoutMs) override;
    std::string LastError() const override { return m_lastError; }
    const platform::UsbDeviceInfo& Info() const override { return m_info; }

private:
    int Failed(int error, std::string text);
    int Transfer(int endpoint, std::span<uint8_t> data);

    std::shared_ptr<SimBox> m_box;
    std::shared_ptr<platform::DeviceOwnerLock> m_owner;
    uint64_t m_generation;
    platform::UsbDeviceInfo m_info;
    bool m_claimed = false;
    std::string m_lastError;
};

} // namespace sim
