/*
 * Gives an item its value from the first of three places that applies: its own memory map, a bit
 * field of a linked source item, or its children put together. SetValue takes the same route back:
 * it checks the range, then sends a request through the access object, merges into the source or
 * splits among the children. Load and Save carry the link and the child tree, and Load limits how
 * deep they nest. Copies of an item share one counted child list, which only its owner empties.
 */
#include "IceTable/C_Item.h"

#include "Common/Msg/MsgOutput.h"
#include "IceTable/CIceByteReader.h"
#include "IceTable/CIceByteWriter.h"
#include "IceTable/C_IceTableList.h"
#include "IceTable/C_MemMap.h"
#include "IceTable/IIceAccess.h"
#include "IceTable/IceBits.h"
#include "Platform/StringTable.h"

#include <algorithm>

namespace {

constexpr UINT kRangeCaption = 2048;
constexpr UINT kRangeText = 4096;
const platform::StringResource kRangeCaptionText(kRangeCaption, "Value out of range");
const platform::StringResource kRangeTextText(kRangeText, "Enter a value from %d (0x%X) to %u (0x%X).");

// Bits of a child when composing its parent's value, modulo 32 as the composition shifts.
uint32_t ChildShift(C_Item* child) {
    // The whole product is masked: a count of 2 in 8-bit units shifts by 16, while a full 32 bits
    // becomes 0, as a 32-bit shift is undefined.
    return static_cast<uint32_t>(child->GetCount()) *
               static_cast<uint32_t>(icebits::ChildUnitBits(child->GetUnit())) &
           31u;
}

// Kept unmasked, unlike ChildShift, because SetValue has to tell a width of 32 from 0.
int64_t ChildWidth(C_Item* child) {
    return int64_t{child->GetCount()} * icebits::ChildUnitBits(child->GetUnit());
}

} // namespace

C_Item::C_Item(const char* name, int id, int access, int unit, int count, int address)
    : C_TableEntryBase(kIceKindItem, name, id, access, unit, count, 1, address), m_ownsChildren(1) {}

C_Item::C_Item(int kind) : C_TableEntryBase(kind) {}

// Notes the parent in the field that links use too; without m_linked the item does not read
// through it.
C_Item::C_Item(C_Item* parent) : C_TableEntryBase(kIceKindItem), m_source(parent) {}

// The child list is shared and counted, not copied. m_ownsChildren is not taken over, since two
// owners would each delete the same children.
C_Item::C_Item(const C_Item& source)
    : C_TableEntryBase(source), I_IceInfoItem(), C_CUItem(), m_childCount(source.m_childCount),
      m_children(source.m_children), m_linked(source.m_linked), m_source(source.m_source),
      m_shift(source.m_shift), m_depth(source.m_depth) {
    if (m_children != nullptr) {
        m_children->AddRef();
    }
}

C_Item::~C_Item() {
    if (m_children == nullptr) {
        return;
    }
    // The owner also empties the list, so that copies still holding it find no items instead of
    // deleted ones.
    if (m_ownsChildren != 0) {
        for (int i = 0; i < m_children->GetCount(); ++i) {
            delete m_children->ItemAt(i);
        }
        m_children->RemoveAll();
    }
    m_children->Release();
}

void C_Item::AddChild(C_Item* child) {
    if (child == nullptr) {
        return;
    }
    if (m_children == nullptr) {
        m_children = new C_ItemChildren();
    }
    m_children->Add(child);
    ++m_childCount;
    // One above the deepest child: children of depth 2 and 0 make this 3. A child has to be
    // complete when added, because its later growth is not passed up.
    m_depth = std::max(m_depth, child->m_depth + 1);
}

void C_Item::LinkTo(C_Item* source, int shift) {
    // Set even for a null source: without a map the item then reads as 0 and ignores writes.
    m_linked = 1;
    m_source = source;
    m_shift = static_cast<int16_t>(shift);
    if (source != nullptr) {
        m_depth = std::max(m_depth, source->m_depth + 1);
    }
}

// Asking for the children answers 1 even when there are none, with a null pointer. Each pointer is
// cast to its interface before it becomes void*, as a base's address can differ from the object's;
// the caller must cast back to that same type.
int C_Item::QueryPart(int what, void** out) {
    if (out == nullptr) {
        return 0;
    }
    if (what == kPartChildren) {
        *out = m_children != nullptr ? static_cast<I_CUList<ITableEntryBase>*>(m_children) : nullptr;
        return 1;
    }
    if (what == kPartInfoItem) {
        *out = static_cast<I_IceInfoItem*>(this);
        return 1;
    }
    *out = nullptr;
    return 0;
}

uint32_t C_Item::ValueOf(bool previous) {
    if (m_id == -1) {
        return 0;
    }
    if (m_map != nullptr) {
        return (previous ? m_map->ReadPrevious() : m_map->Read()) & icebits::ValueMask(m_unit, m_count);
    }
    if (m_linked != 0) {
        if (m_source == nullptr || m_shift < 0 || m_shift > 31) {
            return 0;
        }
        const uint32_t whole = previous ? m_source->GetPreviousValue() : m_source->GetValue();
        // With a shift of 8 and a mask of 0xFF, a source value of 0xABCD gives 0xAB.
        return (whole >> m_shift) & icebits::ValueMask(m_unit, m_count);
    }
    if (m_children != nullptr) {
        uint32_t value = 0;
        // Runs from the last child down, so that the first ends in the lowest bits: 8-bit children
        // holding 0x34 and 0x12 give 0x1234.
        for (int i = m_children->GetCount() - 1; i >= 0; --i) {
            C_Item* child = m_children->ItemAt(i);
            value = (value << ChildShift(child)) + (previous ? child->GetPreviousValue() : child->GetValue());
        }
        return value;
    }
    return 0;
}

uint32_t C_Item::GetValue() {
    return ValueOf(false);
}

uint32_t C_Item::GetPreviousValue() {
    return ValueOf(true);
}

void C_Item::SetValue(uint32_t value) {
    if (m_id == -1) {
        return;
    }
    // Both bounds are compared as unsigned, so a stored maximum of -1 stands for 0xFFFFFFFF.
    if (value > static_cast<uint32_t>(m_maxValue) || value < static_cast<uint32_t>(m_minValue)) {
        ResMessageBoxEx(nullptr, kRangeCaption, kRangeText, MB_OK | MB_ICONERROR, m_minValue, m_minValue,
                        m_maxValue, m_maxValue);
        return;
    }
    if (m_map != nullptr) {
        sIceWriteRequest request{};
        const int shift = m_map->GetShift();
        request.value = static_cast<int32_t>(value);
        switch (m_unit) {
        case 0: {
            const uint32_t mask = icebits::LowMask(m_count) << shift;
            uint32_t current = 0;
            for (int i = 0; i < 4; ++i) {
                const uint8_t* at = m_map->ByteAt(i);
                current |= uint32_t{at != nullptr ? *at : uint8_t{0}} << (8 * i);
            }
            // Puts the field among its neighbours' present bits. With shift 2 and count 3 the mask
            // is 0x1C, and writing 5 over 0xFF gives 0xF7.
            request.value = static_cast<int32_t>((mask & (value << shift)) | (current & ~mask));
            // Counts the 4-bit groups from bit 0 up to the field's last bit: shift 2 and count 3
            // give (4 >> 2) + 1 = 2.
            request.width = static_cast<uint8_t>(((shift + int64_t{m_count} - 1) >> 2) + 1);
            break;
        }
        case 1:
            request.width = static_cast<uint8_t>(m_count);
            break;
        case 2:
            request.width = static_cast<uint8_t>(2 * int64_t{m_count});
            break;
        case 3:
            request.width = static_cast<uint8_t>(4 * int64_t{m_count});
            break;
        case 4:
            request.width = static_cast<uint8_t>(8 * int64_t{m_count});
            break;
        default:
            return;
        }
        request.id = m_id;
        request.address = m_address;
        // Without an address of its own, the item is placed by its distance into the image in
        // 4-bit steps: 16 bytes in with a shift of 4 gives 33.
        if (m_address == -1) {
            const uint8_t* image = m_list != nullptr ? m_list->GetImage() : nullptr;
            const uint8_t* data = m_map->GetDataPointer();
            const int64_t distance = image != nullptr && data != nullptr ? data - image : 0;
            request.address = static_cast<int32_t>(2 * distance + (shift == 4 ? 1 : 0));
        }
        if (m_iceAccess == nullptr) {
            return;
        }
        const int result = m_iceAccess->WriteItem(&request);
        // The map is written only after the access object has answered; a negative result or 1
        // leaves it as it was. It takes the plain value, not the merged one.
        if (result >= 0 && result != 1) {
            m_map->Write(value, m_unit);
        }
        return;
    }
    if (m_linked != 0) {
        if (m_source == nullptr || m_shift < 0 || m_shift > 31) {
            return;
        }
        // Replaces only this item's bits and hands the whole to the source, which applies its own
        // range check. With shift 8 and an 8-bit field, 0x12 into 0xABCD gives 0x12CD.
        const uint32_t mask = icebits::ValueMask(m_unit, m_count) << m_shift;
        m_source->SetValue(((value << m_shift) & mask) | (m_source->GetValue() & ~mask));
        return;
    }
    if (m_children != nullptr) {
        // Hands out the lowest bits first, mirroring ValueOf. Each child checks its own range, so
        // one that refuses does not stop the rest.
        for (int i = 0; i < m_children->GetCount(); ++i) {
            C_Item* child = m_children->ItemAt(i);
            const int64_t width = ChildWidth(child);
            child->SetValue(value & icebits::LowMask(width));
            // Shifting by 32 or more is undefined, so a child that wide leaves nothing for those
            // after it.
            value = width >= 32 ? 0 : value >> std::max<int64_t>(width, 0);
        }
    }
}

void C_Item::CreateMemMap(int page, int address, int size, C_PhyMemBlk* block, int offset, int shift) {
    C_TableEntryBase::CreateMemMap(page, address, size, block, offset, shift);
    // With a map of its own the item no longer counts as linked, and Save writes no shift for it.
    m_linked = 0;
}

void C_Item::SetContext(IIceTableList* list, IIceAccess* access) {
    C_TableEntryBase::SetContext(list, access);
    // A copy leaves shared children alone; their owner passes the context on.
    if (m_children != nullptr && m_ownsChildren != 0) {
        for (int i = 0; i < m_children->GetCount(); ++i) {
            m_children->ItemAt(i)->SetContext(list, access);
        }
    }
}

void C_Item::Load(C_IceTableList& list, CIceByteReader& in) {
    const size_t start = in.Offset();
    C_TableEntryBase::Load(list, in);
    const size_t linkAt = in.Offset();
    const uint8_t linked = in.ReadU8();
    if (linked > 1) {
        in.FailAt(linkAt, "a link flag is neither 0 nor 1");
    }
    if (linked != 0) {
        const int16_t shift = in.ReadI16();
        if (shift < 0 || shift > 31) {
            in.FailAt(linkAt, "a link shift lies outside 0-31");
        }
        // In a linked item, m_address serves as the id of the source. This item joins its table
        // only after loading, so it cannot find itself here.
        ITableEntryBase* found = list.FindEntryByAddress(static_cast<uint32_t>(m_address));
        C_Item* source = found != nullptr && found->GetKind() == kIceKindItem
                             ? static_cast<C_Item*>(static_cast<C_TableEntryBase*>(found))
                             : nullptr;
        m_source = nullptr;
        LinkTo(source, shift);
    }
    const size_t countAt = in.Offset();
    const int children = in.ReadI32();
    if (children < 0 || static_cast<uint64_t>(children) * C_IceTableList::kMinEntryRecord > in.Remaining()) {
        in.FailAt(countAt, "a child count the list cannot hold");
    }
    // Set before the loop, so that the destructor frees the children already added if a later one
    // fails.
    m_ownsChildren = 1;
    for (int i = 0; i < children; ++i) {
        const size_t childAt = in.Offset();
        if (in.ReadI32() != kIceKindItem) {
            in.FailAt(childAt, "a child is not an item");
        }
        auto* child = new C_Item(this);
        // Until AddChild takes it, nothing else owns the child, so a failed load has to free it
        // here.
        try {
            child->Load(list, in);
        } catch (...) {
            delete child;
            throw;
        }
        AddChild(child);
        if (m_depth > kMaxDepth) {
            in.FailAt(childAt, "children or links nest deeper than 8");
        }
    }
    // Also catches an item without children, for which the loop never ran: a link to a source of
    // depth 8 makes 9.
    if (m_depth > kMaxDepth) {
        in.FailAt(start, "children or links nest deeper than 8");
    }
}

void C_Item::Save(IIceTableList& list, CIceByteWriter& out) {
    C_TableEntryBase::Save(list, out);
    out.WriteU8(m_linked != 0 ? 1 : 0);
    if (m_linked != 0) {
        // Present only behind a set flag, just as Load expects it.
        out.WriteI16(m_shift);
    }
    const int count = m_children != nullptr ? m_children->GetCount() : 0;
    out.WriteI32(count);
    for (int i = 0; i < count; ++i) {
        m_children->ItemAt(i)->Save(list, out);
    }
}
