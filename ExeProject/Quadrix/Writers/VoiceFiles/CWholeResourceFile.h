// A whole-resource update file of the KVD speech chips: every segment of the chip's resource area
// with the ISP address it goes to. Read once and checked whole before the first chip command, so
// a damaged file never reaches the write start; the segments are then handed out in the order of
// the file's offset table.
//
// Layout (numbers big-endian): "KVDB" | 8 bytes not examined | segment count (2) | table offset
// (4) | ... | at the table offset one 4-byte file offset per segment | at each segment offset a
// header: ISP address (4), length (4), sum of the data (2), then the data | last 2 bytes: the sum
// of every byte before them. The first eight data bytes of a segment are its project ID and chip
// PDID (and are written like the rest).
//
// Nothing in a file is trusted: offsets, counts and lengths are added in 64 bits, and a table,
// header or segment that reaches into the file checksum or past the file is refused before any
// buffer is sized by it.
#pragma once

#include "Platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CWholeResourceFile {
public:
    static constexpr BYTE kSignature[4] = {'K', 'V', 'D', 'B'};
    static constexpr size_t kHeaderLength = 18;
    static constexpr size_t kSegmentHeaderLength = 10;
    // Project ID and chip PDID.
    static constexpr DWORD kSegmentIdLength = 8;

    struct sSegment {
        DWORD IspAddress = 0;
        DWORD Length = 0;
        WORD Checksum = 0;
        // Where the data begin in the file.
        size_t DataOffset = 0;
        DWORD ProjectId = 0;
        DWORD ChipPdid = 0;
    };

    // The information lines of a good read ("Check file data checksum success." and the header's
    // line), handed out as they come so that they keep their place among the caller's lines.
    using Inform = std::function<void(const std::string& text)>;

    // Reads the file whole and checks it (Parse). False with the message: the length unknown,
    // the file not openable, a failed or short read, or what Parse refuses.
    bool Read(std::string_view path, std::string& message, const Inform& inform = {});
    // Checks the bytes of a file. False with the message, and nothing kept, for any fault.
    bool Parse(std::vector<BYTE> bytes, std::string& message, const Inform& inform = {});

    const std::vector<sSegment>& Segments() const { return m_segments; }
    // The data of a segment, inside the bytes read.
    std::span<const BYTE> Data(const sSegment& segment) const {
        return std::span<const BYTE>(m_bytes).subspan(segment.DataOffset, segment.Length);
    }

private:
    std::vector<BYTE> m_bytes;
    std::vector<sSegment> m_segments;
};
