// Which boxes this process talks to. FLASHPRESS_SIM names a simulation folder: while it is set
// (and not empty) the disk and HID buses are the simulated ones of that folder, otherwise the real
// SG_IO and hidapi buses.
// The choice follows the variable (each call looks at it), so a test may point one process at
// several folders in turn; handles already open stay with the folder they came from.
//
// Choosing a folder also sets the one injectable pause: pauses do not wait in a simulation
// unless its description says KeepPauses=1, and wait for real again when the variable is
// cleared. A test that counts pauses installs its own hook after the first bus call.
#pragma once

#include "Platform/Hid/HidDevice.h"
#include "Platform/Scsi/ScsiDevice.h"
#include "Platform/Usb/UsbDevice.h"
#include "Sim/SimHost.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sim {

constexpr const char* kSimulationVariable = "FLASHPRESS_SIM";

class DeviceBus : public platform::IScsiBus {
public:
    static DeviceBus& Instance();

    std::vector<platform::ScsiDeviceInfo> Enumerate() override;
    std::unique_ptr<platform::IScsiDevice> Open(const platform::ScsiDeviceInfo& device,
                                                std::string* error) override;

    // The HID road, chosen the same way.
    std::vector<platform::HidDeviceInfo> EnumerateHid();
    std::unique_ptr<platform::IHidDevice> OpenHid(const platform::HidDeviceInfo& device, std::string* error);

    // The host of the folder the variable names now (made on first use), or null when the
    // variable is not set: for the start-up warning and for tools and tests that plug boxes.
    std::shared_ptr<SimHost> CurrentHost();
    // The bulk bus for the variable's current value: the folder's simulated one, else libusb's.
    std::shared_ptr<platform::IUsbBus> CurrentUsbBus();

private:
    DeviceBus() = default;
    platform::IScsiBus& Select();

    std::mutex m_mutex;
    std::optional<std::string> m_folder; // the folder the current host simulates
    std::shared_ptr<SimHost> m_host;
    std::shared_ptr<platform::IScsiBus> m_simulated;
    std::shared_ptr<platform::IScsiBus> m_real;
    std::shared_ptr<platform::IUsbBus> m_simulatedUsb;
    std::shared_ptr<platform::IHidBus> m_simulatedHid;
    std::shared_ptr<platform::IHidBus> m_realHid;
    bool m_pausesSkipped = false;
};

// The disk bus of this process (DeviceBus::Instance()).
platform::IScsiBus& ScsiBus();
// The bulk bus of this process, following the variable as the disk bus does.
platform::IUsbBus& UsbBus();

// The HID bus of this process: DeviceBus::Instance()'s HID road.
platform::IHidBus& HidBus();

// The folder FLASHPRESS_SIM names, or nothing when it is unset or empty.
std::optional<std::string> SimulationFolder();

// What a simulated run says once, after "Warning: ", on the console, in the log and in the
// window title: that the boxes are simulated and from which folder, with the reason when the
// description cannot be used. Empty when the run is not simulated. Also sets the pauses.
std::string SimulationWarning();

// Why the simulation folder was refused (another user's, or writable by others), for an "Error: "
// line beside the warning; empty when it was not refused or the run is not simulated.
std::string SimulationRefusal();

} // namespace sim
