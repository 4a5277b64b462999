// Configuration of the K243 family: the option indexes of its page, the data-flash geometry and
// the two configuration words the writers program.
#pragma once

#include <cstdint>

struct sK243Config {
    using ValueType = int32_t;
    using WordType = uint32_t;

    int32_t DFEN;              // CONFIG0 bit 0
    int32_t LOCK;              // bit 1
    int32_t CBS;               // bit 7
    int32_t CBODEN;            // bit 20
    int32_t CBORST;            // bit 21
    int32_t CBOV;              // bits 25:22
    int32_t CBHYS;             // bit 26
    int32_t CLVR;              // bit 27
    uint32_t DataFlashAddress; // bytes
    double DataFlashSize;      // kilobytes
    uint32_t CONFIG0;
    uint32_t CONFIG1; // the data-flash base address

    // CONFIG0 from the first configuration word, CONFIG1 and the data-flash address from the
    // second; the option indexes stay.
    void FillFromConfigWords(uint32_t word0, uint32_t word1);
};

extern sK243Config g_K243Config;
