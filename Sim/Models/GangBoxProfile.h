// The four gang boxes the "gangbox" model answers for, told apart by the description's Profile
// key: which vendor sub-commands each one has, which flashes it carries and whether it erases
// what it writes.
#pragma once

#include <bitset>
#include <string_view>

namespace sim {

struct GangBoxProfile {
    const char* name;    // the Profile value: "K210", "M0", "M4", "OTP"
    const char* product; // the product string its box answers with
    std::bitset<256> commands;
    int flashes;          // flash 1 only, or flash 1 and flash 2
    bool erasesOnProgram; // no erase command: each 4 KB sector is erased as a write enters it
};

// The profile of that name (case-blind), or null.
const GangBoxProfile* FindGangBoxProfile(std::string_view name);

} // namespace sim
