// The SG_IO request of one command block, built and read back apart from any device so that
// the header rules can be checked without a drive.
#pragma once

#include "Platform/Scsi/ScsiDevice.h"

#include <cstdint>
#include <span>
#include <string>

#include <scsi/sg.h>

namespace platform {

// Bit of sg_io_hdr::driver_status that only says "sense data follows"; it does not fail a request.
constexpr uint16_t kSgDriverSense = 0x08;
constexpr uint16_t kSgHostTimeOut = 0x03; // DID_TIME_OUT

// Fills an SG_IO header for one 16-byte command block. The header points at `cdb`, `data` and
// `sense`, which must stay alive until the ioctl has returned. An empty `data` is sent as a
// command without a data phase whatever the direction; the time-out is given in seconds.
sg_io_hdr BuildSgIoHeader(std::span<const uint8_t, 16> cdb, ScsiDirection direction, std::span<uint8_t> data,
                          uint32_t timeoutSeconds, std::span<uint8_t> sense);

// What the driver wrote back into the header, as the pass-through blocks carry it: bytes moved
// (the transfer length minus the residue), SCSI status passed through unjudged, sense, and a failed
// request when the host or driver status reports anything other than "sense data follows".
// `device` and the time-out name the request in the error text.
ScsiResult ResultFromSgIoHeader(const sg_io_hdr& header, std::span<const uint8_t> sense,
                                const std::string& device, uint32_t timeoutSeconds);

// "DID_ERROR" and the like for a host status byte ("host status 0x%02X" when unknown).
std::string HostStatusName(uint16_t hostStatus);

} // namespace platform
