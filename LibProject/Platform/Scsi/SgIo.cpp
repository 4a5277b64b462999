/*
 * Turns one command block into an SG_IO header and turns the header the driver filled in back into
 * a ScsiResult. BuildSgIoHeader runs before the ioctl and ResultFromSgIoHeader after it, on the
 * same header and sense buffer; neither touches a device. The way back keeps two layers apart:
 * host and driver status decide whether the request itself failed, while the SCSI status is handed
 * on for the caller to judge.
 */
#include "Platform/Scsi/SgIo.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace platform {

sg_io_hdr BuildSgIoHeader(std::span<const uint8_t, 16> cdb, ScsiDirection direction, std::span<uint8_t> data,
                          uint32_t timeoutSeconds, std::span<uint8_t> sense) {
    sg_io_hdr header;
    // Fields not set below must be zero for the driver, and the no-data branch relies on it too:
    // dxferp stays null and dxfer_len 0.
    std::memset(&header, 0, sizeof header);
    header.interface_id = 'S';
    header.cmd_len = static_cast<unsigned char>(cdb.size());
    // The header field is not const, but the command block is only read.
    header.cmdp = const_cast<unsigned char*>(cdb.data());
    // The field is one byte wide. Without the cap a 300-byte sense buffer would be announced as 44
    // bytes; with it, as 255.
    header.mx_sb_len = static_cast<unsigned char>(std::min<size_t>(sense.size(), UCHAR_MAX));
    header.sbp = sense.data();
    if (data.empty() || direction == ScsiDirection::None) {
        header.dxfer_direction = SG_DXFER_NONE;
    } else {
        header.dxfer_direction = direction == ScsiDirection::In ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
        header.dxferp = data.data();
        header.dxfer_len = static_cast<unsigned int>(data.size());
    }
    // The header counts milliseconds in 32 bits: a time-out past that waits as long as it can.
    const uint64_t milliseconds = uint64_t{timeoutSeconds} * 1000U;
    // The product is formed in 64 bits, so the cap sees the true value: 5,000,000 s gives
    // 5,000,000,000 ms and is cut to 4,294,967,295 instead of wrapping to a much shorter wait.
    header.timeout = static_cast<unsigned int>(std::min<uint64_t>(milliseconds, UINT_MAX));
    return header;
}

std::string HostStatusName(uint16_t hostStatus) {
    static constexpr std::array<const char*, 0x15> kNames = {"DID_OK",
                                                             "DID_NO_CONNECT",
                                                             "DID_BUS_BUSY",
                                                             "DID_TIME_OUT",
                                                             "DID_BAD_TARGET",
                                                             "DID_ABORT",
                                                             "DID_PARITY",
                                                             "DID_ERROR",
                                                             "DID_RESET",
                                                             "DID_BAD_INTR",
                                                             "DID_PASSTHROUGH",
                                                             "DID_SOFT_ERROR",
                                                             "DID_IMM_RETRY",
                                                             "DID_REQUEUE",
                                                             "DID_TRANSPORT_DISRUPTED",
                                                             "DID_TRANSPORT_FAILFAST",
                                                             "DID_TARGET_FAILURE",
                                                             "DID_NEXUS_FAILURE",
                                                             "DID_ALLOC_FAILURE",
                                                             "DID_MEDIUM_ERROR",
                                                             "DID_TRANSPORT_MARGINAL"};
    // The table is indexed by the status value, so the order of the names matters: 3 gives
    // DID_TIME_OUT, and 0x15 is the first value to get the numeric text.
    if (hostStatus < kNames.size()) {
        return kNames[hostStatus];
    }
    char text[32];
    std::snprintf(text, sizeof text, "host status 0x%02X", hostStatus);
    return text;
}

ScsiResult ResultFromSgIoHeader(const sg_io_hdr& header, std::span<const uint8_t> sense,
                                const std::string& device, uint32_t timeoutSeconds) {
    ScsiResult result;
    result.scsiStatus = header.status;
    const auto length = static_cast<int64_t>(header.dxfer_len);
    // The residue is what was not transferred: 512 asked with a residue of 112 gives 400 moved.
    // Clamping keeps a negative residue from reporting more than was asked, and one above the
    // length from going below zero.
    const int64_t moved = length - std::clamp<int64_t>(header.resid, 0, length);
    result.bytesMoved = static_cast<uint32_t>(moved);
    // Three limits apply: what the driver says it wrote, the buffer it wrote to, and the room in
    // the result. The smallest keeps the copy inside both arrays.
    result.senseLength = static_cast<uint8_t>(
        std::min<size_t>({static_cast<size_t>(header.sb_len_wr), sense.size(), result.sense.size()}));
    std::copy_n(sense.begin(), result.senseLength, result.sense.begin());

    // Driver status 0x08 alone becomes 0 and passes; 0x0E leaves 0x06 and fails the request.
    const uint16_t driverError = header.driver_status & static_cast<uint16_t>(~kSgDriverSense);
    if (header.host_status == 0 && driverError == 0) {
        // This means only that the command was delivered and answered. A device that refused it
        // still ends here, with its scsiStatus and sense filled, so callers must look at both.
        result.requestOk = true;
        return result;
    }
    const uint8_t operation = header.cmdp != nullptr && header.cmd_len > 1 ? header.cmdp[1] : 0;
    char what[96];
    std::snprintf(what, sizeof what,
                  "SCSI command 0x%02X/0x%02X to %s failed: ", header.cmdp != nullptr ? header.cmdp[0] : 0,
                  operation, device.c_str());
    result.errorText = what;
    // Tested before the general host branch because a time-out has its own errno and names the
    // limit that ran out.
    if (header.host_status == kSgHostTimeOut) {
        result.systemError = ETIMEDOUT;
        result.errorText += "no answer within " + std::to_string(timeoutSeconds) + " s (DID_TIME_OUT)";
    } else if (header.host_status != 0) {
        // Host status 1 is DID_NO_CONNECT, reported as a missing device; other host errors become
        // EIO.
        result.systemError = header.host_status == 1 ? ENODEV : EIO;
        result.errorText += HostStatusName(header.host_status);
    } else {
        result.systemError = EIO;
        char driver[48];
        // Prints the status unmasked, so the sense bit shows in the text although it played no
        // part in the decision.
        std::snprintf(driver, sizeof driver, "driver status 0x%02X", header.driver_status);
        result.errorText += driver;
    }
    return result;
}

} // namespace platform
