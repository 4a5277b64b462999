// How the value of one option item sits in a configuration word. Most items keep their option
// index unchanged in a bit field; a few chips encode theirs differently, and those codings are
// the only code here that is not a plain bit field.
#pragma once

#include <cstdint>

namespace chippages {

enum class EFieldCoding : uint8_t {
    // The value is the option index and sits unchanged in the field.
    Plain,
    // Q07333 watchdog: option 0 is the value 7 and sets bits 31, 4 and 3 together; option 1 is
    // the value 0 and clears them. The word shows 7 only when all three bits are set.
    Q07333Watchdog,
    // Clock source of the K248B392: the value is the option index; 1 writes 111 into the field,
    // anything else 001.
    ClockSource,
    // Protection page of the K210 family: option 1 is the value 3 (both bits of the field set),
    // option 0 the value 0; a word may also carry 1 or 2, which show as option 0.
    ProtectionPage,
};

struct sFieldBits {
    int Shift = 0;
    int Width = 1;
    EFieldCoding Coding = EFieldCoding::Plain;

    uint32_t Mask() const { return ((Width >= 32 ? 0u : 1u << Width) - 1u) << Shift; }
};

// The record value that the option at `option` stands for.
int ValueOfOption(const sFieldBits& bits, int option);

// The option that a record value shows; -1 when the value shows none of `optionCount` options.
int OptionOfValue(const sFieldBits& bits, int value, int optionCount);

// Whether a record value read from a file is one the item can hold (so it shows an option and
// stays inside its field).
bool IsValidValue(const sFieldBits& bits, int64_t value, int optionCount);

// The word with the item's bits replaced by what `value` stands for; no other bit changes.
uint32_t EncodeField(uint32_t word, const sFieldBits& bits, int value);

// The record value that the word holds for the item.
int DecodeField(uint32_t word, const sFieldBits& bits);

} // namespace chippages
