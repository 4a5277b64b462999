// A table of memory pages (type 2).
#pragma once

#include "IceTable/C_IceTabBase.h"

class C_MemoryTab : public C_IceTabBase {
public:
    C_MemoryTab(const char* name, int baseId) : C_IceTabBase(kIceTableMemory, name, baseId, 1) {}
    // Entries are freed here because in the base destructor the call would no longer reach this
    // class's FreeEntry.
    ~C_MemoryTab() override { FreeEntries(); }

protected:
    void FreeEntry(C_TableEntryBase* entry) override;
};
