/*
 * Builds one shared description from the family items, the shared groups and an all-ones word, and
 * hands it with the record g_K243Config to the page template.
 */
#include "Dialogs/ChipPages/CDialogK243Property.h"

#include "Dialogs/ChipPages/K243FamilyPage.h"

#include <vector>

const CDialogK243Property::Description& CDialogK243Property::Table() {
    static const std::vector<sChipOptionItem<sK243Config>> items = chippages::K243FamilyItems<sK243Config>();
    static const Description description{
        sChipGridLayout{150, "Config Property", "Config Value", 5},
        chippages::kConfigGroups,
        items,
        {},
        sK243Config{1, 1, 1, 1, 1, 15, 1, 1, 0, 0.0, 0xFFFFFFFFu, 0},
        &sK243Config::CONFIG0,
        0xFFFFFFFFu,
        chippages::K243FamilyDataFlashItems(),
    };
    return description;
}

CDialogK243Property::CDialogK243Property() : CChipOptionPageT(Table(), g_K243Config) {
    // 0x10000 bytes is 64 KB and 0x200 is 512 bytes, half a kilobyte.
    SetDataFlashSizeRange(0x10000, 0x200);
}
