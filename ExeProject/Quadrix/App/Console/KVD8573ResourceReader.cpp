/*
 * Cuts the flash data of a merged object into one view per resource. The checks in Read build on
 * each other: the four-byte minimum covers the count and ID reads, and the bound on the count
 * covers the entry reads. The views point into the block held by the C_CodeFile, so they must not
 * outlive it. After a failure the list is empty and the text holds the reason.
 */
#include "App/Console/KVD8573ResourceReader.h"

#include "Common/ObjFile/C_CodeFile.h"
#include "Common/Strings/StringFormat.h"

#include <cstdint>

namespace {

constexpr int kResourceTablePart = 0;
constexpr int kInitialTablePart = 1;
constexpr int kFlashDataPart = 2;

// The caller must make sure that four bytes exist at the offset. The bytes 78 56 34 12 give
// 0x12345678.
uint32_t ReadLE32(std::span<const BYTE> bytes, size_t offset) {
    return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16 |
           uint32_t{bytes[offset + 3]} << 24;
}

// Part `index` of the merged block; empty when the object has no such part. The reader keeps only
// the parts that lie inside the object.
std::span<const BYTE> Part(const C_CodeFile& file, int index) {
    const sMergePair* pair = file.GetMergePair(index);
    const BYTE* data = file.GetBlockAddress(index);
    if (pair == nullptr || data == nullptr) {
        return {};
    }
    return {data, pair->length};
}

} // namespace

bool KVD8573ResourceReader::Read(const C_CodeFile& file, std::vector<std::span<const BYTE>>& resources,
                                 std::string& text) {
    resources.clear();
    if (!file.IsMerged()) {
        text = "Object type is not KVD8573.";
        return false;
    }
    const std::span<const BYTE> table = Part(file, kResourceTablePart);
    if (table.size() < 4) {
        text = "Can't get resource table from object file.";
        return false;
    }
    const std::span<const BYTE> initial = Part(file, kInitialTablePart);
    if (initial.size() < 4) {
        text = "Can't get initial table from object file.";
        return false;
    }
    const std::span<const BYTE> flash = Part(file, kFlashDataPart);
    if (flash.size() < 4) {
        text = "Can't get flash data from object file.";
        return false;
    }
    const uint32_t flashId = ReadLE32(flash, 0);
    const uint32_t initialId = ReadLE32(initial, 0);
    if (flashId != initialId) {
        text = FormatString("Chip ID are not match between flash data(0x%.8X) and initial table(0x%.8X).", flashId,
                            initialId);
        return false;
    }
    const uint64_t count = ReadLE32(table, 0);
    // The 64-bit count keeps the product from wrapping: 0x20000000 entries of 8 bytes would come
    // to 0 in 32 bits and pass. A table of 20 bytes has 16 left after the count, room for two
    // entries.
    if (count * kEntrySize > table.size() - 4) {
        text = FormatString("The resource table holds room for %zu entries, not %llu.", (table.size() - 4) / kEntrySize,
                            static_cast<unsigned long long>(count));
        return false;
    }
    resources.reserve(static_cast<size_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const uint64_t offset = ReadLE32(table, 4 + i * kEntrySize);
        const uint64_t length = ReadLE32(table, 8 + i * kEntrySize);
        // Testing the offset first keeps the subtraction from going below zero. With 0x100 bytes
        // of flash data, an offset of 0xF0 allows a length up to 0x10, and an offset of 0x100
        // allows only an empty resource.
        if (offset > flash.size() || length > flash.size() - offset) {
            text = FormatString("Resource %zu (0x%llX bytes at 0x%llX) lies outside the flash data (0x%zX bytes).", i,
                                static_cast<unsigned long long>(length), static_cast<unsigned long long>(offset),
                                flash.size());
            // Drops the entries already accepted, so a caller never sees part of a table.
            resources.clear();
            return false;
        }
        resources.push_back(flash.subspan(static_cast<size_t>(offset), static_cast<size_t>(length)));
    }
    return true;
}
