/*
 * Walks a HID report descriptor item by item and adds up the bits that its reports declare. Global
 * items set the current report size, count and id, which Push and Pop save and restore; an Input,
 * Output or Feature item then adds size times count to the total for its kind and id. After the
 * last item the totals are rounded up to bytes, the id byte is added and the longest report of
 * each kind is kept.
 */
#include "Platform/Hid/HidReportDescriptor.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace platform {

namespace {

// Item types and tags of the short items that bear on report sizes.
constexpr uint8_t kTypeMain = 0;
constexpr uint8_t kTypeGlobal = 1;
constexpr uint8_t kTagInput = 0x8;
constexpr uint8_t kTagOutput = 0x9;
constexpr uint8_t kTagFeature = 0xB;
constexpr uint8_t kTagReportSize = 0x7;
constexpr uint8_t kTagReportId = 0x8;
constexpr uint8_t kTagReportCount = 0x9;
constexpr uint8_t kTagPush = 0xA;
constexpr uint8_t kTagPop = 0xB;
constexpr uint8_t kLongItem = 0xFE;
constexpr size_t kMaxPushDepth = 16;
// A report can be no longer than a control transfer's length field allows.
constexpr uint64_t kMaxReportBits = 0xFFFFull * 8;

// These values stay in force until another item changes them, so one size and count can serve
// several main items.
struct Globals {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

} // namespace

bool ParseHidReportLengths(std::span<const uint8_t> descriptor, HidReportLengths& lengths,
                           std::string& error) {
    lengths = HidReportLengths{};
    Globals globals;
    std::array<Globals, kMaxPushDepth> stack{};
    size_t depth = 0;
    // Bits per (kind, report id); kind 0 input, 1 output, 2 feature.
    std::map<std::pair<int, uint32_t>, uint64_t> bits;
    size_t at = 0;
    while (at < descriptor.size()) {
        const uint8_t prefix = descriptor[at];
        if (prefix == kLongItem) {
            if (at + 2 >= descriptor.size()) {
                error = "report descriptor ends inside a long item at byte " + std::to_string(at);
                return false;
            }
            // A long item is the prefix, a data size, a tag and then the data: a data size of 5
            // skips 8 bytes.
            const size_t skip = 3 + size_t{descriptor[at + 1]};
            if (at + skip > descriptor.size()) {
                error = "report descriptor ends inside a long item at byte " + std::to_string(at);
                return false;
            }
            at += skip;
            continue;
        }
        // The two low bits code the data size as 0, 1, 2 or 4 bytes; code 3 stands for 4.
        const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (at + 1 + size > descriptor.size()) {
            error = "report descriptor ends inside an item at byte " + std::to_string(at);
            return false;
        }
        uint32_t value = 0;
        for (size_t i = 0; i < size; ++i) {
            // Item data is little-endian. The bytes 75 08 are one data byte, type 1 and tag 7, so
            // they set the report size to 8.
            value |= uint32_t{descriptor[at + 1 + i]} << (8 * i);
        }
        // Tags repeat between types: 0x8 is Input in a main item but the report id in a global
        // one. The type must therefore be tested with the tag.
        const uint8_t type = (prefix >> 2) & 3;
        const uint8_t tag = prefix >> 4;
        if (type == kTypeGlobal) {
            switch (tag) {
            case kTagReportSize:
                globals.reportSize = value;
                break;
            case kTagReportCount:
                globals.reportCount = value;
                break;
            case kTagReportId:
                globals.reportId = value;
                lengths.numbered = true;
                break;
            case kTagPush:
                if (depth == kMaxPushDepth) {
                    error = "report descriptor pushes more than " + std::to_string(kMaxPushDepth) + " levels";
                    return false;
                }
                stack[depth++] = globals;
                break;
            case kTagPop:
                if (depth == 0) {
                    error = "report descriptor pops at byte " + std::to_string(at) + " with nothing pushed";
                    return false;
                }
                globals = stack[--depth];
                break;
            default:
                break;
            }
        } else if (type == kTypeMain && (tag == kTagInput || tag == kTagOutput || tag == kTagFeature)) {
            const int kind = tag == kTagInput ? 0 : tag == kTagOutput ? 1 : 2;
            uint64_t& total = bits[{kind, globals.reportId}];
            // Widened before multiplying, since two 32-bit values can exceed 32 bits. The limit is
            // checked after each addition, which keeps the 64-bit total from wrapping.
            total += uint64_t{globals.reportSize} * globals.reportCount;
            if (total > kMaxReportBits) {
                error = "report descriptor declares a report longer than 65535 bytes (report id " +
                        std::to_string(globals.reportId) + ")";
                return false;
            }
        }
        at += 1 + size;
    }
    for (const auto& [key, count] : bits) {
        // 64 fields of 8 bits are 512 bits, so 64 bytes and a length of 65; 12 bits round up to 2
        // bytes and give 3. A kind with no main item stays at 0.
        const uint32_t length = static_cast<uint32_t>((count + 7) / 8) + 1;
        uint32_t& longest = key.first == 0   ? lengths.input
                            : key.first == 1 ? lengths.output
                                             : lengths.feature;
        longest = std::max(longest, length);
    }
    return true;
}

} // namespace platform
