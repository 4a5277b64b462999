/*
 * Packs a version record into a fixed byte buffer and unpacks it again. Write fills the whole
 * buffer field by field before handing it to the file writer in one piece. Read loads the file and
 * checks the tag, then the length, before it touches a member, so a failed Read leaves the earlier
 * values in place. Product and version pass through kEncode on the way out and kDecode on the way
 * back, two tables built at compile time from one factor.
 */
#include "Common/ObjFile/C_VersionBlock.h"

#include "Platform/PathBasics.h"
#include "Platform/SafeFileWriter.h"
#include "Platform/WholeFile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// Each offset is the previous one plus that field's width: 4 + 24 = 28, 28 + 8 = 36, 36 + 16 = 52.
// Change a width and the offsets after it must move too.
constexpr size_t kTagAt = 0, kProductAt = 4, kVersionAt = 28, kTextAt = 36, kValuesAt = 52;
constexpr size_t kProductWidth = 24, kVersionWidth = 8, kTextWidth = 16;

// The substitution is a multiplication by an odd number modulo 256: a permutation of the byte
// values that keeps 0 in place, so a NUL stays the end of a text.
constexpr uint8_t kScramble = 0x9D;

constexpr std::array<uint8_t, 256> MakeTable(uint8_t factor) {
    std::array<uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        table[i] = static_cast<uint8_t>(i * factor);
    }
    return table;
}

// Tries odd candidates, since an even number has no inverse modulo 256. For 0x9D it finds 0xB5:
// 157 * 181 = 28417 = 111 * 256 + 1.
constexpr uint8_t Inverse(uint8_t factor) {
    for (unsigned candidate = 1; candidate < 256; candidate += 2) {
        if (static_cast<uint8_t>(candidate * factor) == 1) {
            return static_cast<uint8_t>(candidate);
        }
    }
    return 0;
}

constexpr auto kEncode = MakeTable(kScramble);
constexpr auto kDecode = MakeTable(Inverse(kScramble));
static_assert(kDecode[kEncode[0x41]] == 0x41 && kEncode[0] == 0);

void PutText(uint8_t* field, size_t width, const char* text, bool scramble) {
    const std::string_view value = text != nullptr ? std::string_view(text) : std::string_view();
    for (size_t i = 0; i < width; ++i) {
        // Padding happens before the substitution, so the blanks are encoded too and TakeText
        // returns them: a short product reads back at its full 24 characters.
        const auto byte = static_cast<uint8_t>(i < value.size() ? value[i] : ' ');
        field[i] = scramble ? kEncode[byte] : byte;
    }
}

std::string TakeText(const uint8_t* field, size_t width) {
    std::string text;
    for (size_t i = 0; i < width; ++i) {
        const uint8_t byte = kDecode[field[i]];
        if (byte == 0) {
            break;
        }
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

} // namespace

int C_VersionBlock::Write(const char* path, const char* tag, const char* product, const char* version,
                          const char* text, WORD value1, WORD value2, WORD value3) {
    uint8_t record[kLength];
    PutText(record + kTagAt, 4, tag, false);
    PutText(record + kProductAt, kProductWidth, product, true);
    PutText(record + kVersionAt, kVersionWidth, version, true);
    PutText(record + kTextAt, kTextWidth, text, false);
    const WORD values[3] = {value1, value2, value3};
    std::memcpy(record + kValuesAt, values, sizeof values);
    const std::string_view bytes(reinterpret_cast<const char*>(record), kLength);
    return platform::SafeFileWriter::WriteFile(path != nullptr ? path : "", bytes) ? kOk : kCannotOpen;
}

int C_VersionBlock::Read(const char* path) {
    std::string content;
    if (platform::ReadWholeFile(platform::ToSlashPath(path != nullptr ? path : ""), content, nullptr,
                               platform::kImageInputLimit) !=
        platform::ReadStatus::Ok) {
        return kCannotOpen;
    }
    // An empty or very short file also compares unequal here, so it gives kNotVersionFile, not
    // kCannotOpen.
    if (content.compare(0, 4, "VER ") != 0) {
        return kNotVersionFile;
    }
    if (content.size() < kLength) {
        return kCannotOpen;
    }
    const auto* record = reinterpret_cast<const uint8_t*>(content.data());
    m_product = TakeText(record + kProductAt, kProductWidth);
    m_version = TakeText(record + kVersionAt, kVersionWidth);
    m_text.assign(reinterpret_cast<const char*>(record + kTextAt), kTextWidth);
    std::memcpy(m_values, record + kValuesAt, sizeof m_values);
    return kOk;
}
