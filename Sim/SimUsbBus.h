// The bulk road of a simulation folder: the described boxes with a bulk face, in description
// order, as USB devices named "simusb:<box id>@<generation>", with the bus and device number their
// HID face shows too.
#pragma once

#include "Platform/Usb/UsbDevice.h"
#include "Sim/SimHost.h"

#include <memory>
#include <string>

namespace sim {

class SimUsbBus : public platform::IUsbBus {
public:
    explicit SimUsbBus(std::shared_ptr<SimHost> host);

    // Boxes that are away are left out (and come closer to their return).
    std::vector<platform::UsbDeviceInfo> Enumerate(std::string* failedCall) override;
    // A listing from before the box was reset or unplugged opens nothing.
    std::unique_ptr<platform::IUsbDevice> Open(const platform::UsbDeviceInfo& device,
                                               std::string* error) override;

private:
    std::shared_ptr<SimHost> m_host;
};

} // namespace sim
