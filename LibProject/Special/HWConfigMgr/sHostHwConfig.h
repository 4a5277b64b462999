// The selection state a host keeps in its hardware-configuration object.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct sHostHwConfig {
    int simEnabled = 0;
    // A size code ("SPIFM016"), a flash model name, or a size name, as the host keeps it.
    std::string spiFlashSize;
    uint64_t spiPins = 0;
    int clockSelection = 0;
    int uartTxPort = 0;
    int uartTxBit = 0;
    int uartRxPort = 0;
    int uartRxBit = 0;
    int baudRate = 0;
    int parity = 0;
    int value15 = 0;
    int sdaPort = 0;
    int sdaBit = 0;
    int sclPort = 0;
    int sclBit = 0;
    int i2cDivider = 0;
    // The IO expander's chip-select pins as (port, bit).
    std::vector<std::pair<int, int>> ioExpanderCs;
    int ioExpanderCsEnabled = 0;
    int vssControlEnabled = 0;
    // The serial-LED choice: on, the entry index (from 0) and its type (0 and 2 one-wire, 1 and 3
    // two-wire).
    int serialLedOn = 0;
    int serialLedIndex = 0;
    int serialLedType = 0;
};
