// The disk road of a simulation folder: the described boxes with a disk face, in description
// order, as SCSI drives named "sim:<box id>@<generation>".
#pragma once

#include "Platform/Scsi/ScsiDevice.h"
#include "Sim/SimHost.h"

#include <memory>
#include <string>

namespace sim {

class SimScsiBus : public platform::IScsiBus {
public:
    explicit SimScsiBus(std::shared_ptr<SimHost> host);
    explicit SimScsiBus(const std::string& folder);

    // Boxes that are away are left out (and come closer to their return); a box whose state
    // cannot be used is listed with the error.
    std::vector<platform::ScsiDeviceInfo> Enumerate() override;
    // Opens a box as listed; a listing from before the box was reset or unplugged opens nothing.
    std::unique_ptr<platform::IScsiDevice> Open(const platform::ScsiDeviceInfo& device,
                                                std::string* error) override;

    SimHost& Host() { return *m_host; }

private:
    std::shared_ptr<SimHost> m_host;
};

} // namespace sim
