/*
 * Checks the calculations behind the chip pages with fixed inputs and no window. Numbers are
 * parsed from and formatted as text, option choices are packed into and read from bit fields of a
 * 32-bit configuration word, and data flash sizes are converted to addresses and back. Many rows
 * sit at the edges, where 32-bit arithmetic would wrap or a value would leave its field.
 */
#include "Dialogs/ChipPages/ChipFieldCoding.h"
#include "Dialogs/ChipPages/ChipPageNumbers.h"
#include "Dialogs/ChipPages/DataFlashGeometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using namespace chippages;

TEST(ChipPageNumbersTest, StoredWordsSurviveWithBit31Set) {
    // "%d" writes a word with bit 31 set as a negative number; a 32-bit atol would cut the
    // unsigned spelling of the same word.
    struct Case {
        const char* text;
        std::optional<uint32_t> word;
    } const cases[] = {
        {"-1", 0xFFFFFFFFu},
        {"-2147483648", 0x80000000u},
        {"4294967295", 0xFFFFFFFFu},
        {"2147483648", 0x80000000u},
        {" 17 ", 17u},
        {"+5x", 5u},
        {"4294967296", std::nullopt},
        {"-2147483649", std::nullopt},
        {"", std::nullopt},
        {"x1", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    // Accepted values run from -2147483648 to 4294967295, the signed and unsigned spellings of 32
    // bits together, and one step beyond either end gives no word. Surrounding blanks and trailing
    // characters are ignored, but at least one digit is needed.
    for (const Case& c : cases) {
        EXPECT_EQ(ParseStoredWord(c.text), c.word) << c.text;
    }
    EXPECT_EQ(FormatDecimal(static_cast<int32_t>(0xFFFFFFFEu)), "-2");
}

TEST(ChipPageNumbersTest, HexAndKilobyteTexts) {
    EXPECT_EQ(ParseHex("FE00"), 0xFE00u);
    EXPECT_EQ(ParseHex(" 0xfe00 "), 0xFE00u);
    EXPECT_EQ(ParseHex("20000 garbage"), 0x20000u);
    EXPECT_EQ(ParseHex("123456789ABCDEF012"), UINT64_MAX); // saturates, so a clamp still works
    // No negative spelling here, unlike ParseStoredWord, which reads "-1" as 0xFFFFFFFF.
    EXPECT_EQ(ParseHex("-1"), std::nullopt);
    EXPECT_EQ(ParseHex("zz"), std::nullopt);

    EXPECT_EQ(ParseKilobytes("0.5 KByte"), 0.5);
    EXPECT_EQ(ParseKilobytes("64 KByte"), 64.0);
    EXPECT_EQ(ParseKilobytes("-1.0"), std::nullopt);
    EXPECT_EQ(ParseKilobytes("KByte"), std::nullopt);

    EXPECT_EQ(FormatWord(0x1A), "0x0000001A");
    // Padded to at least five digits, and longer addresses are not cut. FormatStoredAddress below
    // does not pad.
    EXPECT_EQ(FormatAddress(0xE000), "0x0E000");
    EXPECT_EQ(FormatAddress(0xFFFFFFFF), "0xFFFFFFFF");
    EXPECT_EQ(FormatStoredAddress(0xE000), "0xE000");
    EXPECT_EQ(FormatKilobytes(0.5), "0.5");
    EXPECT_EQ(FormatKilobytes(64), "64.0");
}

TEST(ChipFieldCodingTest, FieldsNeverSpillIntoTheirNeighbours) {
    const sFieldBits bootSelect{6, 2};
    // Bits 6 and 7 are cleared before the value is put in: 0xFF becomes 0x3F, and value 1 adds
    // 0x40, giving 0x7F. Without the clearing, old bits would mix with the new value.
    EXPECT_EQ(EncodeField(0xFFFFFFFF, bootSelect, 1), 0xFFFFFF7Fu);
    EXPECT_EQ(EncodeField(0, bootSelect, 7), 0xC0u); // only the field's two bits
    EXPECT_EQ(DecodeField(0x80, bootSelect), 2);
    EXPECT_TRUE(IsValidValue(bootSelect, 3, 4));
    EXPECT_FALSE(IsValidValue(bootSelect, 4, 4));
    EXPECT_FALSE(IsValidValue(bootSelect, -1, 4));
    EXPECT_FALSE(IsValidValue(sFieldBits{0, 1}, 2, 3)); // an option list longer than the field
}

TEST(ChipFieldCodingTest, CodingsThatAreNotAPlainField) {
    const sFieldBits watchdog{3, 2, EFieldCoding::Q07333Watchdog};
    EXPECT_EQ(ValueOfOption(watchdog, 0), 7);
    EXPECT_EQ(ValueOfOption(watchdog, 1), 0);
    // Value 7 needs bit 31 besides bits 3 and 4. With bit 31 missing, as in 0x00000018 below, the
    // field reads as 0, so both places must be written together.
    EXPECT_EQ(EncodeField(0, watchdog, 7), 0x80000018u);
    EXPECT_EQ(EncodeField(0xFFFFFFFF, watchdog, 0), 0x7FFFFFE7u);
    EXPECT_EQ(DecodeField(0x80000018, watchdog), 7);
    EXPECT_EQ(DecodeField(0x00000018, watchdog), 0);
    EXPECT_EQ(OptionOfValue(watchdog, 7, 2), 0);

    const sFieldBits clock{24, 3, EFieldCoding::ClockSource};
    // Only bits 25 and 26 end up cleared; bit 24 is still set although it lies inside the field.
    // Decoding agrees: 0x01000000, with bit 24 alone, reads as 0.
    EXPECT_EQ(EncodeField(0xFFFFFFFF, clock, 0), 0xF9FFFFFFu);
    EXPECT_EQ(EncodeField(0xF9FFFFFF, clock, 1), 0xFFFFFFFFu);
    EXPECT_EQ(DecodeField(0x01000000, clock), 0);
    EXPECT_EQ(DecodeField(0x07000000, clock), 1);

    const sFieldBits protection{12, 2, EFieldCoding::ProtectionPage};
    EXPECT_EQ(ValueOfOption(protection, 1), 3);
    EXPECT_EQ(EncodeField(0, protection, 3), 0x3000u);
    EXPECT_EQ(DecodeField(0x1000, protection), 1); // a raw value from an object file
    // The options store 0 and 3, so a raw 1 matches neither. It is shown as option 0, while
    // DecodeField still reports the 1.
    EXPECT_EQ(OptionOfValue(protection, 1, 2), 0);
    EXPECT_EQ(OptionOfValue(protection, 3, 2), 1);
    EXPECT_FALSE(IsValidValue(protection, 4, 2));
}

TEST(DataFlashGeometryTest, SizeListCounts) {
    struct Case {
        uint32_t limit, step;
        // Limit divided by step, plus one for the leading 0.0 entry: 0x10000 / 0x1000 is 16, so 17
        // entries.
        size_t count;
        const char* last;
    } const cases[] = {
        {0x10000, 0x1000, 17, "64.0 KByte"},
        {0x10000, 0x200, 129, "64.0 KByte"},
        {0xF000, 0x400, 61, "60.0 KByte"},
        {0x10000, 0, 1, "0.0 KByte"},                   // a step of 0 never loops
        {0x100, 0x400, 1, "0.0 KByte"},                 // a limit below the step
        {0xFFFFFFFF, 0x80000000, 2, "2097152.0 KByte"}, // v would wrap in 32 bits
    };
    for (const Case& c : cases) {
        const auto options = DataFlashSizeOptions(c.limit, c.step);
        ASSERT_EQ(options.size(), c.count) << c.limit << "/" << c.step;
        EXPECT_EQ(options.front(), "0.0 KByte");
        EXPECT_EQ(options.back(), c.last);
    }
}

TEST(DataFlashGeometryTest, SumsStayInsideTheApRom) {
    EXPECT_EQ(AddressOfSize(0x10000, 8.0), 0xE000u);
    EXPECT_EQ(AddressOfSize(0x10000, 0.0), 0x10000u);
    EXPECT_EQ(AddressOfSize(0x10000, 65.0), 0u); // never below 0
    EXPECT_EQ(HalfKilobytesAbove(0x10000, 0xFE00), 0.5);
    // 0x300 bytes are 0.75 KByte, rounded down to the half below.
    EXPECT_EQ(HalfKilobytesAbove(0x10000, 0xFD00), 0.5);
    EXPECT_EQ(HalfKilobytesAbove(0x10000, 0x20000), 0.0);
    // Rounds up, unlike the half-kilobyte version: 0xF00 bytes are 3.75 KByte and count as 4.
    EXPECT_EQ(WholeKilobytesAbove(0xF000, 0xE100), 4);
    EXPECT_EQ(WholeKilobytesAbove(0xF000, 0xE000), 4);
    // Adding 1023 in 32 bits before dividing would overflow here and give 0.
    EXPECT_EQ(WholeKilobytesAbove(0xFFFFFFFF, 0), 4194304);
    // With the flag set, 0x1000 bytes are taken off the limit; a limit smaller than that ends at
    // 0.
    EXPECT_EQ(EffectiveLimit(0x10000, true), 0xF000u);
    EXPECT_EQ(EffectiveLimit(0x800, true), 0u); // no underflow with the LDROM on
    EXPECT_EQ(EffectiveLimit(0x800, false), 0x800u);
}
