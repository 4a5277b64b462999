/*
 * Builds and fills the header of an object file and writes whole files around it: header, one or
 * two parts of code, then the code sum and the file sum. The wrapping and merging methods read
 * their sources through C_CodeFile, assemble the bytes and end in the same writer. Because the
 * header object itself goes to disk as raw memory, its field order and sizes are the file format,
 * and it has to be complete before the file sum is taken.
 */
#include "Common/ObjFile/C_CodeFileHeader.h"

#include "Common/FileIO/PathHelpers.h"
#include "Common/ObjFile/C_CodeFile.h"
#include "Common/ObjFile/C_VersionBlock.h"
#include "Platform/SafeFileWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kMaker[] = "Veltrane Technology Corp.";

// Copies `text` into a space-padded field, cut to the field's width.
template <size_t N> void SetField(char (&field)[N], std::string_view text) {
    // Text shorter than the field keeps the spaces behind it and no NUL is stored: in 4 bytes AB
    // becomes AB and two spaces, ABCDEF becomes ABCD.
    std::memset(field, ' ', N);
    if (!text.empty()) {
        std::memcpy(field, text.data(), std::min(N, text.size()));
    }
}

std::string_view TextOf(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

void Store(WORD* out, WORD value) {
    if (out != nullptr) {
        *out = value;
    }
}

} // namespace

C_CodeFileHeader::C_CodeFileHeader() {
    Init(SystemStampSource());
}

C_CodeFileHeader::C_CodeFileHeader(const I_StampSource& stamp) {
    Init(stamp);
}

C_CodeFileHeader::C_CodeFileHeader(Blank) {
    Clear();
}

void C_CodeFileHeader::Clear() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

void C_CodeFileHeader::Init(const I_StampSource& stamp) {
    // Clears first so that fields not set below, such as format, chipID and blockTable, are zero
    // and not leftovers of an earlier use.
    Clear();
    std::memcpy(magic, "NF  ", 4);
    headerLength = kHeaderLength;
    SetField(maker, kMaker);
    SetField(version, {});
    SetField(buildTime, {});
    SetField(fileName, {});
    SetField(product, {});
    SetField(productVersion, {});
    headerSize = kHeaderLength;
    SetField(bodyName, {});
    SetField(userName, stamp.UserName());
    SetField(tail, {});
}

bool C_CodeFileHeader::IsValid() const {
    return magic[0] == 'N' && magic[1] == 'F' && headerLength == kHeaderLength;
}

void C_CodeFileHeader::SetVersionStamp(const char* name, WORD major, WORD minor, DWORD value,
                                       std::chrono::year_month_day date) {
    char text[160];
    // Version numbers are printed in hex: major 1 and minor 0x0A give Ver.1.0A. The precision of
    // 64 keeps a long name from pushing the rest out of the buffer.
    std::snprintf(text, sizeof text, "%.64s, Ver.%X.%02X - %u/%u/%d", name != nullptr ? name : "", major,
                  minor, static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(date.year()));
    SetField(version, text);
    versionMajor = major;
    versionMinor = minor;
    versionValue = value;
}

bool C_CodeFileHeader::SetVersionFromFile(const char* name) {
    C_VersionBlock block;
    if (block.Read(CombinePath(GetModuleDirectory(0).c_str(), name).c_str()) != C_VersionBlock::kOk) {
        return false;
    }
    SetField(product, block.GetProduct());
    SetField(productVersion, block.GetVersion());
    return true;
}

WORD C_CodeFileHeader::Sum16(const void* data, size_t length) {
    // Eight bytes at a time: the even and the odd bytes of a word are added into four 16-bit
    // lanes, which are folded into the total before they can carry into each other.
    constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
    constexpr size_t kWordsPerFold = 128; // 128 * 2 * 255 < 65536
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t total = 0;
    while (length >= 8) {
        // A word adds at most 255 + 255 = 510 to a lane, so 128 words reach 65280; one more could
        // reach 65790 and spill into the next lane.
        const size_t words = std::min(length / 8, kWordsPerFold);
        uint64_t lanes = 0;
        for (size_t i = 0; i < words; ++i) {
            uint64_t word;
            std::memcpy(&word, bytes + 8 * i, 8);
            lanes += (word & kLowBytes) + ((word >> 8) & kLowBytes);
        }
        total += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
        bytes += 8 * words;
        length -= 8 * words;
    }
    while (length-- > 0) {
        total += *bytes++;
    }
    // Keeps the sum modulo 65536. Partial sums can therefore be added, which WriteFileEx uses for
    // its two parts, and a null pointer with length 0 gives 0.
    return static_cast<WORD>(total);
}

void C_CodeFileHeader::SetFileName(const char* path) {
    C_CUString name, extension;
    SplitPathParts(path, nullptr, &name, &extension);
    if (name.GetLength() + extension.GetLength() <= static_cast<int>(sizeof fileName)) {
        SetField(fileName, name.str() + extension.str());
    } else {
        // Too long together: each part is cut on its own, so a long name cannot push out the
        // extension.
        SetField(fileName, name.Left(12).str() + extension.Left(4).str());
    }
}

void C_CodeFileHeader::SetBuildTime(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    // Rounding down to the day leaves a time of day that is not negative; no time zone is applied.
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss<seconds> time(floor<seconds>(now - day));
    char text[64];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d%02d%02d%02d", static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(date.year()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    SetField(buildTime, text);
}

bool C_CodeFileHeader::WriteFile(const char* path, const void* code, DWORD length, WORD* codeSum,
                                 WORD* fileSum, const I_StampSource& stamp) {
    return WriteFileEx(path, code, length, nullptr, 0, nullptr, codeSum, fileSum, stamp);
}

bool C_CodeFileHeader::WriteFileEx(const char* path, const void* part1, DWORD length1, const void* part2,
                                   DWORD length2, WORD* part1Sum, WORD* codeSum, WORD* fileSum,
                                   const I_StampSource& stamp) {
    // The sum is taken in 64 bits, so codeLength below holds the true total.
    if ((part1 == nullptr && length1 != 0) || (part2 == nullptr && length2 != 0) ||
        uint64_t{length1} + length2 > std::numeric_limits<DWORD>::max()) {
        return false;
    }
    platform::SafeFileWriter writer(TextOf(path));
    if (!writer.Open()) {
        return false;
    }
    // The stored length counts both parts, which is the code and trailer length WholeObjectFault
    // expects. These fields stay changed even when writing fails.
    SetFileName(path);
    codeLength = length1 + length2;
    SetBuildTime(stamp.Now());

    const WORD sum1 = Sum16(part1, length1);
    const WORD code = static_cast<WORD>(sum1 + Sum16(part2, length2));
    // Adds the two bytes of the code sum, which precede the file sum on disk. Header sum 0x2000
    // and code sum 0x1234 give 0x2000 + 0x1234 + 0x34 + 0x12 = 0x327A.
    const WORD file = static_cast<WORD>(Sum16(this, sizeof *this) + code + (code & 0xFF) + (code >> 8));
    const char sums[4] = {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8),
                          static_cast<char>(file & 0xFF), static_cast<char>(file >> 8)};
    const auto bytes = [](const void* data, DWORD length) {
        return std::string_view(static_cast<const char*>(data), length);
    };
    // Evaluation stops at the first failure, and the sums reach the caller only after Commit has
    // succeeded.
    if (!writer.Write(bytes(this, sizeof *this)) || !writer.Write(bytes(part1, length1)) ||
        !writer.Write(bytes(part2, length2)) || !writer.Write(std::string_view(sums, 4)) ||
        !writer.Commit()) {
        return false;
    }
    Store(part1Sum, sum1);
    Store(codeSum, code);
    Store(fileSum, file);
    return true;
}

bool C_CodeFileHeader::WrapFile(const char* source, const char* destination, WORD* codeSum, WORD* fileSum,
                                const I_StampSource& stamp) {
    C_CodeFile reader;
    // Any classified source will do, but only its code area is passed on; the header of an object
    // source is replaced by this one.
    if (reader.Open(source) == C_CodeFile::kTypeNone) {
        return false;
    }
    return WriteFile(destination, reader.GetCode(), reader.GetCodeLength(), codeSum, fileSum, stamp);
}

bool C_CodeFileHeader::WrapBinaryWithData(const char* source, const char* destination, const void* data,
                                          DWORD length, WORD* codeSum, WORD* fileSum,
                                          const I_StampSource& stamp) {
    C_CodeFile reader;
    if (reader.Open(source) != C_CodeFile::kTypeBinary) {
        return false;
    }
    return WriteFileEx(destination, reader.GetCode(), reader.GetCodeLength(), data, length, nullptr, codeSum,
                       fileSum, stamp);
}

bool C_CodeFileHeader::MergeFiles(const char* const* sources, int count, const char* destination,
                                  const void* data, DWORD length, WORD* codeSum, WORD* fileSum,
                                  const I_StampSource& stamp) {
    if (count < 0 || count > kMaxMergeSources || (sources == nullptr && count > 0) ||
        (data == nullptr && length != 0)) {
        return false;
    }
    std::vector<C_CodeFile> readers(static_cast<size_t>(count));
    // Offsets count from the start of the block: two files of 100 and 50 bytes have head 32 and
    // pairs (32, 100) and (132, 50); extra data follows at 182.
    const size_t head = C_CodeFile::kMergeHeadLength + C_CodeFile::kMergePairLength * readers.size();
    uint64_t blockLength = head + uint64_t{length};
    for (int i = 0; i < count; ++i) {
        if (readers[i].Open(sources[i]) != C_CodeFile::kTypeBinary) {
            return false;
        }
        blockLength += readers[i].GetCodeLength();
    }
    if (blockLength > std::numeric_limits<DWORD>::max()) {
        return false;
    }
    std::vector<uint8_t> block(static_cast<size_t>(blockLength));
    std::memcpy(block.data(), C_CodeFile::kMergeTag, sizeof C_CodeFile::kMergeTag);
    const DWORD entries = static_cast<DWORD>(count);
    std::memcpy(block.data() + 12, &entries, 4);
    size_t offset = head;
    for (size_t i = 0; i < readers.size(); ++i) {
        const DWORD pair[2] = {static_cast<DWORD>(offset), readers[i].GetCodeLength()};
        std::memcpy(block.data() + C_CodeFile::kMergeHeadLength + C_CodeFile::kMergePairLength * i, pair, 8);
        // An empty source still has its pair, of length 0, so indexes match the order of sources.
        if (pair[1] != 0) {
            std::memcpy(block.data() + offset, readers[i].GetCode(), pair[1]);
        }
        offset += pair[1];
    }
    if (length != 0) {
        std::memcpy(block.data() + offset, data, length);
    }
    // The block becomes the code area of the new file, and the data has no pair of its own.
    return WriteFile(destination, block.data(), static_cast<DWORD>(block.size()), codeSum, fileSum, stamp);
}
