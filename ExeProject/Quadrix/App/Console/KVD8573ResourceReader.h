// The resources of a KVD8573 object: its code area is a merged block ("MergeInfoV1") whose parts
// are the resource table, the initial table and the flash data, in this order.
//
// Layout (little-endian; what the checks need):
//   resource table   bytes 0-3 the entry count N, then N entries of 8 bytes: the resource's
//                    offset in the flash data, then its length
//   initial table    bytes 0-3 the chip ID
//   flash data       bytes 0-3 the chip ID, which must be the initial table's
// Every entry is checked against the flash data before it is used.
#pragma once

#include "Platform/WinTypes.h"

#include <span>
#include <string>
#include <vector>

class C_CodeFile;

class KVD8573ResourceReader {
public:
    static constexpr size_t kEntrySize = 8;

    // The resources in table order, each inside the object's flash data; false with the reason.
    static bool Read(const C_CodeFile& file, std::vector<std::span<const BYTE>>& resources, std::string& text);
};
