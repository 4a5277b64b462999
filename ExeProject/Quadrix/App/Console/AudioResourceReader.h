// The encoded resources of an audio-resource object: its code area is the resource area.
//
// Layout (little-endian; what the checks need, the rest is the encoder's):
//   area bytes 0-31         the audio header of the new format: bytes 0-3 its own length, 32
//   then                    the equation header: bytes 0-3 the entry count N, bytes 4-31 not
//                           read, then N entries of 8 bytes: bytes 0-3 a word whose low 24 bits
//                           are the resource's length (the high byte is its coding, not read),
//                           bytes 4-7 not read; its length is 32 + 8 x N
//   then                    the resources, back to back in entry order
// Every length is checked against the area before it is used.
#pragma once

#include "Platform/WinTypes.h"

#include <span>
#include <string>
#include <vector>

class AudioResourceReader {
public:
    static constexpr size_t kAudioHeaderSize = 32;
    static constexpr size_t kEquationHeadSize = 32;
    static constexpr size_t kEntrySize = 8;

    // The resources, in entry order, each inside `area` (none for N = 0); false with the reason.
    static bool Read(std::span<const BYTE> area, std::vector<std::span<const BYTE>>& resources,
                     std::string& text);
};
