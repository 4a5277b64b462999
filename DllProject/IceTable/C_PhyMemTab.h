// The table of the physical blocks (type 1, base id 0).
#pragma once

#include "IceTable/C_IceTabBase.h"

class C_PhyMemTab : public C_IceTabBase {
public:
    C_PhyMemTab(const char* name, int baseId) : C_IceTabBase(kIceTablePhysical, name, baseId, 0) {}
    ~C_PhyMemTab() override { FreeEntries(); }

protected:
    void FreeEntry(C_TableEntryBase* entry) override;
};
