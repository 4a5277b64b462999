// The voice prompts of a QVB object (the voice-prompt data of the KVD5 family): its code area is
// the chip's flash from address 0.
//
// Layout (little-endian; the information header is sQVBInfoHeader's):
//   flash bytes 1-2     the information header's block number
//   flash bytes 3-7     the chip's configuration bytes VPMB, ERASEB, CEP, WP, RP
//   flash bytes 8-9     the voice-prompt end pointer, in 4096-byte blocks: the VP/VM area ends at
//                       pointer x 4096, which must lie inside the chip's flash
//   flash bytes 10-11   the protect end pointer, in the same blocks
//   entry table         (address and count from the header) 6 bytes an entry: bytes 0-2 the voice
//                       prompt's address, bytes 3-5 its length
//   VP/VM area          from the end of the entry table to the VP end address; the first
//                       occurrence of the 4 bytes kEndMark in it is its end mark (its absence is
//                       reported, not refused)
// Every voice prompt must lie inside the VP/VM area's end and inside the image.
#pragma once

#include "Platform/WinTypes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class QVBResourceReader {
public:
    static constexpr std::array<BYTE, 4> kEndMark = {0xA5, 0x5A, 0xC3, 0x3C};
    static constexpr uint64_t kPointerUnit = 4096;

    // The voice prompts, in entry order, each inside `image`, and the lines that tell what was
    // found on the way (without their prefix). False with the reason; the lines so far stay.
    // `flashSize` is the chip's flash (0: the image's length).
    static bool Read(std::span<const BYTE> image, uint64_t flashSize, std::vector<std::span<const BYTE>>& prompts,
                     std::vector<std::string>& lines, std::string& text);
};
