// Chip property page of the K247 family (chips 0x600002 to 0x600006): the K243 page with the
// reset debounce time and the watchdog enable.
#pragma once

#include "Dialogs/ChipPages/CChipOptionPageT.h"
#include "Dialogs/ChipPages/sK247Config.h"

class CDialogK247Property : public CChipOptionPageT<sK247Config> {
public:
    CDialogK247Property();

    static const Description& Table();
};
