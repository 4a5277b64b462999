// One open handle of a simulated HID box. The box's report buffers and the frame in progress live
// with the handle (HidSession); every report goes to the box under its lock.
#pragma once

#include "Platform/DeviceOwnerLock.h"

#include "Platform/Hid/HidDevice.h"
#include "Sim/HidReport.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

class SimBox;

class SimHidDevice : public platform::IHidDevice {
public:
    // `owner` holds the box for this process while the device is open.
    SimHidDevice(std::shared_ptr<SimBox> box, uint64_t generation, platform::HidDeviceInfo info,
                  std::shared_ptr<platform::DeviceOwnerLock> owner = nullptr);

    platform::HidResult SetFeature(std::span<const uint8_t> report) override;
    platform::HidResult GetFeature(std::span<uint8_t> report) override;
    platform::HidResult Write(std::span<const uint8_t> report) override;
    // The simulation never waits: a read that finds no report times out at once.
    platform::HidResult Read(std::span<uint8_t> report, int timeoutMs) override;
    platform::HidResult GetInputReport(std::span<uint8_t> report) override;
    const platform::HidDeviceInfo& Info() const override { return m_info; }

private:
    // An out report travels as a copy, so the model never writes into the host's buffer.
    platform::HidResult SendOut(HidReportKind kind, std::span<const uint8_t> report);

    std::shared_ptr<SimBox> m_box;
    std::shared_ptr<platform::DeviceOwnerLock> m_owner;
    uint64_t m_generation;
    platform::HidDeviceInfo m_info;
    HidSession m_session;
    std::vector<uint8_t> m_outCopy;
};

} // namespace sim
