// Configuration of the K210 family (other than the K210H and K210HV): the option bytes of their
// page and the 16-bit configuration word (ten bytes, the word's low byte first).
#pragma once

#include <cstdint>

struct sK210Config {
    using ValueType = uint8_t;
    using WordType = uint16_t;

    uint8_t LOCK;                 // bit 0
    uint8_t SPIVDD;               // bit 3
    uint8_t PullHighLow;          // bits 5:4
    uint8_t LVR;                  // bit 6
    uint8_t WDT;                  // bit 7
    uint8_t Clock65C02;           // bits 9:8
    uint8_t Clock65C02Peripheral; // bits 11:10
    uint8_t ProtectionPage;       // bits 13:12: 0 off, 3 on
    uint16_t Word;
};
static_assert(sizeof(sK210Config) == 10);

extern sK210Config g_K210Config;
