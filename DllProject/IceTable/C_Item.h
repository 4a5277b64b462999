// A register, bit field, composed item (its value made of its children's) or linked item (its
// value a bit range of a source item).
#pragma once

#include "Common/Lists/C_CUItem.h"
#include "Common/Lists/C_CUList.h"
#include "IceTable/C_TableEntryBase.h"
#include "IceTable/I_IceInfoItem.h"

class C_Item;
using C_ItemChildren = C_CUList<C_Item, ITableEntryBase>;

class C_Item : public C_TableEntryBase, public I_IceInfoItem, public C_CUItem {
public:
    // Children and links nest at most this deep.
    static constexpr int kMaxDepth = 8;

    C_Item(const char* name, int id, int access, int unit, int count, int address);
    explicit C_Item(int kind);
    // A child being read: empty, with its parent as source until a link replaces it.
    explicit C_Item(C_Item* parent);
    // Shares the source's map, children and source item, owning none of them.
    C_Item(const C_Item& source);
    ~C_Item() override;

    uint32_t GetValue() override;
    uint32_t GetPreviousValue() override;
    int QueryPart(int what, void** out) override;
    void SetValue(uint32_t value) override;
    void CreateMemMap(int page, int address, int size, C_PhyMemBlk* block, int offset, int shift) override;
    void Load(C_IceTableList& list, CIceByteReader& in) override;
    void Save(IIceTableList& list, CIceByteWriter& out) override;
    void SetContext(IIceTableList* list, IIceAccess* access) override;
    using C_TableEntryBase::Load;

    virtual void AddChild(C_Item* child);
    virtual int GetChildCount() { return m_childCount; }

    // Makes this item take its value from bits `shift` on of `source`.
    void LinkTo(C_Item* source, int shift);
    int AddReference() { return ++m_refCount; }
    int DropReference() { return --m_refCount; }
    C_ItemChildren* Children() const { return m_children; }
    int IsLinked() const { return m_linked; }
    C_Item* Source() const { return m_source; }
    int Depth() const { return m_depth; }

private:
    uint32_t ValueOf(bool previous);

    int m_refCount = 1;
    int m_childCount = 0;
    C_ItemChildren* m_children = nullptr;
    int m_ownsChildren = 0;
    int m_linked = 0;
    C_Item* m_source = nullptr;
    int16_t m_shift = 0;
    // How deep children and links reach below this item (0 for a plain one).
    int m_depth = 0;
};
