// Configuration of chip 0x600001 (K242): the option indexes of its page, the data-flash geometry
// in whole kilobytes and the two configuration words the writers program.
#pragma once

#include <cstdint>

struct sK242Config {
    using ValueType = int32_t;
    using WordType = uint32_t;

    int32_t DFEN;              // CONFIG0 bit 0
    int32_t LOCK;              // bit 1
    int32_t LDROMEN;           // bit 2
    int32_t CBS;               // bit 7
    int32_t CBODEN;            // bit 23
    uint32_t DataFlashAddress; // bytes
    int32_t DataFlashSize;     // whole kilobytes
    uint32_t CONFIG0;
    uint32_t CONFIG1; // the data-flash base address

    // CONFIG0 from the first configuration word, CONFIG1 and the data-flash address from the
    // second; the option indexes stay.
    void FillFromConfigWords(uint32_t word0, uint32_t word1);
};

extern sK242Config g_K242Config;
