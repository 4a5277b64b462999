// Where the object-file writers get the build time and the user name they record.
//
// Written files carry both, so two builds of the same program differ in those bytes. Tests hand
// the writers a fixed source and get byte-for-byte reproducible files; everything else uses the
// system's clock and the account the process runs under.
#pragma once

#include <chrono>
#include <string>

class I_StampSource {
public:
    virtual std::chrono::system_clock::time_point Now() const = 0;
    // The logon name of the user; may be empty when it cannot be found.
    virtual std::string UserName() const = 0;

protected:
    ~I_StampSource() = default;
};

// The system clock and the user the process runs as (a process-wide, stateless object).
const I_StampSource& SystemStampSource();
