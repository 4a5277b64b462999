// Drives the SPI flash's VSS control pin of a chip low before in-circuit programming: the pin's
// port register made an output, its data register bit cleared.
#pragma once

class ISfrRegisterWriter;

// 0, or E_FAIL with the reason in `message` (bounded by `length`, always terminated; a null
// buffer or a length below 1 is left untouched). A refused register write gives E_FAIL without
// a text of its own.
int SetupVssControlPin(const char* chipName, ISfrRegisterWriter& writer, char* message, int length);

// Where the pin is driven: every address the setup writes, looked up before any is written, so
// a chip the lookup fails for is left as it was.
struct sVssControlPorts {
    int directionAddress = 0;
    int dataAddress = 0;
    int bit = 0;
};
// 0 with the ports found, or E_FAIL with the reason in `message` (as SetupVssControlPin).
int FindVssControlPorts(const char* chipName, sVssControlPorts& ports, char* message, int length);
// Drives the pin low at ports found before: 0, or E_FAIL when a register write is refused.
int DriveVssControlPin(const sVssControlPorts& ports, ISfrRegisterWriter& writer);
