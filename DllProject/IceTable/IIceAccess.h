// What a host gives the table list so that its entries can reach the emulator.
#pragma once

#include "IceTable/IceTableTypes.h"

#include <cstdint>

class IIceAccess {
public:
    // Reads `size` bytes of the page at `address` into the image; 0 on success.
    virtual int ReadBlock(int page, int address, int size, uint32_t tableBase) = 0;
    // Negative on failure, 1 when nothing was written, any other value when the value was written.
    virtual int WriteItem(const sIceWriteRequest* request) = 0;

protected:
    ~IIceAccess() = default;
};
