// The report lengths a HID report descriptor declares, read from its items: for each kind (input,
// output, feature) the longest report, with one byte for the report id counted in, as the boxes'
// command classes count their lengths (an unnumbered 64-byte report is 65 long).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

struct HidReportLengths {
    uint32_t input = 0;
    uint32_t output = 0;
    uint32_t feature = 0;
    // The descriptor gives its reports ids, so hidraw hands them over with their id byte.
    bool numbered = false;
};

// False with the reason when the descriptor breaks off inside an item, pops more than it pushed,
// nests deeper than a device would or declares a report longer than any transfer can be.
bool ParseHidReportLengths(std::span<const uint8_t> descriptor, HidReportLengths& lengths,
                           std::string& error);

} // namespace platform
