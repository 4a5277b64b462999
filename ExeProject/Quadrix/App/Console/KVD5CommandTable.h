// The raw chip commands the console offers for the KVD5 box, and how a typed command list picks
// its row.
#pragma once

#include "Links/CKVD5WriterCmd.h"
#include "Platform/WinTypes.h"

#include <array>
#include <span>

inline constexpr std::array<sKVD5ChipCommand, 13> g_KVD5CommandTable = {{
    {"READ_STATUS", "X", 0x40, 0xFF, 1, 2, 1, 1},
    {"READ_INTERRUPT", "X", 0x46, 0xFF, 1, 2, 1, 0},
    {"READ_CHIP_ID", "X", 0x48, 0xFF, 1, 5, 1, 1},
    {"PWR_DN", "X", 0x12, 0xFF, 1, 1, 0, 0},
    {"PWR_UP", "X", 0x10, 0xFF, 1, 1, 0, 1},
    {"PLAY_INDEX", "00,01", 0xB0, 0xFF, 3, 3, 1, 0},
    {"STOP", "X", 0x2A, 0xFF, 1, 1, 1, 1},
    {"SET_VOL", "7F", 0xB8, 0x03, 3, 0, 1, 1},
    {"GET_VOL", "X", 0xBA, 0x03, 2, 3, 1, 1},
    {"IO_CONFIG", "00", 0xB8, 0x1A, 3, 0, 1, 1},
    {"IO_TYPE", "X", 0xBA, 0x1A, 2, 3, 1, 1},
    {"SET_OUT", "00", 0xB8, 0x19, 3, 0, 1, 1},
    {"GET_INOUT", "X", 0xBA, 0x19, 2, 3, 1, 1},
}};

// The row of the command list: the first whose code is the first byte and, when the list has a
// second byte, whose register is that byte; the register commands share their code, and only
// the register tells SET_VOL from IO_CONFIG. Without a register match (or with one byte only)
// the first row of the code. Null for a code the table does not have, or an empty list.
const sKVD5ChipCommand* FindKVD5Command(std::span<const BYTE> bytes);
