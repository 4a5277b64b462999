// The page description the K243 and K247 pages share: the K247 page is the K243 page with the
// reset debounce time and the watchdog enable.
#pragma once

#include "Dialogs/ChipPages/ChipDescriptionTexts.h"
#include "Dialogs/ChipPages/ChipOptionLists.h"
#include "Dialogs/ChipPages/sChipPageDescription.h"

#include <array>
#include <string_view>
#include <vector>

namespace chippages {

inline constexpr std::array<std::string_view, 2> kHysteresisOptions{"OFF", "ON"};
// Listed in the order of the RST_DEB codes, 00 to 11, so an option's index is its code: "140us" is
// index 3, binary 11.
inline constexpr std::array<std::string_view, 4> kResetDebounceOptions{"17.5us", "35us", "70us", "140us"};
// The first row holds the items of K243FamilyItems, the second those of K243FamilyDataFlashItems.
inline constexpr std::array<std::string_view, 2> kConfigGroups{"Config 0 Setting", "Config 1 Setting"};

// Builds the option items for either record type; a record without the K247 fields gets eight
// items, one with them ten. Positions matter: the data-flash enable must stay at 0, where
// EnableItem points, and from position 3 on the two lists differ. sChipPageDescription keeps only
// a span of the items, so the returned vector must outlive the description.
template <class Record> std::vector<sChipOptionItem<Record>> K243FamilyItems() {
    // True when the record has an RST_DEB member. The same flag admits the WDTCK item below, so a
    // record with RST_DEB must have WDTCK too.
    constexpr bool kK247 = requires {
        &Record::RST_DEB;
    };
    // The last pair of each item is the lowest bit and the width: {7, 1} is bit 7 alone, {22, 4}
    // further down is bits 25:22.
    std::vector<sChipOptionItem<Record>> items{
        {{"Data Flash Enable", "No", kDataFlashEnableText}, kYesNoOptions, "DFEN", &Record::DFEN, {0, 1}},
        {{"Security Lock", "No", kSecurityLockText}, kYesNoOptions, "LOCK", &Record::LOCK, {1, 1}},
        {{"Chip Boot Selection", "APROM", kBootSelectionText}, kBootOptions, "CBS", &Record::CBS, {7, 1}},
    };
    // if constexpr drops this block for a record without RST_DEB, where naming the member would
    // not compile. Inserting it here keeps the items in ascending bit order.
    if constexpr (kK247) {
        items.push_back({{"Reset debounce time select", "140us",
                          "RST_DEB [1:0]=00: 17.5us\nRST_DEB [1:0]=01: 35us\nRST_DEB [1:0]=10: 70us\nRST_DEB "
                          "[1:0]=11: 140us"},
                         kResetDebounceOptions,
                         "RST_DEB",
                         &Record::RST_DEB,
                         {8, 2}});
    }
    // Appended after the optional debounce item, so these five start at position 3 or 4 depending
    // on the record.
    items.insert(
        items.end(),
        {
            {{"Brown Out Detection Enable", "No", kBrownOutEnableText},
             kYesNoOptions,
             "CBODEN",
             &Record::CBODEN,
             {20, 1}},
            {{"Brown Out Detection Reset", "No",
              "Yes = Brown-out Detection reset enabled after configuration.\nNo = Brown-out Detection Reset "
              "disabled after configuration."},
             kYesNoOptions,
             "CBORST",
             &Record::CBORST,
             {21, 1}},
            {{"Brown Out Detection Voltage", "4.6V",
              "Sets the Brown-out Detection voltage after configuration.(1.8V~4.6V)"},
             kSupplyVoltages,
             "CBOV",
             &Record::CBOV,
             {22, 4}},
            {{"Brown Out Detection Hysteresis", "ON",
              "Sets the Brown-out Detection hysteresis after configuration.\nOff = 0mV\nOn = 60mV"},
             kHysteresisOptions,
             "CBHYS",
             &Record::CBHYS,
             {26, 1}},
            {{"Low Voltage Reset Enable", "No",
              "Yes = LVR reset enabled after configuration.\nNo = LVR Reset disabled after configuration."},
             kYesNoOptions,
             "CLVR",
             &Record::CLVR,
             {27, 1}},
        });
    if constexpr (kK247) {
        items.push_back({{"WDT Enable", "Enable",
                          "0: WDT_EN disabled after configuration\n1: WDT_EN enabled afer configuration"},
                         kSwitchOptions,
                         "WDTCK",
                         &Record::WDTCK,
                         {31, 1}});
    }
    return items;
}

// The closing values follow the member order of sDataFlashItems: the address row comes before the
// size, 0 is shown while data flash is off, item 0 of K243FamilyItems is the enable, and -1 means
// no item reserves LDROM space.
inline sDataFlashItems K243FamilyDataFlashItems() {
    return sDataFlashItems{
        {"Data Flash Base Address (Hex)", "0x10000",
         "This pointer sets the address for the start of data flash memory. (0x00000~0x10000)"},
        {"Data Flash Size", "0.0 KByte", kDataFlashSizeText},
        false,
        0,
        0,
        -1};
}

} // namespace chippages
