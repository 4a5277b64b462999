// Chip property page of chip 0x200001 (K248B397): one configuration word in a single group, no
// data flash.
#pragma once

#include "Dialogs/ChipPages/CChipOptionPageT.h"
#include "Dialogs/ChipPages/sK248B392Config.h"

class CDialogK248B392Property : public CChipOptionPageT<sK248B392Config> {
public:
    CDialogK248B392Property();

    static const Description& Table();
};
