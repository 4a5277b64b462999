// Chip property page of the Q07333 family (chips 0x100001 and 0x100006). It keeps the whole
// CONFIG0 word in the project file, so bits that no item shows survive a save and a load.
#pragma once

#include "Dialogs/ChipPages/CChipOptionPageT.h"
#include "Dialogs/ChipPages/sQ07333Config.h"

class CDialogQ07333Property : public CChipOptionPageT<sQ07333Config> {
public:
    CDialogQ07333Property();

    void SaveConfig(CZoIniFile& ini) override;
    void LoadConfig(CZoIniFile& ini) override;

    static const Description& Table();
};
