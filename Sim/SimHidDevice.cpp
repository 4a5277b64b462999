/*
 * Forwards the HID calls of one open handle to the box's ExecuteHid, passing the generation it was
 * opened at, the handle's own session and the kind of report. Outgoing reports share SendOut,
 * while incoming ones use the caller's buffer directly.
 */
#include "Sim/SimHidDevice.h"

#include "Sim/SimBox.h"

#include <algorithm>

namespace sim {

SimHidDevice::SimHidDevice(std::shared_ptr<SimBox> box, uint64_t generation, platform::HidDeviceInfo info,
                   std::shared_ptr<platform::DeviceOwnerLock> owner)
    : m_box(std::move(box)), m_owner(std::move(owner)), m_generation(generation), m_info(std::move(info)) {}

platform::HidResult SimHidDevice::SendOut(HidReportKind kind, std::span<const uint8_t> report) {
    // ExecuteHid takes one writable span for both directions, so a const report cannot be passed
    // as it is. Keeping the copy in a member lets later reports reuse its storage.
    m_outCopy.assign(report.begin(), report.end());
    return m_box->ExecuteHid(m_generation, m_session, kind, m_outCopy);
}

platform::HidResult SimHidDevice::SetFeature(std::span<const uint8_t> report) {
    return SendOut(HidReportKind::FeatureOut, report);
}

platform::HidResult SimHidDevice::Write(std::span<const uint8_t> report) {
    return SendOut(HidReportKind::Output, report);
}

platform::HidResult SimHidDevice::GetFeature(std::span<uint8_t> report) {
    return m_box->ExecuteHid(m_generation, m_session, HidReportKind::FeatureIn, report);
}

platform::HidResult SimHidDevice::Read(std::span<uint8_t> report, int timeoutMs) {
    (void)timeoutMs;
    // Only the kind tells the box this call from GetInputReport.
    return m_box->ExecuteHid(m_generation, m_session, HidReportKind::Input, report);
}

platform::HidResult SimHidDevice::GetInputReport(std::span<uint8_t> report) {
    return m_box->ExecuteHid(m_generation, m_session, HidReportKind::InputReport, report);
}

} // namespace sim
