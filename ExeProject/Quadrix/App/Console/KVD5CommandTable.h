// The raw chip commands the console offers for the KVD5 box, and how a typed command list picks
// its row.
#pragma once

#include "Links/CKVD5WriterCmd.h"
#include "Platform/WinTypes.h"

#include <array>
#include <span>

// The rows live in KVD5CommandTable.tsv.
inline constexpr std::array<sKVD5ChipCommand, 13> g_KVD5CommandTable = std::to_array<sKVD5ChipCommand>({
#include "App/Console/KVD5CommandTableRows.inc"
});

// The row of the command list: the first whose code is the first byte and, when the list has a
// second byte, whose register is that byte; the register commands share their code, and only
// the register tells SET_VOL from IO_CONFIG. Without a register match (or with one byte only)
// the first row of the code. Null for a code the table does not have, or an empty list.
const sKVD5ChipCommand* FindKVD5Command(std::span<const BYTE> bytes);
