// Drives the SPI flash's VSS control pin of a chip low before in-circuit programming: the pin's
// port register made an output, its data register bit cleared.
#pragma once

class ISfrRegisterWriter;

// 0, or E_FAIL with the reason in `message` (bounded by `length`, always terminated; a null
// buffer or a length below 1 is left untouched). A refused register write gives E_FAIL without
// a text of its own.
int SetupVssControlPin(const char* chipName, ISfrRegisterWriter& writer, char* message, int length);
