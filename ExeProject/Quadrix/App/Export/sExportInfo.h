// The header of an export package (".exp"): 130 little-endian bytes, then the parts back to back
// in the order Setting, APROM, LDROM, SPIFlash, DataFlash.
#pragma once

#include "Platform/WinTypes.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>

struct sExportInfo {
    static constexpr size_t kSize = 130;
    static constexpr size_t kSignatureSize = 30;
    static constexpr size_t kPartCount = 5;
    static constexpr const char* kSignature = "Quadrix_V1";

    // Zero-terminated in its 30 bytes; a signature of 30 bytes or more is cut to 29.
    std::string Signature;
    std::array<DWORD, kPartCount> Sizes{};
    std::array<DWORD, kPartCount> Offsets{};
    std::array<DWORD, kPartCount> Checksums{};

    // The header bytes; the 40 bytes after the checksums are zero.
    std::array<BYTE, kSize> Encode() const;
    // Reads the fields from 130 header bytes; the signature is the text up to the first zero
    // byte of its 30 bytes.
    static sExportInfo Decode(std::span<const BYTE, kSize> bytes);
};
