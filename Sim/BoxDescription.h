// One attached box as the simulation description lists it (a section of boxes.ini).
#pragma once

#include "Sim/FaultRule.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

// The transports a box answers on: a USB disk, HID reports; libusb bulk transfers later.
enum class Face { Disk, Hid, Bulk };

struct FlashDescription {
    int index = 0;           // N of FlashN...
    std::vector<uint8_t> id; // FlashNId, the bytes the chip identifies itself with
    uint64_t size = 0;       // FlashNSize in bytes
};

// What goes wrong when the disk bus lists the box (the drive is seen, the box never answers).
enum class ListingFault { None, Query, Strings };

struct BoxDescription {
    static constexpr uint32_t kDefaultMaxTransfer = 1024 * 1024;
    static constexpr uint16_t kDefaultHidVendor = 0x0416;
    static constexpr uint16_t kDefaultReportLength = 513;

    std::string id;   // the section name; names the box's state folder and its log lines
    std::string kind; // the model that answers for it
    std::vector<Face> faces;
    std::string vendor; // inquiry vendor and product strings
    std::string product;
    std::vector<uint8_t> firmware; // Firmware: the version bytes the box starts with
    std::vector<FlashDescription> flashes;
    uint32_t maxTransfer = kDefaultMaxTransfer; // largest single transfer; 0: no limit
    bool onUsb = true;
    bool removable = true;
    bool cdrom = false;
    bool present = true; // plugged in when its state is first made
    ListingFault listingFault = ListingFault::None;
    // OpenHold: each open of the box, on any face, waits while state/<box>/held exists, at most this
    // long (ms); 0: opens do not wait.
    uint32_t openHold = 0;
    // The HID face: ids (the bulk face lists the same) and the longest report of each kind, the
    // report-id byte included.
    uint16_t hidVendor = kDefaultHidVendor;
    uint16_t hidProduct = 0;
    uint16_t hidInputLength = kDefaultReportLength;
    uint16_t hidOutputLength = kDefaultReportLength;
    uint16_t hidFeatureLength = kDefaultReportLength;
    std::vector<FaultRule> faults;
    // Every key of the section as written (first spelling, first value), for the model's own keys.
    std::vector<std::pair<std::string, std::string>> keys;

    bool HasFace(Face face) const;
    // FlashN, or null when the description has none of that number.
    const FlashDescription* Flash(int index) const;
    // The value of a key of the section, case-blind; nothing when absent.
    std::optional<std::string> Key(std::string_view name) const;
};

} // namespace sim
