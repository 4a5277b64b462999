/*
 * Turns the dump that xwd writes of a window into a row-by-row list of 8-bit colours. Take runs
 * the program and passes its output to Parse, which checks the header against the size of the data
 * before it reads a pixel, so a cut or foreign dump gives nothing instead of a partial picture.
 */
#include "XWindowPicture.h"

#include "ProgramOutput.h"

#include <bit>

namespace testsupport {

namespace {

// The header of the xwd format: 25 words, most significant byte first.
constexpr size_t kHeaderWords = 25;
// Positions in the header counted in 32-bit words, not bytes: kWidth is the word at byte 16.
enum Word {
    kHeaderSize = 0,
    kVersion = 1,
    kDepth = 3,
    kWidth = 4,
    kHeight = 5,
    kByteOrder = 7,
    kBitsPerPixel = 11,
    kBytesPerLine = 12,
    kRedMask = 14,
    kGreenMask = 15,
    kBlueMask = 16,
    kColors = 19,
};
constexpr size_t kColorEntrySize = 12;

uint32_t BigEndianWord(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
    }
    return value;
}

// Shifts the channel down to bit 0 and stretches it to 0..255: with mask 0xF800 a value of 16 out
// of 31 gives 16 * 255 / 31 = 131. A zero mask must leave early, as it would end in a division by
// zero.
uint8_t Channel(uint32_t pixel, uint32_t mask) {
    if (mask == 0) {
        return 0;
    }
    const uint32_t value = (pixel & mask) >> std::countr_zero(mask);
    const uint32_t top = mask >> std::countr_zero(mask);
    return static_cast<uint8_t>(value * 255 / top);
}

} // namespace

std::optional<XWindowPicture> XWindowPicture::Take(const std::string& window) {
    const std::optional<std::string> bytes = ProgramOutput({"xwd", "-silent", "-id", window});
    return bytes ? Parse(*bytes) : std::nullopt;
}

std::optional<XWindowPicture> XWindowPicture::Parse(const std::string& bytes) {
    if (bytes.size() < kHeaderWords * 4) {
        return std::nullopt;
    }
    uint32_t header[kHeaderWords];
    for (size_t i = 0; i < kHeaderWords; ++i) {
        header[i] = BigEndianWord(bytes, i * 4);
    }
    const uint32_t bitsPerPixel = header[kBitsPerPixel];
    if (header[kVersion] != 7 || header[kDepth] < 24 || (bitsPerPixel != 24 && bitsPerPixel != 32) ||
        header[kWidth] == 0 || header[kHeight] == 0 || header[kWidth] > 16384 || header[kHeight] > 16384) {
        return std::nullopt;
    }
    // Pixels follow the header, whose stated size may exceed the 25 words, and the colour table:
    // 107 bytes and 256 colours start them at 107 + 3072 = 3179. The 64-bit sums cannot wrap on
    // large header values.
    const uint64_t start = uint64_t{header[kHeaderSize]} + uint64_t{header[kColors]} * kColorEntrySize;
    const uint64_t lineBytes = header[kBytesPerLine];
    const size_t pixelBytes = bitsPerPixel / 8;
    // Lines may be padded, so a line may be longer than its pixels but not shorter.
    if (lineBytes < uint64_t{header[kWidth]} * pixelBytes ||
        start + lineBytes * header[kHeight] > bytes.size()) {
        return std::nullopt;
    }
    XWindowPicture picture;
    picture.m_width = static_cast<int>(header[kWidth]);
    picture.m_height = static_cast<int>(header[kHeight]);
    picture.m_pixels.reserve(size_t{header[kWidth]} * header[kHeight]);
    const bool mostSignificantFirst = header[kByteOrder] == 1;
    for (uint32_t y = 0; y < header[kHeight]; ++y) {
        const size_t line = static_cast<size_t>(start + lineBytes * y);
        for (uint32_t x = 0; x < header[kWidth]; ++x) {
            uint32_t pixel = 0;
            for (size_t i = 0; i < pixelBytes; ++i) {
                const uint32_t byte = static_cast<uint8_t>(bytes[line + x * pixelBytes + i]);
                // Bytes 11 22 33 become 0x112233 with the most significant first, otherwise
                // 0x332211.
                pixel |= mostSignificantFirst ? byte << (8 * (pixelBytes - 1 - i)) : byte << (8 * i);
            }
            picture.m_pixels.push_back({Channel(pixel, header[kRedMask]), Channel(pixel, header[kGreenMask]),
                                        Channel(pixel, header[kBlueMask])});
        }
    }
    return picture;
}

size_t XWindowPicture::Count(const std::function<bool(Rgb)>& wanted) const {
    size_t count = 0;
    for (const Rgb pixel : m_pixels) {
        count += wanted(pixel) ? 1 : 0;
    }
    return count;
}

} // namespace testsupport
