// The hid road of a simulation folder: the described boxes with a hid face, in description order,
// as HID devices named "simhid:<box id>@<generation>".
#pragma once

#include "Platform/Hid/HidDevice.h"
#include "Sim/SimHost.h"

#include <memory>
#include <string>

namespace sim {

class SimHidBus : public platform::IHidBus {
public:
    explicit SimHidBus(std::shared_ptr<SimHost> host);
    explicit SimHidBus(const std::string& folder);

    // Boxes that are away are left out (and come closer to their return).
    std::vector<platform::HidDeviceInfo> Enumerate() override;
    // Opens a box as listed; a listing from before the box was reset or unplugged opens nothing.
    std::unique_ptr<platform::IHidDevice> Open(const platform::HidDeviceInfo& device,
                                               std::string* error) override;

    SimHost& Host() { return *m_host; }

private:
    std::shared_ptr<SimHost> m_host;
};

} // namespace sim
