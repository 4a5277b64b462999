/*
 * Translates in two stages between what a page shows and what the chip stores: an option index
 * becomes a record value, and the value becomes bits of a word, with a matching function for each
 * way back. The coding in sFieldBits selects the rule, so both directions of a coding must be
 * changed together.
 */
#include "Dialogs/ChipPages/ChipFieldCoding.h"

namespace chippages {

namespace {

// Bits 31, 4 and 3.
constexpr uint32_t kWatchdogBits = 0x80000018u;
constexpr int kWatchdogActive = 7;
constexpr int kProtectionOn = 3;

} // namespace

int ValueOfOption(const sFieldBits& bits, int option) {
    switch (bits.Coding) {
    case EFieldCoding::Q07333Watchdog:
        return option == 0 ? kWatchdogActive : 0;
    case EFieldCoding::ProtectionPage:
        return option == 1 ? kProtectionOn : 0;
    case EFieldCoding::Plain:
    case EFieldCoding::ClockSource:
        break;
    }
    return option;
}

int OptionOfValue(const sFieldBits& bits, int value, int optionCount) {
    int option = value;
    switch (bits.Coding) {
    case EFieldCoding::Q07333Watchdog:
        option = value == kWatchdogActive ? 0 : 1;
        break;
    case EFieldCoding::ProtectionPage:
        option = value == kProtectionOn ? 1 : 0;
        break;
    case EFieldCoding::Plain:
    case EFieldCoding::ClockSource:
        break;
    }
    // Keeps an out-of-range value from being used as a list index.
    return option >= 0 && option < optionCount ? option : -1;
}

bool IsValidValue(const sFieldBits& bits, int64_t value, int optionCount) {
    switch (bits.Coding) {
    case EFieldCoding::Q07333Watchdog:
        return value == 0 || value == kWatchdogActive;
    case EFieldCoding::ProtectionPage:
        // 1 and 2 are accepted although no option produces them.
        return value >= 0 && value <= kProtectionOn;
    case EFieldCoding::ClockSource:
        return value >= 0 && value < optionCount;
    case EFieldCoding::Plain:
        break;
    }
    // Both limits count: a list may be shorter than its field can hold, or longer. The 64-bit type
    // lets oversized numbers be rejected before narrowing.
    return value >= 0 && value < optionCount && value < (int64_t{1} << bits.Width);
}

uint32_t EncodeField(uint32_t word, const sFieldBits& bits, int value) {
    switch (bits.Coding) {
    case EFieldCoding::Q07333Watchdog:
        return value == kWatchdogActive ? word | kWatchdogBits : word & ~kWatchdogBits;
    case EFieldCoding::ClockSource:
        // The shift binds tighter than the mask.
        return (word & ~bits.Mask()) | ((value == 1 ? 7u : 1u) << bits.Shift & bits.Mask());
    case EFieldCoding::Plain:
    case EFieldCoding::ProtectionPage:
        break;
    }
    // Value 5 at shift 21, width 3 replaces the bits under 0xE00000 with 0xA00000.
    return (word & ~bits.Mask()) | (static_cast<uint32_t>(value) << bits.Shift & bits.Mask());
}

int DecodeField(uint32_t word, const sFieldBits& bits) {
    switch (bits.Coding) {
    case EFieldCoding::Q07333Watchdog:
        // Bits 4 and 3 without bit 31 give 0.
        return (word & kWatchdogBits) == kWatchdogBits ? kWatchdogActive : 0;
    case EFieldCoding::ClockSource:
        return (word & bits.Mask()) == bits.Mask() ? 1 : 0;
    case EFieldCoding::Plain:
    case EFieldCoding::ProtectionPage:
        break;
    }
    return static_cast<int>((word & bits.Mask()) >> bits.Shift);
}

} // namespace chippages
