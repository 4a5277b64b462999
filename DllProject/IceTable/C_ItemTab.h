// A table of items (type 3) or a watch table (type 6), whose items may also sit in other tables:
// an item ends with the last table that holds it.
#pragma once

#include "IceTable/C_IceTabBase.h"

class C_ItemTab : public C_IceTabBase {
public:
    C_ItemTab(int type, const char* name, int baseId) : C_IceTabBase(type, name, baseId, 1) {}
    ~C_ItemTab() override { FreeEntries(); }

protected:
    void FreeEntry(C_TableEntryBase* entry) override;
};
