/*
 * Describes a 32-bit configuration word as seven option items and passes that table, with the
 * record g_K248Config, to the page template. The items use the plain coding, so the index of an
 * option is the number stored in its bit field.
 */
#include "Dialogs/ChipPages/CDialogK248Property.h"

#include "Dialogs/ChipPages/ChipDescriptionTexts.h"
#include "Dialogs/ChipPages/ChipOptionLists.h"

#include <array>

using namespace chippages;

namespace {

// Reordering an option list changes what existing words mean, because the index itself is stored.
// The two SPI0 timing fields are two bits wide: CSPI0FT is bits 4 and 5, CSPI0CT bits 6 and 7.
// Choosing option 1 for CSPI0CT in the word 0xFFFFFFFF clears 0xC0 and sets 0x40, which gives
// 0xFFFFFF7F.
const sChipOptionItem<sK248Config> kItems[] = {
    {{"Security Lock", "No", kFlashLockText}, kYesNoOptions, "LOCK", &sK248Config::LOCK, {1, 1}},
    {{"Protection On 8K Bytes Flash", "No",
      "This bit is effective only for the part of 72KB flash.\nYes = ISP function only can operate on the "
      "64KB Flash (address: 0x0000~0xFFFF) and CONFIG, and cannot operate on the 8KB Flash (address: "
      "0x10000~0x11FFF).\nNo = ISP function can operate on the whole 72KB Flash (address: 0x00000~0x11FFF) "
      "and CONFIG."},
     kYesNoOptions,
     "PRTB",
     &sK248Config::PRTB,
     {2, 1}},
    {{"Fine Timing Control", "No extra Delay",
      "Fine Timing Control for SPI0 Data Receiving After Power On\nThe delay timing selected by CSPI0_CT can "
      "be further tuned finely by CSPI0_FT.\nNote: The extra delay is implemented by delay chains. The "
      "accuracy of delay time would base on process deviation."},
     kExtraDelayOptions,
     "CSPI0FT",
     &sK248Config::CSPI0FT,
     {4, 2}},
    {{"Coarse Timing Control", "Delayed 1 half SPI0_CLK clock cycle",
      "Coarse Timing Control for SPI0 Data Receiving After Power On\nThese bits are used to adjust receiving "
      "clock for latching serial-in data correctly in high speed transmission mode."},
     kSpiSamplingOptions,
     "CSPI0CT",
     &sK248Config::CSPI0CT,
     {6, 2}},
    {{"Voltage Detector Threshold", "3.0V", kVoltageThresholdText},
     kShortSupplyVoltages,
     "CVDTV",
     &sK248Config::CVDTV,
     {21, 1}},
    {{"Voltage Detector Enable", "Disable", kVoltageDetectorText},
     kEnableDisableOptions,
     "CVDEN",
     &sK248Config::CVDEN,
     {23, 1}},
    {{"Watchdog Enable", "Enable", kWatchdogEnableText},
     kSwitchOptions,
     "CWDTEN",
     &sK248Config::CWDTEN,
     {31, 1}},
};

constexpr std::array<std::string_view, 1> kGroups{"Config Setting"};

} // namespace

const CDialogK248Property::Description& CDialogK248Property::Table() {
    // The option defaults must stay equal to what the default word decodes to: all ones gives 3 in
    // each two-bit timing field and 1 in each single-bit field.
    static const Description description{
        sChipGridLayout{150, "Config Property", "Config Value", 7},
        kGroups,
        kItems,
        {},
        sK248Config{1, 1, 3, 3, 1, 1, 1, 0xFFFFFFFFu},
        &sK248Config::CONFIG,
        0xFFFFFFFFu,
        {},
    };
    return description;
}

CDialogK248Property::CDialogK248Property() : CChipOptionPageT(Table(), g_K248Config) {}
