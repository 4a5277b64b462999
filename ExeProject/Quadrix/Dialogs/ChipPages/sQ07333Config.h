// Configuration of the Q07333 family: the option values of its page, the data-flash geometry and
// the two configuration words the writers program.
#pragma once

#include <cstdint>

struct sQ07333Config {
    using ValueType = int32_t;
    using WordType = uint32_t;

    int32_t DataFlashEnable;   // CONFIG0 bit 0
    int32_t Lock;              // bit 1
    int32_t IceLock;           // bit 2
    int32_t Watchdog;          // 7 when bits 31, 4 and 3 are set, else 0
    int32_t BootSelect;        // bits 7:6
    int32_t IoInitialState;    // bit 10
    int32_t Gpa8State;         // bit 11
    int32_t BrownOutDetect;    // bit 19
    int32_t BrownOutReset;     // bit 20
    int32_t BrownOutVoltage;   // bits 23:21
    int32_t ClockSource;       // bit 26
    int32_t XtalFunction;      // bit 27
    uint32_t DataFlashAddress; // bytes
    double DataFlashSize;      // kilobytes
    uint32_t CONFIG0;
    uint32_t CONFIG1; // the data-flash base address

    // The two configuration words of an object file or a command line; the option values stay.
    void FillFromConfigWords(uint32_t word0, uint32_t word1);
};

extern sQ07333Config g_Q07333Config;
