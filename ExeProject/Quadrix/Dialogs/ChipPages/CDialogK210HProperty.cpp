/*
 * Describes the page as a static table that ties each row's texts and option list to a record
 * member and a place in the 16-bit word. Table() builds it on the first call, and the constructor
 * hands it to the shared page base with the global record g_K210HConfig.
 */
#include "Dialogs/ChipPages/CDialogK210HProperty.h"

#include "Dialogs/ChipPages/ChipOptionLists.h"
#include "Dialogs/ChipPages/K210FamilyTexts.h"

#include <array>

using namespace chippages;

namespace {

// The grid finds the current option by exact, case-sensitive text, so a default such as "20.48Mhz"
// has to match its list entry to the letter.
constexpr std::array<std::string_view, 4> kClockOptions{"20.48Mhz", "10.24Mhz", "6.83Mhz", "5.12Mhz"};
constexpr std::array<std::string_view, 2> kBatteryOptions{"2 batteries (LVD 2.0V/2.2V)",
                                                          "1 battery (LVD 1.0V/1.1V)"};
constexpr std::array<std::string_view, 4> kBoosterOptions{"3.0V", "3.3V", "3.6V", "4.2V"};

// The closing braces give a field's lowest bit and its width. {8, 2} is bits 9:8, so the third
// Fcpu option, at position 2, contributes 2 << 8 = 0x0200. The rows cover bit 0 and bits 5 to 15
// without overlap.
const sChipOptionItem<sK210HConfig> kItems[] = {
    {{"WDT Enable", "Enable", "Setting of WDT Enable"}, kSwitchOptions, "WDT", &sK210HConfig::WDT, {7, 1}},
    {{"LVR Enable", "Enable", "Setting of LVR Enable"}, kSwitchOptions, "LVR", &sK210HConfig::LVR, {6, 1}},
    {{"Security Lock (LOCK Bit)", "Lock", kK210LockText},
     kK210LockOptions,
     "LOCK",
     &sK210HConfig::LOCK,
     {0, 1}},
    {{"Fcpu", "20.48Mhz", "Settings of Fcpu."}, kClockOptions, "FCPU", &sK210HConfig::FCPU, {8, 2}},
    {{"Fsys", "20.48Mhz", "Setting of Fsys."}, kClockOptions, "FSYS", &sK210HConfig::FSYS, {10, 2}},
    {{"Protection Page", "Disable", kK210ProtectionText},
     kK210ProtectionOptions,
     "ProtectionPage",
     &sK210HConfig::ProtectionPage,
     {12, 2, EFieldCoding::ProtectionPage}},
    {{"Battery Number", "2 batteries (LVD 2.0V/2.2V)", "Settings of Battery Number"},
     kBatteryOptions,
     "BatteryNumber",
     &sK210HConfig::BatteryNumber,
     {5, 1}},
    {{"Booster voltage at operation mode", "3.0V", "Settings of Booster voltage at operation mode"},
     kBoosterOptions,
     "BoosterVoltage",
     &sK210HConfig::BoosterVoltage,
     {14, 2}},
};

} // namespace

const CDialogK210HProperty::Description& CDialogK210HProperty::Table() {
    static const Description description{
        sChipGridLayout{120, "K210H Property", "Value", 6},
        {},
        kItems,
        {},
        sK210HConfig{1, 1, 0, 1, 1, 0, 1, 0, 0x05F0},
        &sK210HConfig::Word,
        0x0010, // bits 3:1 clear and bit 4 set when the word is composed from stored options
        {},
    };
    return description;
}

CDialogK210HProperty::CDialogK210HProperty() : CChipOptionPageT(Table(), g_K210HConfig) {}
