// Chip property page of the K210H and K210HV (series ids 0x90000D and 0x900011): eight options of
// the 16-bit configuration word; the project file keeps the options, not the word.
#pragma once

#include "Dialogs/ChipPages/CChipOptionPageT.h"
#include "Dialogs/ChipPages/sK210HConfig.h"

class CDialogK210HProperty : public CChipOptionPageT<sK210HConfig> {
public:
    CDialogK210HProperty();

    static const Description& Table();
};
