/*
 * Holds one table's entries in order and moves them to and from the serialised list. Load reads
 * the header fields, then the entries: a watch table goes through LoadWatchEntry, which can refer
 * to items of tables already in the list, while the others build whole entries in LoadEntryRecord.
 * Save writes the same layout with the type word in front, which the list consumes itself to pick
 * the table class. Entries are raw pointers, and the derived table decides in FreeEntry how each
 * one ends.
 */
#include "IceTable/C_IceTabBase.h"

#include "Common/Strings/StringHelpers.h"
#include "IceTable/CIceByteReader.h"
#include "IceTable/CIceByteWriter.h"
#include "IceTable/C_IceTableList.h"
#include "IceTable/C_Item.h"
#include "IceTable/C_MemBlk.h"
#include "IceTable/C_MemMap.h"
#include "IceTable/C_PhyMemBlk.h"
#include "IceTable/IcePositions.h"

#include <memory>
#include <strings.h>

#include <cstring>

C_IceTabBase::C_IceTabBase(int type, const char* name, int baseId, int shown)
    : m_type(type), m_baseId(baseId), m_shown(shown) {
    CopyText(m_name, kNameSize + 1, name != nullptr ? name : "");
}

POSITION C_IceTabBase::GetHeadPosition() {
    return icepos::FromIndex(0, m_entries.size());
}

POSITION C_IceTabBase::FindIndex(int n) {
    return n < 0 ? nullptr : icepos::FromIndex(static_cast<size_t>(n), m_entries.size());
}

ITableEntryBase* C_IceTabBase::GetNext(POSITION& position) {
    const size_t index = icepos::ToIndex(position, m_entries.size());
    position = icepos::FromIndex(index + 1, m_entries.size());
    return m_entries[index];
}

ITableEntryBase* C_IceTabBase::GetAt(POSITION position) {
    return m_entries[icepos::ToIndex(position, m_entries.size())];
}

// Copies exactly 40 bytes and leaves out the extra last byte of m_name, so a caller that wants a
// string has to end a full-length name itself.
void C_IceTabBase::GetName(char* dst) {
    std::memcpy(dst, m_name, kNameSize);
}

C_TableEntryBase* C_IceTabBase::EntryAt(int index) const {
    return index >= 0 && static_cast<size_t>(index) < m_entries.size() ? m_entries[static_cast<size_t>(index)]
                                                                       : nullptr;
}

// An index out of range stores nothing and returns null, so `entry` then still belongs to the
// caller. Otherwise the caller gets the old entry to dispose of.
C_TableEntryBase* C_IceTabBase::Replace(int index, C_TableEntryBase* entry) {
    C_TableEntryBase* old = EntryAt(index);
    if (old != nullptr) {
        m_entries[static_cast<size_t>(index)] = entry;
    }
    return old;
}

// FreeEntry is pure virtual here, so this has to run while the derived part still exists, not from
// the base destructor.
void C_IceTabBase::FreeEntries() {
    for (C_TableEntryBase* entry : m_entries) {
        FreeEntry(entry);
    }
    m_entries.clear();
}

C_TableEntryBase* C_IceTabBase::FindEntryByName(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    // Names are looked up by the thousand over lists of thousands of entries (the I/O mapping
    // alone asks for a thousand): the first letter rules out nearly all before a full compare.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const char first = fold(name[0]);
    for (C_TableEntryBase* entry : m_entries) {
        if (fold(entry->Name()[0]) == first && strcasecmp(entry->Name(), name) == 0) {
            return entry;
        }
    }
    return nullptr;
}

C_TableEntryBase* C_IceTabBase::FindEntryById(uint32_t id) {
    for (C_TableEntryBase* entry : m_entries) {
        if (static_cast<uint32_t>(entry->GetId()) == id) {
            return entry;
        }
    }
    return nullptr;
}

C_TableEntryBase* C_IceTabBase::FindMemoryEntry(int page, uint32_t address) {
    for (C_TableEntryBase* entry : m_entries) {
        C_MemMap* map = entry->Map();
        if (map == nullptr || map->GetPage() != page) {
            continue;
        }
        // Worked out in 64 bits so that an address below the start turns negative instead of
        // wrapping. With start 0x100 and count 16, 0x10F gives 15 and matches; 0x110 gives 16 and
        // 0xFF gives -1, and neither does.
        const int64_t index = int64_t{address} - static_cast<uint32_t>(map->GetAddress());
        if (index >= 0 && index < map->GetCount()) {
            return entry;
        }
    }
    return nullptr;
}

int C_IceTabBase::LoadEntry(int page, uint32_t address, IIceAccess* access) {
    C_TableEntryBase* entry = FindMemoryEntry(page, address);
    return entry != nullptr ? entry->Load(access) : 1;
}

void C_IceTabBase::SetContext(IIceTableList* list, IIceAccess* access) {
    for (C_TableEntryBase* entry : m_entries) {
        entry->SetContext(list, access);
    }
}

void C_IceTabBase::InvalidateEntries() {
    for (C_TableEntryBase* entry : m_entries) {
        if (entry->GetKind() == kIceKindMemBlk) {
            static_cast<C_MemBlk*>(entry)->SetLoaded(0);
        }
    }
}

void C_IceTabBase::LoadEntryRecord(C_IceTableList& list, CIceByteReader& in) {
    const size_t start = in.Offset();
    const int kind = in.ReadI32();
    // Owns the entry until its body has been read and checked, so a failure on the way frees it.
    std::unique_ptr<C_TableEntryBase> entry;
    switch (kind) {
    case kIceKindPhyMemBlk:
        // m_baseId was read from the record before the entries, so this tests the serialised value
        // and not the constructor's.
        if (m_type != kIceTablePhysical || m_baseId != 0) {
            in.FailAt(start, "a physical block outside the physical table");
        }
        entry = std::make_unique<C_PhyMemBlk>(kind);
        break;
    case kIceKindMemBlk:
        entry = std::make_unique<C_MemBlk>(kind);
        break;
    case kIceKindItem:
        entry = std::make_unique<C_Item>(kind);
        break;
    default:
        // Relies on FailAt not returning, as entry is still null here.
        in.FailAt(start, "an entry kind other than 16, 17 or 18");
    }
    entry->Load(list, in);
    if (m_type == kIceTableWatch && entry->GetId() != -1) {
        // Saved again it would turn into a reference to an entry that may not exist.
        in.FailAt(start, "a watch entry written whole carries an id");
    }
    m_entries.push_back(entry.release());
}

// The flag and the id give four cases. An alias without an id becomes an unplaced item, an alias
// with one a renamed copy of the item found. An id alone shares the item found, and neither means
// that a whole record follows. A reference that finds no item is dropped, so the table may end up
// with fewer entries than its count says.
void C_IceTabBase::LoadWatchEntry(C_IceTableList& list, CIceByteReader& in) {
    const size_t start = in.Offset();
    const uint8_t aliasFlag = in.ReadU8();
    if (aliasFlag > 1) {
        in.FailAt(start, "an alias flag is neither 0 nor 1");
    }
    const int id = in.ReadI32();
    ITableEntryBase* found = id != -1 ? list.FindEntryByAddress(static_cast<uint32_t>(id)) : nullptr;
    // Watches hold items only: anything else found by the id is not taken.
    C_Item* item = found != nullptr && found->GetKind() == kIceKindItem
                       ? static_cast<C_Item*>(static_cast<C_TableEntryBase*>(found))
                       : nullptr;
    if (aliasFlag != 0) {
        char alias[C_TableEntryBase::kNameSize + 1] = {};
        in.ReadText(alias, C_TableEntryBase::kNameSize);
        if (id == -1) {
            auto unplaced = std::make_unique<C_Item>(alias, -1, 1, 2, 1, 0);
            m_entries.push_back(unplaced.release());
        } else if (item != nullptr) {
            // An alias needs an object of its own: set on the item found, it would show in the
            // owning table as well.
            auto copy = std::make_unique<C_Item>(*item);
            copy->SetAlias(alias, 1);
            m_entries.push_back(copy.release());
        }
        return;
    }
    if (id != -1) {
        if (item != nullptr) {
            // The same object now stands in two tables, so the extra holder is counted;
            // ResolveSymbolAliases drops that reference when it replaces the entry.
            item->AddReference();
            m_entries.push_back(item);
        }
        return;
    }
    LoadEntryRecord(list, in);
}

void C_IceTabBase::Load(C_IceTableList& list, CIceByteReader& in) {
    in.ReadText(m_name, kNameSize);
    m_baseId = in.ReadI32();
    m_param1 = in.ReadI32();
    m_param2 = in.ReadI32();
    m_param3 = in.ReadI32();
    m_param4 = in.ReadI32();
    m_shown = in.ReadI32();
    const size_t countAt = in.Offset();
    const int count = in.ReadI32();
    // The least a record can take: 5 bytes for a watch entry (flag and id), 385 for others. With
    // 1000 bytes left, 200 watch entries or 2 others can pass. The product is 64-bit, so a huge
    // count cannot wrap past the test.
    const uint64_t smallest = m_type == kIceTableWatch ? 5 : C_IceTableList::kMinEntryRecord;
    if (count < 0 || static_cast<uint64_t>(count) * smallest > in.Remaining()) {
        in.FailAt(countAt, "an entry count the list cannot hold");
    }
    for (int i = 0; i < count; ++i) {
        if (m_type == kIceTableWatch) {
            LoadWatchEntry(list, in);
        } else {
            LoadEntryRecord(list, in);
        }
    }
}

void C_IceTabBase::Save(IIceTableList& list, CIceByteWriter& out) {
    out.WriteI32(m_type);
    out.WriteText(m_name, kNameSize);
    out.WriteI32(m_baseId);
    out.WriteI32(m_param1);
    out.WriteI32(m_param2);
    out.WriteI32(m_param3);
    out.WriteI32(m_param4);
    out.WriteI32(m_shown);
    out.WriteI32(static_cast<int32_t>(m_entries.size()));
    for (C_TableEntryBase* entry : m_entries) {
        if (m_type != kIceTableWatch) {
            entry->Save(list, out);
            continue;
        }
        // Brought down to 0 or 1, because LoadWatchEntry rejects any other flag.
        const int alias = entry->IsAlias() != 0 ? 1 : 0;
        out.WriteU8(static_cast<uint8_t>(alias));
        out.WriteI32(entry->GetId());
        if (alias != 0) {
            char text[C_TableEntryBase::kNameSize + 1];
            entry->GetAlias(text);
            out.WriteText(text, C_TableEntryBase::kNameSize);
        } else if (entry->GetId() == -1) {
            // Where there is an id, flag and id suffice to find the item again; without one the
            // item has to be written whole.
            entry->Save(list, out);
        }
    }
}
