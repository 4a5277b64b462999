// A page of program or data memory, read from the box on first use.
#pragma once

#include "IceTable/C_TableEntryBase.h"

class C_MemBlk : public C_TableEntryBase {
public:
    C_MemBlk(const char* name, int id, int access, int unit, int count, int address);
    explicit C_MemBlk(int kind) : C_TableEntryBase(kind) {}
    C_MemBlk(const C_MemBlk& source) = default;

    // Reads the page through `access` unless it was read already: 1 when it is in the image.
    int Load(IIceAccess* access) override;
    using C_TableEntryBase::Load;

    int IsLoaded() const { return m_loaded; }
    void SetLoaded(int loaded) { m_loaded = loaded; }

private:
    int m_loaded = 0;
};
