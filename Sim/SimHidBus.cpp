/*
 * Lists the host's boxes that have a HID face and opens one from its listed path. Open takes the
 * id and generation back out of the path, finds the box, claims it for this process and checks the
 * generation, then hands box and claim to a SimHidDevice. A step that fails gives null and a
 * reason.
 */
#include "Sim/SimHidBus.h"

#include "Sim/SimHidDevice.h"

namespace sim {

SimHidBus::SimHidBus(std::shared_ptr<SimHost> host) : m_host(std::move(host)) {}

SimHidBus::SimHidBus(const std::string& folder) : m_host(std::make_shared<SimHost>(folder)) {}

std::vector<platform::HidDeviceInfo> SimHidBus::Enumerate() {
    std::vector<platform::HidDeviceInfo> devices;
    for (const auto& box : m_host->Boxes()) {
        // The face is tested first because enumerating a box that is away brings its return
        // closer.
        if (!box->Description().HasFace(Face::Hid)) {
            continue;
        }
        if (auto info = box->EnumerateHid()) {
            devices.push_back(std::move(*info));
        }
    }
    return devices;
}

std::unique_ptr<platform::IHidDevice> SimHidBus::Open(const platform::HidDeviceInfo& device,
                                                      std::string* error) {
    std::string id;
    uint64_t generation = 0;
    std::string reason;
    std::shared_ptr<SimBox> box;
    // The order matters: Find needs the parsed id, and the description is read only once the box
    // is known to be non-null.
    if (!SimBox::ParseHidPath(device.path, id, generation) || !(box = m_host->Find(id)) ||
        !box->Description().HasFace(Face::Hid)) {
        reason = device.path + ": no such simulated HID box in " + m_host->Folder();
    } else if (auto owner = box->ClaimForProcess(reason); owner && box->CanOpenHid(generation, reason)) {
        // The box's own lengths, not the caller's copy.
        platform::HidDeviceInfo info = device;
        info.inputReportLength = box->Description().hidInputLength;
        info.outputReportLength = box->Description().hidOutputLength;
        info.featureReportLength = box->Description().hidFeatureLength;
        return std::make_unique<SimHidDevice>(box, generation, std::move(info), std::move(owner));
    }
    if (error != nullptr) {
        *error = reason;
    }
    return nullptr;
}

} // namespace sim
