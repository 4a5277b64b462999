// An open simulated disk box: the transport's request checks, then the box.
#pragma once

#include "Platform/DeviceOwnerLock.h"

#include "Platform/Scsi/ScsiDevice.h"

#include <memory>

namespace sim {

class SimBox;

class SimScsiDevice : public platform::IScsiDevice {
public:
    // `owner` holds the box for this process while the device is open.
    SimScsiDevice(std::shared_ptr<SimBox> box, uint64_t generation, platform::ScsiDeviceInfo info,
                  std::shared_ptr<platform::DeviceOwnerLock> owner = nullptr);

    // The same checks as the SG_IO road (no data without a direction, nothing over the box's
    // largest transfer), then the box answers; the time-out is not waited for.
    platform::ScsiResult Execute(std::span<const uint8_t, 16> cdb, platform::ScsiDirection direction,
                                 std::span<uint8_t> data, uint32_t timeoutSeconds) override;
    const platform::ScsiDeviceInfo& Info() const override { return m_info; }

private:
    std::shared_ptr<SimBox> m_box;
    std::shared_ptr<platform::DeviceOwnerLock> m_owner;
    uint64_t m_generation;
    platform::ScsiDeviceInfo m_info;
};

} // namespace sim
