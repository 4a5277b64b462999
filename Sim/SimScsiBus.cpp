/*
 * Presents the disk boxes of a host as SCSI drives. Enumerate collects an entry from each box that
 * offers one, and Open goes back from a listed path to the box's id and generation. A device is
 * made only after the box is found, claimed for this process and accepted for that generation; it
 * then holds both box and claim.
 */
#include "Sim/SimScsiBus.h"

#include "Sim/SimScsiDevice.h"

namespace sim {

SimScsiBus::SimScsiBus(std::shared_ptr<SimHost> host) : m_host(std::move(host)) {}

SimScsiBus::SimScsiBus(const std::string& folder) : m_host(std::make_shared<SimHost>(folder)) {}

std::vector<platform::ScsiDeviceInfo> SimScsiBus::Enumerate() {
    std::vector<platform::ScsiDeviceInfo> devices;
    for (const auto& box : m_host->Boxes()) {
        if (!box->Description().HasFace(Face::Disk)) {
            continue;
        }
        if (auto info = box->EnumerateDisk()) {
            devices.push_back(std::move(*info));
        }
    }
    return devices;
}

std::unique_ptr<platform::IScsiDevice> SimScsiBus::Open(const platform::ScsiDeviceInfo& device,
                                                        std::string* error) {
    std::string id;
    uint64_t generation = 0;
    std::string reason;
    std::shared_ptr<SimBox> box;
    if (!SimBox::ParseDiskPath(device.path, id, generation) || !(box = m_host->Find(id)) ||
        !box->Description().HasFace(Face::Disk)) {
        // One text covers all three tests above. A refused claim or generation is instead
        // explained by the callee, which fills in the reason.
        reason = device.path + ": no such simulated disk box in " + m_host->Folder();
    } else if (auto owner = box->ClaimForProcess(reason); owner && box->CanOpen(generation, reason)) {
        platform::ScsiDeviceInfo info = device;
        info.maxTransfer = box->Description().maxTransfer; // the box's own limit, not the caller's copy
        return std::make_unique<SimScsiDevice>(box, generation, std::move(info), std::move(owner));
    }
    // The claim's scope ends with the if chain, so a box refused by CanOpen is not kept claimed
    // through it.
    if (error != nullptr) {
        *error = reason;
    }
    return nullptr;
}

} // namespace sim
