// Configuration of chip 0x200001 (K248B397): the option indexes of its page and the one
// configuration word the writers program.
#pragma once

#include <cstdint>

struct sK248B392Config {
    using ValueType = int32_t;
    using WordType = uint32_t;

    int32_t LOCK;   // bit 1
    int32_t CVDTV;  // bit 21
    int32_t CVDEN;  // bit 23
    int32_t CFOSC;  // bits 26:24: 111 for index 1, 001 for index 0
    int32_t CKF;    // bit 28
    int32_t CWDTEN; // bit 31
    uint32_t CONFIG;

    // The word from the first configuration word; the option indexes stay.
    void FillFromConfigWords(uint32_t word0, uint32_t word1);
};

extern sK248B392Config g_K248B392Config;
