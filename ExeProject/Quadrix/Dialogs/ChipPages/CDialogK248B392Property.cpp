/*
 * Describes a 32-bit configuration word as six option items and passes that table, with the record
 * g_K248B392Config, to the page template. Each item ties its texts and option list to a record
 * member and a bit field.
 */
#include "Dialogs/ChipPages/CDialogK248B392Property.h"

#include "Dialogs/ChipPages/ChipDescriptionTexts.h"
#include "Dialogs/ChipPages/ChipOptionLists.h"

#include <array>

using namespace chippages;

namespace {

// The numbers at the end of an item are shift and width: {21, 1} is bit 21 alone. The clock source
// covers bits 24 to 26; 111 reads as option 1 and any other pattern as option 0, which is written
// back as 001.
const sChipOptionItem<sK248B392Config> kItems[] = {
    {{"Security Lock", "No", kFlashLockText}, kYesNoOptions, "LOCK", &sK248B392Config::LOCK, {1, 1}},
    {{"Voltage Detector Threshold", "3.0V", kVoltageThresholdText},
     kShortSupplyVoltages,
     "CVDTV",
     &sK248B392Config::CVDTV,
     {21, 1}},
    {{"Voltage Detector Enable", "Disable", kVoltageDetectorText},
     kEnableDisableOptions,
     "CVDEN",
     &sK248B392Config::CVDEN,
     {23, 1}},
    {{"Power-on Clock Source", "Internal RC 24MHz oscillator clock",
      "External 12MHz/6MHz crystal clock\nInternal RC 24MHz oscillator clock"},
     kClockSourceOptions,
     "CFOSC",
     &sK248B392Config::CFOSC,
     {24, 3, EFieldCoding::ClockSource}},
    {{"Clock Filter", "Enable", "Disable = Disable clock filter\nEnable = Enable clock filter"},
     kSwitchOptions,
     "CKF",
     &sK248B392Config::CKF,
     {28, 1}},
    {{"Watchdog Enable", "Enable", kWatchdogEnableText},
     kSwitchOptions,
     "CWDTEN",
     &sK248B392Config::CWDTEN,
     {31, 1}},
};

constexpr std::array<std::string_view, 1> kGroups{"Config Setting"};

} // namespace

const CDialogK248B392Property::Description& CDialogK248B392Property::Table() {
    // The default options agree with the default word: 0xFFFFFFFF decodes to 1 for each of the six
    // items.
    static const Description description{
        sChipGridLayout{150, "Config Property", "Config Value", 7},
        kGroups,
        kItems,
        {},
        sK248B392Config{1, 1, 1, 1, 1, 1, 0xFFFFFFFFu},
        &sK248B392Config::CONFIG,
        0xFFFFFFFFu,
        {},
    };
    return description;
}

CDialogK248B392Property::CDialogK248B392Property() : CChipOptionPageT(Table(), g_K248B392Config) {}
