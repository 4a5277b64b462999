// Configuration of the K210H and K210HV: the option bytes of their page and the 16-bit
// configuration word (ten bytes, the word's low byte first).
#pragma once

#include <cstdint>

struct sK210HConfig {
    using ValueType = uint8_t;
    using WordType = uint16_t;

    uint8_t WDT;            // bit 7
    uint8_t LVR;            // bit 6
    uint8_t LOCK;           // bit 0
    uint8_t FCPU;           // bits 9:8
    uint8_t FSYS;           // bits 11:10
    uint8_t ProtectionPage; // bits 13:12: 0 off, 3 on
    uint8_t BatteryNumber;  // bit 5
    uint8_t BoosterVoltage; // bits 15:14
    uint16_t Word;
};
static_assert(sizeof(sK210HConfig) == 10);

extern sK210HConfig g_K210HConfig;
