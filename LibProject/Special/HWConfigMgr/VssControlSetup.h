// Drives the SPI flash's VSS control pin of a chip low before in-circuit programming: the pin's
// port register made an output, its data register bit cleared.
#pragma once

#include <string>

class ISfrRegisterWriter;

// Where the pin is driven: the port's mode and data registers and the data value that clears the
// pin's bit.
struct sVssControlPort {
    int directionAddress = 0;
    int dataAddress = 0;
    int dataValue = 0;
};

// Looks the pin and both registers up without writing anything: 0, or E_FAIL with the reason in
// `message` ("Cannot find ..."). A caller that changes the chip before the pin is driven asks
// this first, so a chip entry without its port registers stops it before the change.
int FindVssControlPort(const char* chipName, sVssControlPort& port, std::string& message);

// 0, or E_FAIL with the reason in `message` (bounded by `length`, always terminated; a null
// buffer or a length below 1 is left untouched). Both registers are looked up before either is
// written. A refused register write gives E_FAIL without a text of its own.
int SetupVssControlPin(const char* chipName, ISfrRegisterWriter& writer, char* message, int length);
