/*
 * Takes a QVB image apart in one pass and checks each part before the next relies on it: the
 * information header, the configuration bytes, the two end pointers, the end mark and finally the
 * entry table. Findings are added to `lines` as they are made, while the first failure puts its
 * reason in `text` and ends the read. The resulting prompts are views into the caller's image, not
 * copies, so the image must outlive them.
 */
#include "App/Console/QVBResourceReader.h"

#include "Common/Strings/StringFormat.h"
#include "Links/sQVBInfoHeader.h"

#include <algorithm>

namespace {

constexpr size_t kConfigOffset = 3;
constexpr size_t kConfigCount = 5;
constexpr size_t kVPEndOffset = 8;
constexpr size_t kProtectEndOffset = 10;

// Lowest byte first: 34 12 01 gives 0x011234. There is no bounds check here, so the caller must
// know that `offset + 2` is inside the span.
uint32_t ReadLE24(std::span<const BYTE> bytes, size_t offset) {
    return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16;
}

uint32_t ReadLE16(std::span<const BYTE> bytes, size_t offset) {
    return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8;
}

} // namespace

bool QVBResourceReader::Read(std::span<const BYTE> image, uint64_t flashSize,
                             std::vector<std::span<const BYTE>>& prompts, std::vector<std::string>& lines,
                             std::string& text) {
    // Cleared up front so that a failed read leaves no prompts of an earlier one. `lines` is only
    // appended to, so what the caller already holds there stays.
    prompts.clear();
    if (flashSize == 0) {
        flashSize = image.size();
    }
    // The header is read from the image: it must lie inside both.
    const uint64_t readable = std::min<uint64_t>(flashSize, image.size());
    DWORD headerAddress = 0;
    sQVBInfoHeader header;
    std::string reason;
    if (!sQVBInfoHeader::Locate(image, readable, headerAddress, reason)) {
        text = "Can't get QVBInfoHeader data.";
        return false;
    }
    if (!header.Parse(image.subspan(headerAddress, sQVBInfoHeader::kSize), readable, text)) {
        return false;
    }

    // The five bytes at offsets 3 to 7 are indexed directly below, so the image needs at least 8
    // bytes.
    if (image.size() < kConfigOffset + kConfigCount) {
        text = "Read config byte fail";
        return false;
    }
    lines.push_back(FormatString("ConfigInfo: VPMB=%d, ERASEB=%d, CEP=%d, WP=%d, RP=%d", image[kConfigOffset],
                                 image[kConfigOffset + 1], image[kConfigOffset + 2], image[kConfigOffset + 3],
                                 image[kConfigOffset + 4]));
    if (image.size() < kVPEndOffset + 2) {
        text = "Read VP end pointer fail.";
        return false;
    }
    const uint32_t vpEndPointer = ReadLE16(image, kVPEndOffset);
    lines.push_back(FormatString("VP end pointer address: 0x%.4X", vpEndPointer));
    if (image.size() < kProtectEndOffset + 2) {
        text = "Read protect end pointer fail.";
        return false;
    }
    // Only reported: the protect end pointer takes no part in the checks that follow.
    lines.push_back(FormatString("Protect end pointer address: 0x%.4X", ReadLE16(image, kProtectEndOffset)));
    // The unit is 64 bits wide, so the product cannot overflow. A pointer of 0x0010 gives 0x10000,
    // and the largest, 0xFFFF, gives 0x0FFFF000.
    const uint64_t vpEnd = vpEndPointer * kPointerUnit;
    // An end equal to the flash size is accepted, as the end address is exclusive.
    if (vpEnd > flashSize) {
        text = FormatString("VP end address (0x%.8llX) is over flash size (0x%.8llX).",
                            static_cast<unsigned long long>(vpEnd), static_cast<unsigned long long>(flashSize));
        return false;
    }

    // The area's end mark, searched in what the image holds of it.
    const uint64_t areaStart = header.TableEnd;
    lines.push_back(FormatString("Search VP/VM Start/End Address: Start Address [0x%.6llX], End Address [0x%.6llX]",
                                 static_cast<unsigned long long>(areaStart), static_cast<unsigned long long>(vpEnd)));
    // The chip's flash may be larger than the image, so an end that is valid for the chip can
    // still lie past the last byte held here.
    const uint64_t searchEnd = std::min<uint64_t>(vpEnd, image.size());
    bool marked = false;
    // An empty or reversed range skips the search, which needs its first iterator not to be past
    // its last. It is then reported as a mark that was not found.
    if (areaStart < searchEnd) {
        const auto first = image.begin() + static_cast<std::ptrdiff_t>(areaStart);
        const auto last = image.begin() + static_cast<std::ptrdiff_t>(searchEnd);
        const auto found = std::search(first, last, kEndMark.begin(), kEndMark.end());
        if (found != last) {
            marked = true;
            // The address counts from the start of the image, not from the start of the searched
            // area.
            lines.push_back(FormatString("Find VP/VM mark end flag, address: 0x%.4zX",
                                         static_cast<size_t>(found - image.begin())));
            std::string flag = "Flag: {";
            for (size_t i = 0; i < kEndMark.size(); ++i) {
                flag += FormatString(i == 0 ? "0x%.2X" : ", 0x%.2X", kEndMark[i]);
            }
            lines.push_back(flag + "}");
        }
    }
    if (!marked) {
        lines.push_back("Can't find VP/VM mark end flag.");
    }

    // The table lies inside the image (the header said so); each prompt must too.
    prompts.reserve(header.EntryCount);
    for (DWORD i = 0; i < header.EntryCount; ++i) {
        const size_t entry = header.TableAddress + size_t{i} * sQVBInfoHeader::kEntrySize;
        const uint64_t address = ReadLE24(image, entry);
        const uint64_t length = ReadLE24(image, entry + 3);
        // Both values have 24 bits and are added in 64, so the sum cannot wrap. With a VP end of
        // 0x10000, a prompt of 0x1000 bytes at 0xF000 ends exactly there and passes; one byte more
        // is refused.
        if (address + length > vpEnd || address + length > image.size()) {
            text = FormatString("Voice prompt %u (0x%llX bytes at 0x%.6llX) lies past the VP end address (0x%.8llX) "
                                "or the object's data (0x%zX bytes).",
                                i, static_cast<unsigned long long>(length), static_cast<unsigned long long>(address),
                                static_cast<unsigned long long>(vpEnd), image.size());
            // Drops the prompts gathered before the bad entry, so that a false result never comes
            // with a partial list.
            prompts.clear();
            return false;
        }
        prompts.push_back(image.subspan(static_cast<size_t>(address), static_cast<size_t>(length)));
    }
    return true;
}
