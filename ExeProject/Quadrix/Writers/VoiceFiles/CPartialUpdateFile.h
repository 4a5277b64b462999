// A partial-update file of the KVD speech chips: the data of one resource, which replaces the
// resource the caller names. Read and checked in one go, with nothing kept of the file after.
//
// Layout (numbers big-endian): "KVD " | header length H | H header bytes, the first four the
// chunk count | chunks. A chunk is type (4) | payload length P (4) | payload; a type-2 chunk with
// P over 2 carries resource data: its checksum (2, the 16-bit sum of the data) then P - 2 data
// bytes. Other chunks are stepped over; of several data chunks the last one wins. The walk ends
// after the counted chunks or at the end of the file, whichever comes first.
//
// Nothing in a file is trusted: a header or chunk length that reaches past the bytes read is an
// error, never a read past them.
#pragma once

#include "Platform/WinTypes.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CPartialUpdateFile {
public:
    static constexpr BYTE kSignature[4] = {'K', 'V', 'D', ' '};
    static constexpr DWORD kDataChunk = 2;

    // What the file holds for the chip: the last data chunk's bytes and its checksum.
    struct sResource {
        std::vector<BYTE> Data;
        WORD Checksum = 0;
    };

    // Reads the file whole and checks it (Parse). False with the message: the path missing, its
    // length unknown, not a regular file or not openable, a failed or short read, or what Parse
    // refuses.
    static bool Read(std::string_view path, sResource& resource, std::string& message);
    // Checks the bytes of a file and finds its data. False with the message for a wrong signature,
    // a failed chunk checksum, a header or chunk running past the end, or no data chunk at all.
    static bool Parse(std::span<const BYTE> bytes, sResource& resource, std::string& message);
};
