// Configuration of chip 0x200002 (K248B348): the option indexes of its page and the one
// configuration word the writers program.
#pragma once

#include <cstdint>

struct sK248Config {
    using ValueType = int32_t;
    using WordType = uint32_t;

    int32_t LOCK;    // bit 1
    int32_t PRTB;    // bit 2
    int32_t CSPI0FT; // bits 5:4
    int32_t CSPI0CT; // bits 7:6
    int32_t CVDTV;   // bit 21
    int32_t CVDEN;   // bit 23
    int32_t CWDTEN;  // bit 31
    uint32_t CONFIG;

    // The word from the first configuration word; the option indexes stay.
    void FillFromConfigWords(uint32_t word0, uint32_t word1);
};

extern sK248Config g_K248Config;
