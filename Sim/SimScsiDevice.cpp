/*
 * Passes SCSI commands to an open box, but only those that first pass the shared request check.
 */
#include "Sim/SimScsiDevice.h"

#include "Platform/Scsi/ScsiRequestCheck.h"
#include "Sim/SimBox.h"

namespace sim {

SimScsiDevice::SimScsiDevice(std::shared_ptr<SimBox> box, uint64_t generation, platform::ScsiDeviceInfo info,
                   std::shared_ptr<platform::DeviceOwnerLock> owner)
    : m_box(std::move(box)), m_owner(std::move(owner)), m_generation(generation), m_info(std::move(info)) {}

platform::ScsiResult SimScsiDevice::Execute(std::span<const uint8_t, 16> cdb,
                                            platform::ScsiDirection direction, std::span<uint8_t> data,
                                            uint32_t /*timeoutSeconds*/) {
    platform::ScsiResult result;
    // The bus set the info's largest transfer from the box's description, so that limit applies
    // here. A refused request returns the result the check was given, and the box does not see the
    // command.
    if (!platform::CheckScsiRequest(m_info, direction, data.size(), result)) {
        return result;
    }
    return m_box->ExecuteDisk(m_generation, cdb, direction, data);
}

} // namespace sim
