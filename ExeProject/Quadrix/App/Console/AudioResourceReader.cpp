/*
 * Cuts a byte area into views of its resources without copying, so the spans handed back are good
 * only while the area's memory lives. The work is one forward pass: both headers are checked, the
 * entry count is held against the area, then table and data are walked together, the table by
 * index and the data by a running offset. On failure the list is left empty and the text holds the
 * reason.
 */
#include "App/Console/AudioResourceReader.h"

#include "Common/Strings/StringFormat.h"

#include <cstdint>

namespace {

uint32_t ReadLE32(std::span<const BYTE> bytes, size_t offset) {
    return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16 |
           uint32_t{bytes[offset + 3]} << 24;
}

} // namespace

bool AudioResourceReader::Read(std::span<const BYTE> area, std::vector<std::span<const BYTE>>& resources,
                               std::string& text) {
    resources.clear();
    if (area.size() < kAudioHeaderSize || ReadLE32(area, 0) != kAudioHeaderSize) {
        text = "New format audio header check fail.";
        return false;
    }
    const size_t equation = kAudioHeaderSize;
    if (area.size() - equation < kEquationHeadSize) {
        text = "Equation header check fail.";
        return false;
    }
    const uint64_t count = ReadLE32(area, equation);
    // Worked in 64 bits so that no count can wrap: 0xFFFFFFFF entries give 32 + 8 x 4294967295 =
    // 34359738392, which the next check then refuses.
    const uint64_t equationLength = kEquationHeadSize + count * kEntrySize;
    if (equationLength > area.size() - equation) {
        text = "Equation header check fail.";
        return false;
    }
    // The count is bounded by the area now, so is what is reserved for it.
    resources.reserve(static_cast<size_t>(count));
    size_t next = equation + static_cast<size_t>(equationLength);
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = equation + kEquationHeadSize + i * kEntrySize;
        const size_t length = ReadLE32(area, entry) & 0xFFFFFFu;
        // `next` is at most the area's size, so this subtraction cannot wrap. With 80 bytes and
        // one entry, data starts at 32 + 40 = 72 and a length up to 8 passes.
        if (length > area.size() - next) {
            text = FormatString("Resource %zu (0x%zX bytes at 0x%zX) runs past the end of the resource area "
                                "(0x%zX bytes).",
                                i, length, next, area.size());
            resources.clear();
            return false;
        }
        resources.push_back(area.subspan(next, length));
        next += length;
    }
    return true;
}
