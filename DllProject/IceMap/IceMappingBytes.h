// The serialised table list a host asks the driver for: built for the chip, written to a private
// temporary file and read back whole (the file goes on every road).
#pragma once

#include <cstdint>
#include <vector>

// 0 with the list's bytes. Where the file cannot be written or read, "Load SFR information fail!"
// is shown and the list without the chip's SFRs is handed out instead. A bad SFR description is
// shown and logged, and gives E_FAIL with no bytes.
int BuildIceMappingBytes(const char* chipName, std::vector<uint8_t>& bytes);
