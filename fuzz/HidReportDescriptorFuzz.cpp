// The HID report-descriptor reader: a device's descriptor (read from sysfs) is outside input.
// Lengths must come out or the reason, never a read past the bytes.
#include "Platform/Hid/HidReportDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::HidReportLengths lengths;
    std::string error;
    if (platform::ParseHidReportLengths(std::span<const uint8_t>(data, size), lengths, error)) {
        // A report is at most 65535 data bytes plus its id byte.
        if (lengths.input > 0x10000 || lengths.output > 0x10000 || lengths.feature > 0x10000) {
            std::abort();
        }
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
