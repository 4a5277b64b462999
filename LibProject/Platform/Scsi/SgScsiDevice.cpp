/*
 * Sends one command block through an owned sg descriptor: the request is checked, packed into a
 * header, passed to the blocking ioctl and read back into a result.
 */
#include "Platform/Scsi/SgScsiDevice.h"

#include "Platform/Scsi/ScsiRequestCheck.h"
#include "Platform/Scsi/SgIo.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

SgScsiDevice::SgScsiDevice(int fd, ScsiDeviceInfo info) : m_fd(fd), m_info(std::move(info)) {}

SgScsiDevice::~SgScsiDevice() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

ScsiResult SgScsiDevice::Execute(std::span<const uint8_t, 16> cdb, ScsiDirection direction,
                                 std::span<uint8_t> data, uint32_t timeoutSeconds) {
    ScsiResult result;
    // On a refusal the check has already filled `result`, and nothing reaches the device.
    if (!CheckScsiRequest(m_info, direction, data.size(), result)) {
        return result;
    }
    std::array<uint8_t, 32> sense{};
    sg_io_hdr header = BuildSgIoHeader(cdb, direction, data, timeoutSeconds, sense);
    if (::ioctl(m_fd, SG_IO, &header) < 0) {
        // Copied first, since the string work below may change errno. This path means the driver
        // never ran the request, so the header holds no answer to read.
        const int error = errno;
        result = ScsiResult{};
        result.systemError = error;
        result.errorText = "SG_IO on " + m_info.path + " failed: " + std::strerror(error);
        return result;
    }
    return ResultFromSgIoHeader(header, sense, m_info.path, timeoutSeconds);
}

} // namespace platform
