/*
 * Lists the host's boxes that have a bulk face as USB devices and opens one from its listed path.
 * Open resolves the path to a box, claims it for this process, checks the generation and passes
 * the claim on to the new SimUsbDevice.
 */
#include "Sim/SimUsbBus.h"

#include "Sim/SimUsbDevice.h"

namespace sim {

SimUsbBus::SimUsbBus(std::shared_ptr<SimHost> host) : m_host(std::move(host)) {}

std::vector<platform::UsbDeviceInfo> SimUsbBus::Enumerate(std::string* failedCall) {
    // Cleared so that text left from an earlier enumeration is not taken for a failure of this
    // one.
    if (failedCall != nullptr) {
        failedCall->clear();
    }
    std::vector<platform::UsbDeviceInfo> devices;
    for (const auto& box : m_host->Boxes()) {
        if (!box->Description().HasFace(Face::Bulk)) {
            continue;
        }
        if (auto info = box->EnumerateBulk()) {
            devices.push_back(std::move(*info));
        }
    }
    return devices;
}

std::unique_ptr<platform::IUsbDevice> SimUsbBus::Open(const platform::UsbDeviceInfo& device,
                                                      std::string* error) {
    std::string id;
    uint64_t generation = 0;
    std::string reason;
    std::shared_ptr<SimBox> box;
    if (!SimBox::ParseBulkPath(device.path, id, generation) || !(box = m_host->Find(id)) ||
        !box->Description().HasFace(Face::Bulk)) {
        reason = device.path + ": no such simulated bulk box in " + m_host->Folder();
    } else if (auto owner = box->ClaimForProcess(reason); owner && box->CanOpen(generation, reason)) {
        // Success returns from here without touching the caller's error text, so null is the sign
        // of failure.
        return std::make_unique<SimUsbDevice>(box, generation, device, std::move(owner));
    }
    if (error != nullptr) {
        *error = reason;
    }
    return nullptr;
}

} // namespace sim
