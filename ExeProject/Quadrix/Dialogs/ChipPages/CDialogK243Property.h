// Chip property page of the K243 family (chips 0x400001, 0x400002, 0x500001 to 0x500003, 0x800001
// and 0x800002): one key per field in the project file, CONFIG0 rebuilt from them, and the
// data-flash base address and size.
#pragma once

#include "Dialogs/ChipPages/CChipOptionPageT.h"
#include "Dialogs/ChipPages/sK243Config.h"

class CDialogK243Property : public CChipOptionPageT<sK243Config> {
public:
    CDialogK243Property();

    static const Description& Table();
};
