// The raw voice-chip commands the console sends over the ICP box, and how many bytes each takes.
// The chip's ISP commands have fixed lengths; the playback lists take theirs from the count byte
// (and the channel-mask form from the byte after the mask); channel volume and the one-wire
// playback take at least a head. Codes outside the table are refused before the box is opened,
// so a typing slip never reaches a chip in a customer's product.
#pragma once

#include "Platform/WinTypes.h"

#include <span>

struct sKvdConsoleCommand {
    enum class Bus { TwoWire, OneWire };
    enum class Length {
        Fixed,          // exactly Count bytes
        AtLeast,        // Count bytes or more
        ListOfOne,      // byte 1 is N (1 to 32): N + 3 bytes
        ListOfTwo,      // byte 1 is N: 2N + 3 bytes
        MaskedOfTwo,    // byte 2 is N (after the channel mask): 2N + 4 bytes
        MaskedOfThree,  // byte 2 is N: 3N + 4 bytes
    };
    Bus Where;
    BYTE Code;
    const char* Name;
    Length Rule;
    int Count;
    // The bytes the chip answers with (two-wire and I2C).
    int ReplyLength;
};

// The row of the bus (two-wire serves I2C too) whose code is the list's first byte; null for a
// code the table does not have, or an empty list.
const sKvdConsoleCommand* FindKvdConsoleCommand(sKvdConsoleCommand::Bus bus, std::span<const BYTE> bytes);

// The number of bytes the row wants for this list. For a list whose count byte is missing, the
// count of a list of one entry.
int ExpectedKvdCommandLength(const sKvdConsoleCommand& row, std::span<const BYTE> bytes);
