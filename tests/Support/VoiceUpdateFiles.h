// The voice chip's update files built byte by byte, as the chip's suites and the console's give
// them: a whole-resource file of segments and a partial-update file of chunks.
#pragma once

#include "Platform/WinTypes.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace icpvoice {

inline constexpr DWORD kPdid = 0x11223344;
inline constexpr DWORD kProjectId = 0xAABBCCDD;

// Bytes with no 0xFF at the end (the chip takes trailing 0xFF of a page for fill).
inline std::vector<BYTE> Bytes(size_t length, int seed) {
    std::vector<BYTE> data(length);
    for (size_t i = 0; i < length; ++i) {
        data[i] = static_cast<BYTE>((i * 7 + static_cast<size_t>(seed) * 13 + i / 251) % 0xF0);
    }
    return data;
}

inline void PutBig(std::vector<BYTE>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
    }
}

inline WORD Sum16(const std::vector<BYTE>& bytes, size_t from = 0, size_t to = SIZE_MAX) {
    unsigned sum = 0;
    for (size_t i = from; i < std::min(to, bytes.size()); ++i) {
        sum += bytes[i];
    }
    return static_cast<WORD>(sum);
}

struct Segment {
    DWORD address;
    std::vector<BYTE> data; // begins with project ID and PDID
};

// A segment's data: project ID, PDID, then `length` - 8 further bytes.
inline std::vector<BYTE> SegmentData(size_t length, int seed, DWORD pdid = kPdid) {
    std::vector<BYTE> data;
    PutBig(data, kProjectId, 4);
    PutBig(data, pdid, 4);
    const auto rest = Bytes(length - 8, seed);
    data.insert(data.end(), rest.begin(), rest.end());
    return data;
}

// A good whole-resource file: header, segments, table, file checksum.
inline std::vector<BYTE> WholeFile(const std::vector<Segment>& segments) {
    std::vector<BYTE> file = {'K', 'V', 'D', 'B', 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<BYTE> body;
    std::vector<uint32_t> offsets;
    for (const Segment& segment : segments) {
        offsets.push_back(static_cast<uint32_t>(18 + body.size()));
        PutBig(body, segment.address, 4);
        PutBig(body, segment.data.size(), 4);
        PutBig(body, Sum16(segment.data), 2);
        body.insert(body.end(), segment.data.begin(), segment.data.end());
    }
    PutBig(file, segments.size(), 2);
    PutBig(file, 18 + body.size(), 4);
    file.insert(file.end(), body.begin(), body.end());
    for (const uint32_t offset : offsets) {
        PutBig(file, offset, 4);
    }
    PutBig(file, Sum16(file), 2);
    return file;
}

// Puts the file checksum right again after an edit.
inline void Reseal(std::vector<BYTE>& file) {
    const WORD sum = Sum16(file, 0, file.size() - 2);
    file[file.size() - 2] = static_cast<BYTE>(sum >> 8);
    file.back() = static_cast<BYTE>(sum);
}

// A partial-update file: "KVD ", header length 4, chunk count, chunks (type, payload).
inline std::vector<BYTE> PartialFile(const std::vector<std::pair<uint32_t, std::vector<BYTE>>>& chunks) {
    std::vector<BYTE> file = {'K', 'V', 'D', ' '};
    PutBig(file, 4, 4);
    PutBig(file, chunks.size(), 4);
    for (const auto& [type, data] : chunks) {
        PutBig(file, type, 4);
        if (type == 2) {
            PutBig(file, data.size() + 2, 4);
            PutBig(file, Sum16(data), 2);
        } else {
            PutBig(file, data.size(), 4);
        }
        file.insert(file.end(), data.begin(), data.end());
    }
    return file;
}

} // namespace icpvoice
