/*
 * Instantiates the family item list for sK247Config and joins it with the shared groups and
 * data-flash items into the description that the page template works from.
 */
#include "Dialogs/ChipPages/CDialogK247Property.h"

#include "Dialogs/ChipPages/K243FamilyPage.h"

#include <vector>

const CDialogK247Property::Description& CDialogK247Property::Table() {
    static const std::vector<sChipOptionItem<sK247Config>> items = chippages::K243FamilyItems<sK247Config>();
    // The defaults are positional, so they must follow the member order of sK247Config.
    static const Description description{
        sChipGridLayout{150, "Config Property", "Config Value", 5},
        chippages::kConfigGroups,
        items,
        {},
        sK247Config{1, 1, 1, 3, 1, 1, 15, 1, 1, 1, 0, 0.0, 0xFFFFFFFFu, 0},
        &sK247Config::CONFIG0,
        0xFFFFFFFFu,
        chippages::K243FamilyDataFlashItems(),
    };
    return description;
}

CDialogK247Property::CDialogK247Property() : CChipOptionPageT(Table(), g_K247Config) {
    SetDataFlashSizeRange(0x10000, 0x200);
}
