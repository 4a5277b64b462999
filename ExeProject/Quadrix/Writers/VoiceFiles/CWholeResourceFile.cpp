/*
 * Loads a whole-resource file and turns its offset table into a list of checked segments. Read
 * fetches the bytes and passes them to Parse, which tests the file checksum first, then the
 * signature, the table and each segment in turn. Both clear the stored bytes and segments on
 * entry, and Parse stores new ones only after the last check, so a failure leaves the object
 * empty. Segments and Data therefore have something to give only after a successful call.
 */
#include "Writers/VoiceFiles/CWholeResourceFile.h"

#include "Common/Strings/StringFormat.h"
#include "Links/CGangSourceFile.h"
#include "Settings/ProgramHelpers.h"
#include "Writers/VoiceFiles/ReadVoiceFile.h"

#include <algorithm>
#include <utility>

namespace {

constexpr size_t kFileChecksumLength = 2;
constexpr size_t kSegmentCountAt = 12;
constexpr size_t kTableOffsetAt = 14;
constexpr uint64_t kAddressSpace = 0x100000000ull;

uint32_t Big32(const std::vector<BYTE>& bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}

WORD Big16(const std::vector<BYTE>& bytes, size_t at) {
    return static_cast<WORD>(bytes[at] << 8 | bytes[at + 1]);
}

} // namespace

// A second call drops the segments of the first before the new file is even looked at, so spans
// obtained from Data must not be kept across calls.
bool CWholeResourceFile::Read(std::string_view path, std::string& message, const Inform& inform) {
    m_bytes.clear();
    m_segments.clear();
    message.clear();
    const std::string name = CGangSourceFile::Normal(path);
    const std::string shown(path);
    uint64_t length = 0;
    // The length serves only to give an unreadable size its own message; the size that Parse works
    // with is that of the bytes actually read.
    if (!QueryFileLength(name, length)) {
        message = FormatString("Unknown file size. File Path:%s.", shown.c_str());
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
    case eVoiceFileRead::Short:
        message = "Read file data size no match.";
        return false;
    default:
        message = "Can't read file data.";
        return false;
    }
    return Parse(std::move(bytes), message, inform);
}

bool CWholeResourceFile::Parse(std::vector<BYTE> bytes, std::string& message, const Inform& inform) {
    m_bytes.clear();
    m_segments.clear();
    message.clear();
    // Calling an empty std::function throws, and `inform` is empty by default, hence the test.
    const auto say = [&inform](const char* text) {
        if (inform) {
            inform(text);
        }
    };
    const size_t size = bytes.size();
    if (size < kFileChecksumLength) {
        message = FormatString("The update file holds 0x%zX bytes, too few for its checksum.", size);
        return false;
    }
    // Everything before the file checksum; no table, header or segment may reach into it.
    const uint64_t data = size - kFileChecksumLength;
    // The sum covers all bytes but the last two, which hold the expected value. It is tested
    // before any field is read, so a damaged file is reported as a checksum failure rather than as
    // a bad offset.
    if (GetByteSum16(bytes.data(), static_cast<int64_t>(data)) != Big16(bytes, static_cast<size_t>(data))) {
        message = "Check file data checksum fail.";
        return false;
    }
    say("Check file data checksum success.");
    if (data < kHeaderLength) {
        message = "Read ISP update header size no match.";
        return false;
    }
    if (!std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) {
        message = "Incorrect ISP update file";
        return false;
    }
    say("ISP update header is for KVD6.3");
    const WORD count = Big16(bytes, kSegmentCountAt);
    const uint64_t tableAt = Big32(bytes, kTableOffsetAt);
    // In a file of 100 bytes `data` is 98, so a table for two segments may start at 90 at the
    // latest. Passing this test is what lets the loop read its table entries without further
    // checks.
    if (tableAt >= size || tableAt + 4ull * count > data) {
        message = "Offset of segment Information error.";
        return false;
    }
    if (count == 0) {
        message = "No update segment data.";
        return false;
    }
    std::vector<sSegment> segments;
    segments.reserve(count);
    for (unsigned index = 0; index < count; ++index) {
        const uint64_t at = Big32(bytes, static_cast<size_t>(tableAt + 4ull * index));
        // The ten header bytes must fit before they are read; the length found in them is then
        // tested against the same limit.
        if (at + kSegmentHeaderLength > data) {
            message = "Read ISP segment data header size no match.";
            return false;
        }
        sSegment segment;
        segment.IspAddress = Big32(bytes, static_cast<size_t>(at));
        segment.Length = Big32(bytes, static_cast<size_t>(at) + 4);
        segment.Checksum = Big16(bytes, static_cast<size_t>(at) + 8);
        if (at + kSegmentHeaderLength + segment.Length > data) {
            message = "Read ISP segment data size no match.";
            return false;
        }
        // The two IDs are read from the first eight data bytes, so a shorter segment would make
        // those reads run into whatever follows it.
        if (segment.Length < kSegmentIdLength) {
            message =
                FormatString("ISP segment %u holds 0x%X bytes, too few for its project ID and chip PDID.",
                             index, segment.Length);
            return false;
        }
        // A segment may end exactly at the top of the address space: 0x100 bytes at 0xFFFFFF00
        // pass, one byte more does not.
        if (uint64_t(segment.IspAddress) + segment.Length > kAddressSpace) {
            message = FormatString("ISP segment %u (0x%X bytes at ISP address 0x%X) runs past the 32-bit "
                                   "address space.",
                                   index, segment.Length, segment.IspAddress);
            return false;
        }
        segment.DataOffset = static_cast<size_t>(at) + kSegmentHeaderLength;
        if (GetByteSum16(bytes.data() + segment.DataOffset, segment.Length) != segment.Checksum) {
            message = "ISP segment data check checksum fail.";
            return false;
        }
        segment.ProjectId = Big32(bytes, segment.DataOffset);
        segment.ChipPdid = Big32(bytes, segment.DataOffset + 4);
        segments.push_back(segment);
    }
    // Segments refer to their data by offset, not by pointer, so they stay valid when the bytes
    // move into the member.
    m_bytes = std::move(bytes);
    m_segments = std::move(segments);
    return true;
}
