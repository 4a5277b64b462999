// The information header of a KVD5 chip's flash image, read over bytes wherever they come from:
// the chip's flash through the box, or an object file's code area.
//
// Layout (little-endian):
//   flash block 0, bytes 1-2   the header's block number k (from 1); the header is the 4096-byte
//                              block at (k - 1) x 4096
//   header bytes 0-9           the signature "KVD5336_V1"
//   header bytes 14-17         the number of entries of the entry table
//   header bytes 22-25         the flash address of the entry table; its entries are 6 bytes each
// Every address and length is checked against the flash size before anyone reads by it.
#pragma once

#include "Platform/WinTypes.h"

#include <cstdint>
#include <span>
#include <string>

struct sQVBInfoHeader {
    static constexpr DWORD kSize = 4096;
    static constexpr size_t kEntrySize = 6;
    static constexpr char kSignature[] = "KVD5336_V1";

    DWORD EntryCount = 0;
    DWORD TableAddress = 0;
    // The end of the entry table (address + count x 6); never beyond the flash.
    uint64_t TableEnd = 0;

    // The flash address of the header named by flash block 0 (at least its first 3 bytes); false
    // with the reason when the block number is 0 or the header does not lie inside the flash.
    static bool Locate(std::span<const BYTE> firstBlock, uint64_t flashSize, DWORD& address, std::string& message);
    // Checks the header's 4096 bytes: the signature ("QVBInfoHeader Signature checking fail.") and an
    // entry table inside the flash. False with the reason.
    bool Parse(std::span<const BYTE> header, uint64_t flashSize, std::string& message);
};
