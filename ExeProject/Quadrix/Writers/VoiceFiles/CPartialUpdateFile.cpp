/*
 * Turns a partial-update file into one resource: Read loads the bytes and hands them to Parse,
 * which checks the signature and header length and then steps from chunk to chunk. The two
 * functions are static and share no state, so the outcome lives only in the caller's resource and
 * message. Both arguments are emptied at the start and the resource is filled only on success, so
 * a false return leaves it empty with the reason in the message.
 */
#include "Writers/VoiceFiles/CPartialUpdateFile.h"

#include "Common/Strings/StringFormat.h"
#include "Links/CGangSourceFile.h"
#include "Settings/ProgramHelpers.h"
#include "Writers/VoiceFiles/ReadVoiceFile.h"

#include <algorithm>
#include <utility>


namespace {

// Offsets of the fixed part.
constexpr size_t kHeaderLengthAt = 4;
constexpr size_t kChunkCountAt = 8;
// The chunk count is the header's first field.
constexpr uint32_t kMinHeaderLength = 4;
constexpr size_t kChunkHead = 8;
constexpr uint32_t kChecksumLength = 2;

// The caller must know that four bytes are present from `at`, as nothing is checked here. The
// casts come before the shifts so that a top byte of 0x80 or more does not land in the sign bit of
// an int.
uint32_t Big32(std::span<const BYTE> bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}

} // namespace

bool CPartialUpdateFile::Read(std::string_view path, sResource& resource, std::string& message) {
    resource = sResource{};
    message.clear();
    const std::string name = CGangSourceFile::Normal(path);
    const std::string shown(path);
    if (!CGangSourceFile::Exists(name)) {
        message = FormatString("File Path is not exist:%s.", shown.c_str());
        return false;
    }
    std::vector<BYTE> bytes;
    switch (ReadVoiceFile(name, bytes)) {
    case eVoiceFileRead::Ok:
        break;
    case eVoiceFileRead::Missing:
    case eVoiceFileRead::OpenFailed:
        message = FormatString("Open file fail. File Path:%s.", shown.c_str());
        return false;
    // A short read, a failed read and a lack of memory share this text.
    default:
        message = "Read file fail.";
        return false;
    }
    return Parse(bytes, resource, message);
}

bool CPartialUpdateFile::Parse(std::span<const BYTE> bytes, sResource& resource, std::string& message) {
    resource = sResource{};
    message.clear();
    // Filled as the walk goes and handed out only when the whole file passed.
    sResource found;
    bool anyData = false;
    const size_t size = bytes.size();
    if (size < sizeof(kSignature) ||
        !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) {
        message = "Can't find partial update signature.";
        return false;
    }
    if (size < kChunkCountAt + 4) {
        message = FormatString("The partial update file (0x%zX bytes) ends inside its header.", size);
        return false;
    }
    const uint32_t headerLength = Big32(bytes, kHeaderLengthAt);
    if (headerLength < kMinHeaderLength) {
        message = FormatString("The partial update header length (0x%X) is too short for the chunk count.",
                               headerLength);
        return false;
    }
    // The header length counts from the chunk count on, so the smallest one, 4, puts the first
    // chunk at offset 12. The sum is 64-bit because a length near 0xFFFFFFFF would wrap in 32 bits
    // and pass the next test.
    const uint64_t firstChunk = uint64_t(kChunkCountAt) + headerLength;
    if (firstChunk > size) {
        message = FormatString(
            "The partial update header length (0x%X) runs past the end of the file (0x%zX bytes).",
            headerLength, size);
        return false;
    }
    const uint32_t chunkCount = Big32(bytes, kChunkCountAt);
    uint64_t at = firstChunk;
    // Bytes that run out exactly at a chunk boundary end the walk without an error, even when the
    // count promised more; a cut inside a chunk is refused below.
    for (uint32_t chunk = 0; chunk < chunkCount && at < size; ++chunk) {
        if (at + kChunkHead > size) {
            message = FormatString("Chunk %u at offset 0x%llX runs past the end of the file (0x%zX bytes).",
                                   chunk, static_cast<unsigned long long>(at), size);
            return false;
        }
        const uint32_t type = Big32(bytes, static_cast<size_t>(at));
        const uint32_t payload = Big32(bytes, static_cast<size_t>(at) + 4);
        const uint64_t end = at + kChunkHead + payload;
        if (end > size) {
            message = FormatString("Chunk %u at offset 0x%llX with 0x%X payload bytes runs past the end of "
                                   "the file (0x%zX bytes).",
                                   chunk, static_cast<unsigned long long>(at), payload, size);
            return false;
        }
        // With a payload of 6, a chunk at offset 12 has its checksum at 20, its four data bytes at
        // 22 to 25, and its end at 26. A data chunk of 2 payload bytes or fewer is passed over and
        // does not set anyData.
        if (type == kDataChunk && payload > kChecksumLength) {
            const size_t checksumAt = static_cast<size_t>(at) + kChunkHead;
            const WORD checksum = static_cast<WORD>(bytes[checksumAt] << 8 | bytes[checksumAt + 1]);
            const auto data = bytes.subspan(checksumAt + kChecksumLength, payload - kChecksumLength);
            // Every data chunk that gets here is verified, even one that a later chunk replaces,
            // so a single bad sum refuses the whole file.
            if (GetByteSum16(data.data(), static_cast<int64_t>(data.size())) != checksum) {
                message = "Chunk checksum fail.";
                return false;
            }
            found.Data.assign(data.begin(), data.end());
            found.Checksum = checksum;
            anyData = true;
        }
        at = end;
    }
    if (!anyData) {
        message = "The partial update file holds no resource data.";
        return false;
    }
    resource = std::move(found);
    return true;
}
