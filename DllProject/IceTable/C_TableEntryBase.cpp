/*
 * Holds the state common to table entries, reads and writes their file records, and passes byte
 * writes on to the box. An entry reaches the image through its C_MemMap, which it either owns
 * (made by CreateMemMap or Load) or shares with the entry it was copied from. Load and Save must
 * keep the same field order, and a record's physical block must be in the list before the record
 * is loaded. ElementIndex decides whether a page and address belong to the entry, and both
 * GetImagePointer and WriteBytes build on it.
 */
#include "IceTable/C_TableEntryBase.h"

#include "Common/Strings/StringHelpers.h"
#include "IceTable/CIceByteReader.h"
#include "IceTable/CIceByteWriter.h"
#include "IceTable/C_IceTableList.h"
#include "IceTable/C_MemMap.h"
#include "IceTable/C_PhyMemBlk.h"
#include "IceTable/IIceAccess.h"
#include "IceTable/IceBits.h"

#include <algorithm>
#include <cstring>

namespace {

// Six 32-bit words and the shift byte; the assertion in Load ties the reads to this size.
constexpr int kMapRecordSize = 25;

void CopyName(char* dst, const char* src) {
    CopyText(dst, C_TableEntryBase::kNameSize + 1, src != nullptr ? src : "");
}

} // namespace

// The upper limit starts as the value mask for unit and count and the lower one at 0, until
// SetRange or Load replaces them.
C_TableEntryBase::C_TableEntryBase(int kind, const char* name, int id, int access, int unit, int count,
                                   int enabled, int address)
    : m_kind(kind), m_id(id), m_maxValue(static_cast<int>(icebits::ValueMask(unit, count))), m_access(access),
      m_unit(unit), m_count(count), m_enabled(enabled), m_address(address) {
    CopyName(m_name, name);
    CopyName(m_alias, name);
}

C_TableEntryBase::C_TableEntryBase(int kind) : m_kind(kind) {}

// The map stays the source's, so the source must keep it alive while this copy uses it. The alias
// flag is not copied and starts at 0, in line with the alias being the plain name again.
C_TableEntryBase::C_TableEntryBase(const C_TableEntryBase& source)
    : ITableEntryBase(), m_map(source.m_map), m_ownsMap(0), m_list(source.m_list),
      m_iceAccess(source.m_iceAccess), m_kind(source.m_kind), m_id(source.m_id),
      m_attribute(source.m_attribute), m_maxValue(source.m_maxValue), m_minValue(source.m_minValue),
      m_access(source.m_access), m_unit(source.m_unit), m_count(source.m_count), m_enabled(source.m_enabled),
      m_address(source.m_address), m_userWord(source.m_userWord) {
    CopyName(m_name, source.m_name);
    CopyName(m_alias, source.m_name);
}

C_TableEntryBase::~C_TableEntryBase() {
    if (m_ownsMap != 0) {
        delete m_map;
    }
}

IMemMap* C_TableEntryBase::GetMemMap() {
    return m_map;
}

// `dst` needs room for kNameSize + 1 bytes, as the whole field is copied whatever the text's
// length.
void C_TableEntryBase::GetName(char* dst) {
    std::memcpy(dst, m_name, kNameSize);
    dst[kNameSize] = '\0';
}

void C_TableEntryBase::GetAlias(char* dst) {
    std::memcpy(dst, m_alias, kNameSize);
    dst[kNameSize] = '\0';
}

void C_TableEntryBase::SetAlias(const char* alias, int isAlias) {
    CopyName(m_alias, alias);
    m_isAlias = isAlias;
}

void C_TableEntryBase::SetMapSize(int size) {
    if (m_map != nullptr) {
        m_map->SetSize(size);
    }
}

// The base has no parts to offer, so it clears `out` and returns 0 for any request.
int C_TableEntryBase::QueryPart(int, void** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    return 0;
}

void C_TableEntryBase::SetRange(int minValue, int maxValue) {
    m_minValue = minValue;
    m_maxValue = maxValue;
}

void C_TableEntryBase::CreateMemMap(int page, int address, int size, C_PhyMemBlk* block, int offset,
                                    int shift) {
    // Only an owned map is deleted; a copy thus gets its own map and leaves the source's alone.
    // Copies that still share an owned map lose it here.
    if (m_ownsMap != 0) {
        delete m_map;
    }
    m_map = new C_MemMap(page, address, m_count, size, block, offset, shift);
    m_ownsMap = 1;
}

void C_TableEntryBase::GetInfo(sTableEntryInfo* info) {
    if (info == nullptr) {
        return;
    }
    info->kind = m_kind;
    info->id = m_id;
    GetName(info->name);
    info->unit = m_unit;
    info->count = m_count;
    info->access = m_access;
    info->data = nullptr;
    // Without a map the page, address and size fields keep what the caller had in them; only
    // `data` is set to null.
    if (m_map != nullptr) {
        info->mapPage = m_map->GetPage();
        info->mapAddress = m_map->GetAddress();
        info->mapSize = m_map->GetSize();
        info->data = m_map->GetDataPointer();
    }
    // An address of -1 marks an entry that has none.
    info->noAddress = m_address == -1 ? 1 : 0;
}

// Both pointers are borrowed: the destructor deletes neither, so they must outlive their use
// through this entry.
void C_TableEntryBase::SetContext(IIceTableList* list, IIceAccess* access) {
    m_list = list;
    m_iceAccess = access;
}

// Starts after the kind word that Save writes first, since the kind was already given to the
// constructor. The alias is not in the record and falls back to the name.
void C_TableEntryBase::Load(C_IceTableList& list, CIceByteReader& in) {
    in.ReadText(m_name, kNameSize);
    m_name[kNameSize] = '\0';
    CopyName(m_alias, m_name);
    m_id = in.ReadI32();
    in.ReadI32(); // reserved
    m_attribute = in.ReadI32();
    m_maxValue = in.ReadI32();
    m_minValue = in.ReadI32();
    in.ReadI32(); // reserved
    m_access = in.ReadI32();
    in.ReadI32(); // reserved
    m_unit = in.ReadI32();
    m_count = in.ReadI32();
    // These 72 bytes match the 64 zeros and two words that Save writes before the enabled flag.
    in.Skip(64 + 4 + 4); // reserved
    m_enabled = in.ReadI32();
    m_address = in.ReadI32();
    m_userWord = in.ReadI32();
    // Offsets are taken before reading so that an error points at the start of the bad field.
    const size_t flagAt = in.Offset();
    const uint8_t hasMap = in.ReadU8();
    if (hasMap > 1) {
        in.FailAt(flagAt, "a map flag is neither 0 nor 1");
    }
    if (hasMap == 0) {
        return;
    }
    const size_t mapAt = in.Offset();
    const int page = in.ReadI32();
    const int address = in.ReadI32();
    const int count = in.ReadI32();
    const int blockId = in.ReadI32();
    const int size = in.ReadI32();
    const int offset = in.ReadI32();
    const uint8_t shift = in.ReadU8();
    static_assert(kMapRecordSize == 6 * 4 + 1);
    // The kind is checked before the downcast, because the id comes from the file and may name
    // another sort of entry or none.
    ITableEntryBase* found = list.FindEntryByAddress(static_cast<uint32_t>(blockId));
    auto* block = found != nullptr && found->GetKind() == kIceKindPhyMemBlk
                      ? static_cast<C_PhyMemBlk*>(static_cast<C_TableEntryBase*>(found))
                      : nullptr;
    if (block == nullptr) {
        in.FailAt(mapAt, "a map names no physical block");
    }
    if (shift > 7) {
        in.FailAt(mapAt, "a map's bit shift is above 7");
    }
    // The map must fit by the larger of its stated size and its write extent, so a size stated too
    // small does not get through. A block at 0x100 in the image, offset 0x20 and extent 0x10 need
    // an image of at least 0x130 bytes.
    const int64_t start = (block->GetData() - block->ImageBegin()) + int64_t{offset};
    const int64_t extent = std::max<int64_t>(size, icebits::WriteExtent(m_unit, count, shift));
    if (offset < 0 || size < 0 || count < 0 || start + extent > block->ImageEnd() - block->ImageBegin()) {
        in.FailAt(mapAt, "a map leaves the image");
    }
    m_map = new C_MemMap(page, address, count, size, block, offset, shift);
    m_ownsMap = 1;
}

void C_TableEntryBase::Save(IIceTableList&, CIceByteWriter& out) {
    out.WriteI32(m_kind);
    out.WriteText(m_name, kNameSize);
    out.WriteI32(m_id);
    out.WriteI32(0);
    out.WriteI32(m_attribute);
    out.WriteI32(m_maxValue);
    out.WriteI32(m_minValue);
    out.WriteI32(0);
    out.WriteI32(m_access);
    out.WriteI32(0);
    out.WriteI32(m_unit);
    out.WriteI32(m_count);
    out.WriteZeros(64);
    out.WriteI32(0);
    out.WriteI32(1);
    out.WriteI32(m_enabled);
    out.WriteI32(m_address);
    out.WriteI32(m_userWord);
    out.WriteU8(m_map != nullptr ? 1 : 0);
    if (m_map != nullptr) {
        C_PhyMemBlk* block = m_map->GetBlock();
        out.WriteI32(m_map->GetPage());
        out.WriteI32(m_map->GetAddress());
        out.WriteI32(m_map->GetCount());
        // The block is saved by id, which Load looks up in the list again; a pointer would mean
        // nothing in a file.
        out.WriteI32(block != nullptr ? block->GetId() : 0);
        out.WriteI32(m_map->GetSize());
        out.WriteI32(m_map->GetOffset());
        out.WriteU8(static_cast<uint8_t>(m_map->GetShift()));
    }
}

// Counts in elements of the entry's unit, not bytes: with the map at 0x100 and count 8, address
// 0x105 gives 5 and 0x108 gives -1.
int64_t C_TableEntryBase::ElementIndex(int page, int address) const {
    if (m_map == nullptr || m_map->GetPage() != page) {
        return -1;
    }
    // Addresses below the map's own are not in it.
    const int64_t index = int64_t{address} - m_map->GetAddress();
    return index >= 0 && index < m_map->GetCount() ? index : -1;
}

int C_TableEntryBase::GetImagePointer(int page, int address, uint8_t** out) {
    const int64_t index = ElementIndex(page, address);
    if (index < 0 || out == nullptr) {
        return 0;
    }
    int64_t byte = 0;
    switch (m_unit) {
    // Two elements share a byte, so indexes 4 and 5 both give byte 2; the caller has to pick the
    // nibble itself.
    case 1:
        byte = index >> 1;
        break;
    case 2:
        byte = index;
        break;
    case 3:
        byte = 2 * index;
        break;
    case 4:
        byte = 4 * index;
        break;
    default:
        break;
    }
    *out = m_map->GetDataPointer() + byte;
    return 1;
}

// Returns the whole `length` when nothing can be placed: address not in the map, no data, no
// access, or a unit other than 1 to 4. A request the box turns down still counts as fitted, so the
// result tells about room, not success.
int C_TableEntryBase::WriteBytes(int page, int address, const uint8_t* data, int length, IIceAccess* access) {
    const int64_t index = ElementIndex(page, address);
    if (index < 0 || data == nullptr || length <= 0 || access == nullptr) {
        return length;
    }
    const int64_t remaining = m_map->GetCount() - index;
    int64_t fitted = 0;
    switch (m_unit) {
    case 1:
        fitted = std::min<int64_t>(2 * int64_t{length}, remaining) / 2;
        break;
    case 2:
        fitted = std::min<int64_t>(length, remaining);
        break;
    // Only whole words fit: 5 bytes with 10 words left give 4, and the odd byte is reported back
    // as 1.
    case 3:
        fitted = std::min<int64_t>(length / 2, remaining) * 2;
        break;
    case 4:
        fitted = std::min<int64_t>(length / 4, remaining) * 4;
        break;
    default:
        return length;
    }
    // Box addresses count elements, with the page in the upper half: page 1, map address 0x200 and
    // element 3 give 0x10203.
    const int64_t pageBase = int64_t{page} * 0x10000 + m_map->GetAddress();
    for (int64_t i = 0; i < fitted; ++i) {
        sIceWriteRequest request{};
        request.id = m_id;
        const uint8_t byte = data[i];
        int64_t position = 0; // byte of the image the element goes to
        switch (m_unit) {
        case 1: {
            const int64_t nibble = index + i;
            position = nibble >> 1;
            request.address = static_cast<int32_t>(pageBase + nibble);
            request.value = byte & 0x0F;
            request.width = 1;
            break;
        }
        case 2:
            position = index + i;
            request.address = static_cast<int32_t>(pageBase + position);
            request.value = byte;
            request.width = 2;
            break;
        // The box takes whole words, so each byte is sent with its neighbour from the image.
        // Writing 34 12 over FFFF sends 0xFF34, then 0x1234; the second request is right only
        // because the first byte was stored in the image before it.
        case 3: {
            position = 2 * index + i;
            const int64_t first = position & ~int64_t{1};
            uint8_t word[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                const uint8_t* at = m_map->ByteAt(first + k);
                word[k] = first + k == position ? byte : (at != nullptr ? *at : 0);
            }
            request.address = static_cast<int32_t>(pageBase + position / 2);
            request.value = word[0] | word[1] << 8;
            request.width = 4;
            break;
        }
        // As for words, but the other three bytes of the aligned group of four come from the
        // image.
        default: {
            position = 4 * index + i;
            const int64_t first = position & ~int64_t{3};
            uint32_t value = 0;
            for (int k = 0; k < 4; ++k) {
                const uint8_t* at = m_map->ByteAt(first + k);
                const uint8_t part = first + k == position ? byte : (at != nullptr ? *at : 0);
                value |= uint32_t{part} << (8 * k);
            }
            request.address = static_cast<int32_t>(pageBase + position / 4);
            request.value = static_cast<int32_t>(value);
            request.width = 8;
            break;
        }
        }
        const int result = access->WriteItem(&request);
        // On a negative result or 1 the image keeps its old byte, so that it does not show a value
        // the box did not take.
        if (result < 0 || result == 1) {
            continue;
        }
        uint8_t* at = m_map->ByteAt(position);
        if (at == nullptr) {
            continue;
        }
        // Even nibbles are the low half of the byte and odd ones the high half; the other half
        // belongs to a neighbouring element and is kept.
        if (m_unit == 1) {
            const int64_t nibble = index + i;
            *at = static_cast<uint8_t>(nibble % 2 == 0 ? (*at & 0xF0) | (byte & 0x0F)
                                                       : (*at & 0x0F) | (byte & 0x0F) << 4);
        } else {
            *at = byte;
        }
    }
    return static_cast<int>(length - fitted);
}
