// Chip property page of chip 0x200002 (K248B348): one configuration word in a single group, no
// data flash.
#pragma once

#include "Dialogs/ChipPages/CChipOptionPageT.h"
#include "Dialogs/ChipPages/sK248Config.h"

class CDialogK248Property : public CChipOptionPageT<sK248Config> {
public:
    CDialogK248Property();

    static const Description& Table();
};
