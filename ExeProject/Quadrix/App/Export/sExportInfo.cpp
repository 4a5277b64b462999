/*
 * Turns the package header into bytes and back, one byte at a time, so the result depends on
 * neither the machine's byte order nor struct padding. Encode and Decode share the position
 * constants, which keeps both directions in step.
 */
#include "App/Export/sExportInfo.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kSizesAt = sExportInfo::kSignatureSize;
// With a 30-byte signature and five parts, sizes start at 30, offsets at 50 and checksums at 70,
// ending at 90.
constexpr size_t kOffsetsAt = kSizesAt + 4 * sExportInfo::kPartCount;
constexpr size_t kChecksumsAt = kOffsetsAt + 4 * sExportInfo::kPartCount;

void PutDword(std::array<BYTE, sExportInfo::kSize>& bytes, size_t at, DWORD value) {
    for (size_t i = 0; i < 4; ++i) {
        // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
        bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
    }
}

DWORD GetDword(std::span<const BYTE, sExportInfo::kSize> bytes, size_t at) {
    DWORD value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<DWORD>(bytes[at + i]) << (8 * i);
    }
    return value;
}

} // namespace

std::array<BYTE, sExportInfo::kSize> sExportInfo::Encode() const {
    std::array<BYTE, kSize> bytes{};
    // Copying at most 29 bytes leaves the zero terminator from the cleared array.
    std::memcpy(bytes.data(), Signature.data(), std::min(Signature.size(), kSignatureSize - 1));
    for (size_t i = 0; i < kPartCount; ++i) {
        PutDword(bytes, kSizesAt + 4 * i, Sizes[i]);
        PutDword(bytes, kOffsetsAt + 4 * i, Offsets[i]);
        PutDword(bytes, kChecksumsAt + 4 * i, Checksums[i]);
    }
    return bytes;
}

sExportInfo sExportInfo::Decode(std::span<const BYTE, kSize> bytes) {
    sExportInfo info;
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    // strnlen stops at 30 bytes even when a foreign header holds no zero.
    info.Signature.assign(text, ::strnlen(text, kSignatureSize));
    for (size_t i = 0; i < kPartCount; ++i) {
        info.Sizes[i] = GetDword(bytes, kSizesAt + 4 * i);
        info.Offsets[i] = GetDword(bytes, kOffsetsAt + 4 * i);
        info.Checksums[i] = GetDword(bytes, kChecksumsAt + 4 * i);
    }
    return info;
}
