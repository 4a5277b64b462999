#include "Sim/Models/GangBoxProfile.h"

#include <initializer_list>
#include <strings.h>

namespace sim {
namespace {

std::bitset<256> Commands(std::initializer_list<int> codes) {
    std::bitset<256> set;
    for (int code : codes) {
        set.set(static_cast<size_t>(code));
    }
    return set;
}

const GangBoxProfile kProfiles[] = {
    // Identity, ids of both flashes, whole erase of either, read and write of either, firmware
    // write, read-back and reset.
    {"K210", "K210 Gang Writer",
     Commands({0x22, 0x23, 0x40, 0x27, 0x41, 0x30, 0x32, 0x42, 0x43, 0x36, 0x37, 0x38}), 2, false},
    // No erase and no id of flash 2.
    {"M0", "Z0 Izer Avizad", Commands({0x22, 0x23, 0x30, 0x32, 0x42, 0x43, 0x36, 0x37, 0x38}), 2, true},
    // Sector erase, read and write of its one flash; no id, no firmware update.
    {"M4", "M4 Quadrix1.0", Commands({0x22, 0x28, 0x30, 0x32}), 1, false},
    // One flash, firmware update and the six supply switches; like the M0 box it has no erase
    // command, so it erases what it writes.
    {"OTP", "ZoOTP Quadrix",
     Commands({0x22, 0x23, 0x30, 0x32, 0x36, 0x37, 0x38, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F}), 1, true},
};

} // namespace

const GangBoxProfile* FindGangBoxProfile(std::string_view name) {
    for (const GangBoxProfile& profile : kProfiles) {
        if (name.size() == std::char_traits<char>::length(profile.name) &&
            strncasecmp(name.data(), profile.name, name.size()) == 0) {
            return &profile;
        }
    }
    return nullptr;
}

} // namespace sim
