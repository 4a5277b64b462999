// Checks every disk transport makes before a command block reaches a box, so the real and the
// simulated road refuse the same requests with the same texts.
#pragma once

#include "Platform/Scsi/ScsiDevice.h"

#include <cstddef>

namespace platform {

// False, with `result` filled (request failed, EINVAL, a text naming the device and the lengths),
// when the request cannot go as asked: data with the direction None, or a transfer longer than the
// device takes at once. A long transfer is never split: a firmware image must reach the box in one
// piece, so the caller learns both lengths instead. A maximum of 0 (not reported) sets no limit.
bool CheckScsiRequest(const ScsiDeviceInfo& device, ScsiDirection direction, size_t length,
                      ScsiResult& result);

} // namespace platform
