// Writes one special-function register of the chip on the emulator.
#pragma once

#include <cstdint>

class ISfrRegisterWriter {
public:
    virtual ~ISfrRegisterWriter() = default;
    // 0 when the box wrote the value.
    virtual int WriteRegister(int address, uint8_t value) = 0;
};
