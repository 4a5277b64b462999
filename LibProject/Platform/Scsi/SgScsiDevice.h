// One open SCSI generic node: a command block at a time through the SG_IO ioctl.
#pragma once

#include "Platform/DeviceOwnerLock.h"

#include "Platform/Scsi/ScsiDevice.h"

namespace platform {

class SgScsiDevice : public IScsiDevice {
public:
    // Takes ownership of an open sg descriptor.
    SgScsiDevice(int fd, ScsiDeviceInfo info);
    ~SgScsiDevice() override;
    SgScsiDevice(const SgScsiDevice&) = delete;
    SgScsiDevice& operator=(const SgScsiDevice&) = delete;

    // The request is checked first (no data without a direction, nothing over the device's
    // largest transfer), then sent as one SG_IO with the time-out in seconds. A failed ioctl gives
    // the system text; a host or driver error other than "sense follows" fails the request.
    ScsiResult Execute(std::span<const uint8_t, 16> cdb, ScsiDirection direction, std::span<uint8_t> data,
                       uint32_t timeoutSeconds) override;
    const ScsiDeviceInfo& Info() const override { return m_info; }

    // Held while the device is open: no other process gets the box meanwhile.
    void HoldOwner(std::shared_ptr<DeviceOwnerLock> owner) { m_owner = std::move(owner); }

private:
    int m_fd;
    ScsiDeviceInfo m_info;
    std::shared_ptr<DeviceOwnerLock> m_owner;
};

} // namespace platform
