/*
 * Judges a request's length against its direction and the device's limit, without sending
 * anything, and turns a refusal into a failed result.
 */
#include "Platform/Scsi/ScsiRequestCheck.h"

#include <cerrno>
#include <climits>

namespace platform {

bool CheckScsiRequest(const ScsiDeviceInfo& device, ScsiDirection direction, size_t length,
                      ScsiResult& result) {
    std::string problem;
    if (direction == ScsiDirection::None && length != 0) {
        problem = "a command without a data phase was given " + std::to_string(length) + " data bytes";
    } else if (device.maxTransfer != 0 && length > device.maxTransfer) {
        problem = "a transfer of " + std::to_string(length) + " bytes is longer than the " +
                  std::to_string(device.maxTransfer) + " bytes the device takes in one transfer";
    } else if (length > UINT_MAX) {
        // Reached only when the device reported no limit (maxTransfer 0), since a reported one is
        // 32 bits wide.
        problem = "a transfer of " + std::to_string(length) + " bytes does not fit one request";
    } else {
        return true;
    }
    // Clears leftovers of an earlier request, leaving requestOk false; an accepted request leaves
    // the result untouched.
    result = ScsiResult{};
    result.systemError = EINVAL;
    result.errorText = "refused for " + device.path + ": " + problem;
    return false;
}

} // namespace platform
