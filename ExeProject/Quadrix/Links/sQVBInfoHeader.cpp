/*
 * Finds and checks the information header in two steps. Locate turns the block number in flash
 * block 0 into an address; the caller gets the block there and passes it to Parse, which stores
 * where the entry table lies. The fields count only after Parse returns true, since a table
 * outside the flash is rejected after they are set.
 */
#include "Links/sQVBInfoHeader.h"

#include "Common/Strings/StringFormat.h"

#include <cstring>

namespace {

DWORD ReadLE32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

} // namespace

bool sQVBInfoHeader::Locate(std::span<const BYTE> firstBlock, uint64_t flashSize, DWORD& address,
                            std::string& message) {
    if (firstBlock.size() < 3) {
        message = "Can't get QVBInfoHeader data.";
        return false;
    }
    // Bytes 03 01 give block 259, so the address is 258 x 4096 = 0x102000.
    const DWORD number = static_cast<DWORD>(firstBlock[1]) | static_cast<DWORD>(firstBlock[2]) << 8;
    if (number == 0) {
        message = "The information header's block number is 0: the flash holds no resource image.";
        return false;
    }
    const uint64_t headerAddress = uint64_t{number - 1} * kSize;
    if (headerAddress + kSize > flashSize) {
        message = FormatString("The information header's block %u lies outside the flash of %llu bytes.", number,
                               static_cast<unsigned long long>(flashSize));
        return false;
    }
    // Fits in 32 bits, as the block number is at most 65535.
    address = static_cast<DWORD>(headerAddress);
    return true;
}

bool sQVBInfoHeader::Parse(std::span<const BYTE> header, uint64_t flashSize, std::string& message) {
    if (header.size() < kSize) {
        message = "Can't get QVBInfoHeader data.";
        return false;
    }
    // The terminating null is left out of the comparison.
    if (std::memcmp(header.data(), kSignature, sizeof kSignature - 1) != 0) {
        message = "QVBInfoHeader Signature checking fail.";
        return false;
    }
    EntryCount = ReadLE32(&header[14]);
    TableAddress = ReadLE32(&header[22]);
    // Widened before multiplying: 0x2AAAAAAB entries x 6 would wrap to 2 in 32 bits and pass the
    // check.
    TableEnd = uint64_t{TableAddress} + uint64_t{EntryCount} * kEntrySize;
    if (TableEnd > flashSize) {
        message = FormatString("The information header's entry table (%u entries at 0x%X) lies outside the flash "
                               "of %llu bytes.",
                               EntryCount, TableAddress, static_cast<unsigned long long>(flashSize));
        return false;
    }
    return true;
}
