// Chip property page of chip 0x600001 (K242). The data-flash size is a whole number of kilobytes,
// and while the LDROM is enabled the top 4 KB of the APROM are kept for it: every limit of the
// page is then 0x1000 lower, and turning the LDROM on or off rebuilds the size list and moves the
// base address.
#pragma once

#include "Dialogs/ChipPages/CChipOptionPageT.h"
#include "Dialogs/ChipPages/sK242Config.h"

class CDialogK242Property : public CChipOptionPageT<sK242Config> {
public:
    CDialogK242Property();

    static const Description& Table();
};
