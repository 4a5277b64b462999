// The bulk road of a simulation folder: the described boxes with a bulk face, in description
// order, as USB devices named "simusb:<box id>@<generation>" on bus 1, device 2 onwards by the
// box's place in the description (the HID face of the same box gives the same pair).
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
    std::unique_ptr<platform::IUsbDevice> Open(const platform::UsbDeviceInfo& device, std::string* error) override;

    // The USB bus and device number of the box at that place of the description.
    static int BusNumber() { return 1; }
    static int DeviceAddress(size_t place) { return static_cast<int>(place) + 2; }

private:
    std::shared_ptr<SimHost> m_host;
};

} // namespace sim
