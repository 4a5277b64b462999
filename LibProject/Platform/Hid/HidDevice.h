// The seam under every box that shows up as a HID device: the in-circuit programming box over
// HID and the bulk-transfer box's HID link. The command classes see only these two interfaces;
// the hidapi backend reaches real devices, the simulator answers the same reports byte for byte.
//
// A report always carries its report id in byte 0 (0 for the boxes' unnumbered reports), and the
// lengths below count that byte, as the boxes' command classes count them (65, 513).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

// A HID device as enumeration found it.
struct HidDeviceInfo {
    std::string path; // "/dev/hidraw3", or the simulator's own name for a simulated box
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    // Longest report of each kind, the report-id byte included; 0 when the device has none.
    uint16_t inputReportLength = 0;
    uint16_t outputReportLength = 0;
    uint16_t featureReportLength = 0;
    int busNumber = 0; // USB bus and device number (0 when unknown)
    int deviceAddress = 0;
    // A device that was seen but cannot be used: errno and a text naming the node, the system text
    // and, for a refused permission, the udev rules file and the fix. 0 when it is usable.
    int openError = 0;
    std::string errorText;
};

// What one report transfer returned.
struct HidResult {
    bool ok = false;
    // A read that got no report within its time-out (ok is false).
    bool timedOut = false;
    // Bytes moved, the report-id byte included.
    size_t bytes = 0;
    int systemError = 0; // errno of a failed transfer, 0 otherwise
    std::string errorText;
};

class IHidDevice {
public:
    virtual ~IHidDevice() = default;
    // A feature report out: byte 0 the report id, then its data; sent as given.
    virtual HidResult SetFeature(std::span<const uint8_t> report) = 0;
    // A feature report in: byte 0 names the report id on entry; the report fills the buffer.
    virtual HidResult GetFeature(std::span<uint8_t> report) = 0;
    // An output report: byte 0 the report id, then its data.
    virtual HidResult Write(std::span<const uint8_t> report) = 0;
    // The next input report, waiting at most `timeoutMs` (0: only one already there). Byte 0 is the
    // report id (0 for unnumbered reports).
    virtual HidResult Read(std::span<uint8_t> report, int timeoutMs) = 0;
    // An input report asked for on the control pipe; byte 0 names the report id on entry.
    virtual HidResult GetInputReport(std::span<uint8_t> report) = 0;
    virtual const HidDeviceInfo& Info() const = 0;
};

class IHidBus {
public:
    virtual ~IHidBus() = default;
    // In the system's enumeration order.
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    // Null on failure, with the reason in *error when given.
    virtual std::unique_ptr<IHidDevice> Open(const HidDeviceInfo& device, std::string* error) = 0;
};

} // namespace platform
