// Configuration of the K247 family: the K243 fields with the reset debounce time and the
// watchdog enable.
#pragma once

#include <cstdint>

struct sK247Config {
    using ValueType = int32_t;
    using WordType = uint32_t;

    int32_t DFEN;              // CONFIG0 bit 0
    int32_t LOCK;              // bit 1
    int32_t CBS;               // bit 7
    int32_t RST_DEB;           // bits 9:8
    int32_t CBODEN;            // bit 20
    int32_t CBORST;            // bit 21
    int32_t CBOV;              // bits 25:22
    int32_t CBHYS;             // bit 26
    int32_t CLVR;              // bit 27
    int32_t WDTCK;             // bit 31
    uint32_t DataFlashAddress; // bytes
    double DataFlashSize;      // kilobytes
    uint32_t CONFIG0;
    uint32_t CONFIG1; // the data-flash base address
};

extern sK247Config g_K247Config;
