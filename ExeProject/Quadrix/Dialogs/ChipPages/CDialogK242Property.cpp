/*
 * Supplies the shared page base with a table of five one-bit options, two group rows and a pair of
 * data-flash items, bound to the global record g_K242Config. The constructor then sets the
 * data-flash size range, which is not part of the table.
 */
#include "Dialogs/ChipPages/CDialogK242Property.h"

#include "Dialogs/ChipPages/ChipDescriptionTexts.h"
#include "Dialogs/ChipPages/ChipOptionLists.h"

#include <array>

using namespace chippages;

namespace {

// Position of the "LDROM Control Bit" row in kItems, passed on with the data-flash items; it has
// to follow that row if the list is reordered.
constexpr int kLdromItem = 2;

const sChipOptionItem<sK242Config> kItems[] = {
    {{"Data Flash Enable", "No", kDataFlashEnableText}, kYesNoOptions, "DFEN", &sK242Config::DFEN, {0, 1}},
    {{"Security Lock", "No", kSecurityLockText}, kYesNoOptions, "LOCK", &sK242Config::LOCK, {1, 1}},
    {{"LDROM Control Bit", "Enable", "Disable = Disable LDROM\nEnable = Enable LDROM"},
     kSwitchOptions,
     "LDROMEN",
     &sK242Config::LDROMEN,
     {2, 1}},
    {{"Configuration Boot Selection", "APROM", kBootSelectionText},
     kBootOptions,
     "CBS",
     &sK242Config::CBS,
     {7, 1}},
    {{"Brown Out Detector Enable", "Enable", kBrownOutEnableText},
     kSwitchOptions,
     "CBODEN",
     &sK242Config::CBODEN,
     {23, 1}},
};

constexpr std::array<std::string_view, 2> kGroups{"Config 0 Setting", "Config 1 Setting"};

} // namespace

const CDialogK242Property::Description& CDialogK242Property::Table() {
    // The composed word starts from all ones, so bits without a field stay 1: clearing only bit 23
    // gives 0xFF7FFFFF.
    static const Description description{
        sChipGridLayout{150, "Config Property", "Config Value", 6},
        kGroups,
        kItems,
        {},
        sK242Config{1, 1, 1, 1, 1, 0, 0, 0xFFFFFFFFu, 0},
        &sK242Config::CONFIG0,
        0xFFFFFFFFu,
        sDataFlashItems{{"Data Flash Base Address (Hex)", "0x00000",
                         "This pointer sets the address for the start of data flash memory."},
                        {"Data Flash Size", "0 KByte",
                         "This value sets the evaluation about data flash size. (1KB per step)"},
                        true,
                        0,
                        0,
                        kLdromItem},
    };
    return description;
}

CDialogK242Property::CDialogK242Property() : CChipOptionPageT(Table(), g_K242Config) {
    // 0x10000 bytes are 64 KB and 0x400 bytes are the 1 KB step named in the size item's
    // description.
    SetDataFlashSizeRange(0x10000, 0x400);
}
