/*
 * Owns the tables, the image and an optional shadow copy of that image. Read checks the header,
 * allocates the image and appends each table before loading it, since entries can refer only to
 * what is already in the list; Save writes the same layout through Write. An id is resolved in two
 * steps: its upper 16 bits pick the table, then the whole id picks the entry. The shadow comes
 * from CreateShadow, is filled by SnapshotImage and is registered in one global, where ShadowOf
 * finds it by the image's address.
 */
#include "IceTable/C_IceTableList.h"

#include "Common/FileIO/C_CUIniFile.h"
#include "IceTable/CIceByteReader.h"
#include "IceTable/CIceByteWriter.h"
#include "IceTable/C_IceTabBase.h"
#include "IceTable/C_Item.h"
#include "IceTable/C_ItemTab.h"
#include "IceTable/C_MemoryTab.h"
#include "IceTable/C_PhyMemTab.h"
#include "IceTable/IcePositions.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer by a macro and Clang through __has_feature, so both ways are tried.
#define FLASHPRESS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FLASHPRESS_ASAN 1
#endif
#endif
#ifdef FLASHPRESS_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The one list that owns a shadow: maps of other images read no previous value.
struct ShadowOwner {
    // The key ShadowOf compares with; null while no list is registered.
    const uint8_t* image = nullptr;
    const uint8_t* shadow = nullptr;
};
ShadowOwner g_shadowOwner;

// The slack between a guard page and the image is out of bounds too; it must be released before
// the pages go back, or memory mapped there later would look poisoned.
void MarkSlack([[maybe_unused]] const uint8_t* from, [[maybe_unused]] size_t length,
               [[maybe_unused]] bool poisoned) {
#ifdef FLASHPRESS_ASAN
    if (poisoned) {
        ASAN_POISON_MEMORY_REGION(from, length);
    } else {
        ASAN_UNPOISON_MEMORY_REGION(from, length);
    }
#endif
}

} // namespace

C_IceTableList::C_IceTableList() = default;

C_IceTableList::~C_IceTableList() {
    // Deleting inside the predicate works because std::erase_if calls it exactly once per table.
    // The watch tables are out of the vector before the loop below deletes the rest.
    std::erase_if(m_tables, [](C_IceTabBase* table) {
        if (table->GetType() != kIceTableWatch) {
            return false;
        }
        delete table;
        return true;
    });
    for (C_IceTabBase* table : m_tables) {
        delete table;
    }
    // Left in place, the registration would outlive both buffers, and ShadowOf could match a later
    // image mapped at the same address.
    if (g_shadowOwner.image == m_image.get() && m_image != nullptr) {
        g_shadowOwner = {};
    }
}

POSITION C_IceTableList::GetHeadPosition() {
    return icepos::FromIndex(0, m_tables.size());
}

POSITION C_IceTableList::FindIndex(int n) {
    return n < 0 ? nullptr : icepos::FromIndex(static_cast<size_t>(n), m_tables.size());
}

IIceTabBase* C_IceTableList::GetNext(POSITION& position) {
    const size_t index = icepos::ToIndex(position, m_tables.size());
    position = icepos::FromIndex(index + 1, m_tables.size());
    return m_tables[index];
}

IIceTabBase* C_IceTableList::GetAt(POSITION position) {
    return m_tables[icepos::ToIndex(position, m_tables.size())];
}

// Only the upper 16 bits of the id count: 0x00030012 finds the table with base id 0x00030000. The
// first table that matches wins.
C_IceTabBase* C_IceTableList::FindTable(uint32_t id) {
    for (C_IceTabBase* table : m_tables) {
        if (static_cast<uint32_t>(table->GetBaseId()) == (id & 0xFFFF0000u)) {
            return table;
        }
    }
    return nullptr;
}

IIceTabBase* C_IceTableList::FindTableByAddress(uint32_t id) {
    return FindTable(id);
}

ITableEntryBase* C_IceTableList::FindEntryByAddress(uint32_t id) {
    C_IceTabBase* table = FindTable(id);
    return table != nullptr ? table->FindEntryById(id) : nullptr;
}

ITableEntryBase* C_IceTableList::FindEntryByName(const char* name) {
    for (C_IceTabBase* table : m_tables) {
        if (ITableEntryBase* entry = table->FindEntryByName(name)) {
            return entry;
        }
    }
    return nullptr;
}

ITableEntryBase* C_IceTableList::FindMemoryEntry(int page, uint32_t address, uint32_t tableBase) {
    for (C_IceTabBase* table : m_tables) {
        if (table->GetType() == kIceTableMemory && static_cast<uint32_t>(table->GetBaseId()) == tableBase) {
            // The search ends at the first memory table with this base, even if it holds no such
            // entry.
            return table->FindMemoryEntry(page, address);
        }
    }
    return nullptr;
}

// tableIndex counts tables of every type, and one that is not a memory table gives null.
ITableEntryBase* C_IceTableList::GetMemoryEntry(int tableIndex, int entryIndex) {
    C_IceTabBase* table = TableAt(tableIndex);
    if (table == nullptr || table->GetType() != kIceTableMemory) {
        return nullptr;
    }
    return table->EntryAt(entryIndex);
}

// Copies the whole image over the shadow; does nothing until CreateShadow has made one.
void C_IceTableList::SnapshotImage() {
    if (m_shadow != nullptr && m_image != nullptr) {
        std::memcpy(m_shadow.get(), m_image.get(), static_cast<size_t>(m_imageSize));
    }
}

intptr_t C_IceTableList::GetShadowOffset() {
    if (m_shadow == nullptr || m_image == nullptr) {
        return 0;
    }
    // Added to an address in the image, this gives the same byte in the shadow. It is worked out
    // on integers because subtracting pointers into separate allocations is undefined.
    return reinterpret_cast<intptr_t>(m_shadow.get()) - reinterpret_cast<intptr_t>(m_image.get());
}

void C_IceTableList::CreateShadow() {
    if (m_shadow != nullptr || m_image == nullptr) {
        return;
    }
    // Starts as zeros, not as a copy of the image, until SnapshotImage runs. A failed allocation
    // leaves the list without a shadow instead of throwing.
    m_shadow.reset(new (std::nothrow) uint8_t[static_cast<size_t>(m_imageSize)]());
    if (m_shadow != nullptr) {
        // Takes the slot from any list registered before: that list keeps its buffer, but ShadowOf
        // no longer finds it.
        g_shadowOwner = {m_image.get(), m_shadow.get()};
    }
}

const uint8_t* C_IceTableList::ShadowOf(const uint8_t* image) {
    return image != nullptr && image == g_shadowOwner.image ? g_shadowOwner.shadow : nullptr;
}

C_IceTableList::ImagePtr C_IceTableList::MapImage(size_t size) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages. With 4096-byte pages a size of 100 gives a body of 4096; the image
    // then starts 3984 bytes into it, and 12 bytes of slack remain before the trailing guard page.
    const size_t body = (size + page - 1) / page * page;
    // Everything is reserved without access first, and only the body is opened below, which leaves
    // the outer two pages as guards. Anonymous memory arrives zeroed, so the image needs no
    // clearing.
    void* base = ::mmap(nullptr, body + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        return ImagePtr();
    }
    auto* start = static_cast<uint8_t*>(base);
    if (::mprotect(start + page, body, PROT_READ | PROT_WRITE) != 0) {
        ::munmap(base, body + 2 * page);
        return ImagePtr();
    }
    // Against the trailing guard page, as far as a 16-byte start allows.
    const size_t lead = page + (body - size) / 16 * 16;
    // The slack lies in writable pages, where a stray access would not fault, so the sanitizer has
    // to watch it.
    MarkSlack(start + page, lead - page, true);
    MarkSlack(start + lead + size, page + body - lead - size, true);
    return ImagePtr(start + lead, ImageMapping{body + 2 * page, lead, size});
}

void C_IceTableList::ImageMapping::operator()(uint8_t* image) const {
    // The pointer held is the image's, not the mapping's, so the start has to be worked back
    // before everything can be unmapped.
    uint8_t* start = image - lead;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Only the slack was marked: clearing the marks of the whole 68 MB would touch megabytes of
    // the sanitizer's bookkeeping for every list let go.
    MarkSlack(start + page, lead - page, false);
    MarkSlack(image + size, mapped - page - lead - size, false);
    ::munmap(start, mapped);
}

void C_IceTableList::AllocateImage(int size) {
    // Has to happen while the old image's address is still at hand to compare. The shadow goes
    // too, as it was sized for the old image.
    if (g_shadowOwner.image == m_image.get() && m_image != nullptr) {
        g_shadowOwner = {};
    }
    m_shadow.reset();
    m_image = size > 0 ? MapImage(static_cast<size_t>(size)) : ImagePtr();
    // Stays 0 when the mapping fails, so the size does not claim an image that is not there.
    m_imageSize = m_image != nullptr ? size : 0;
}

// Reaches only the tables in the list at this moment; one appended later gets no context from
// here.
void C_IceTableList::SetIceAccess(IIceAccess* access) {
    for (C_IceTabBase* table : m_tables) {
        table->SetContext(this, access);
    }
    m_access = access;
}

// Gives 0 when no memory table has this base, but 1 when the table exists and no entry holds the
// address; otherwise the result is the entry's own.
int C_IceTableList::LoadMemoryEntry(int page, uint32_t address, uint32_t tableBase) {
    for (C_IceTabBase* table : m_tables) {
        if (table->GetType() == kIceTableMemory && static_cast<uint32_t>(table->GetBaseId()) == tableBase) {
            return table->LoadEntry(page, address, m_access);
        }
    }
    return 0;
}

void C_IceTableList::InvalidateMemory() {
    for (C_IceTabBase* table : m_tables) {
        // Blocks in tables of other types keep their loaded mark.
        if (table->GetType() == kIceTableMemory) {
            table->InvalidateEntries();
        }
    }
}

// Works on watch entries that are aliases or have no id; the others already stand for a placed
// item. Each gets a new object in its slot: a copy of the item the ini names, or an unplaced item
// that keeps the text.
void C_IceTableList::ResolveSymbolAliases(C_CUIniFile* ini) {
    if (ini == nullptr) {
        return;
    }
    for (C_IceTabBase* table : m_tables) {
        if (table->GetType() != kIceTableWatch) {
            continue;
        }
        for (int i = 0; i < table->GetCount(); ++i) {
            C_TableEntryBase* old = table->EntryAt(i);
            char text[C_TableEntryBase::kNameSize + 1];
            if (old->IsAlias() != 0) {
                old->GetAlias(text);
            } else if (old->GetId() == -1) {
                old->GetName(text);
            } else {
                continue;
            }
            std::string key = text;
            // Keys are looked up in upper case. The lambda takes unsigned char because toupper is
            // undefined for negative values other than EOF.
            std::transform(key.begin(), key.end(), key.begin(),
                           [](unsigned char c) { return std::toupper(c); });
            const char* found = ini->GetString("Symbol_Alias", key.c_str(), 0, 0);
            ITableEntryBase* target = found != nullptr ? FindEntryByName(found) : nullptr;
            C_Item* replacement = nullptr;
            // The name search covers watch tables too, so it can hit an unplaced entry, even the
            // one being replaced; the id test turns that away. The kind test makes the cast to
            // C_Item valid.
            if (target != nullptr && target->GetId() != -1 && target->GetKind() == kIceKindItem) {
                replacement = new C_Item(*static_cast<C_Item*>(static_cast<C_TableEntryBase*>(target)));
                replacement->SetAlias(text, 1);
            } else {
                replacement = new C_Item(text, -1, 1, 2, 1, 0);
            }
            // Read now, because the old entry may be deleted just below.
            replacement->SetUserWord(old->GetUserWord());
            C_TableEntryBase* removed = table->Replace(i, replacement);
            // An item can be shared with the table that owns it, so it is deleted only once
            // DropReference reports no holder left.
            if (removed->GetKind() == kIceKindItem) {
                auto* item = static_cast<C_Item*>(removed);
                if (item->DropReference() < 1) {
                    delete item;
                }
            } else {
                delete removed;
            }
        }
    }
}

void C_IceTableList::Append(C_IceTabBase* table) {
    if (table != nullptr) {
        m_tables.push_back(table);
    }
}

C_IceTabBase* C_IceTableList::TableAt(int index) const {
    return index >= 0 && static_cast<size_t>(index) < m_tables.size() ? m_tables[static_cast<size_t>(index)]
                                                                      : nullptr;
}

void C_IceTableList::Write(CIceByteWriter& out) {
    // Only the image's size is saved, not its bytes; Read gives the new list a zeroed image of
    // that size.
    out.WriteI32(m_imageSize);
    out.WriteI32(static_cast<int32_t>(m_tables.size()));
    for (C_IceTabBase* table : m_tables) {
        table->Save(*this, out);
    }
}

std::vector<uint8_t> C_IceTableList::Save() {
    // Sized first: a list of a few thousand entries is megabytes, and growing it step by step
    // copied and touched it twice over.
    CIceByteWriter measure = CIceByteWriter::Measuring();
    Write(measure);
    std::vector<uint8_t> bytes;
    bytes.reserve(measure.Size());
    SaveTo(bytes);
    return bytes;
}

void C_IceTableList::SaveTo(std::vector<uint8_t>& bytes) {
    // The storage moves into the writer and back, so capacity that Save reserved, or an earlier
    // call left, can be used again.
    CIceByteWriter out(std::move(bytes));
    Write(out);
    bytes = out.Take();
}

std::unique_ptr<C_IceTableList> C_IceTableList::Read(std::span<const uint8_t> bytes) {
    CIceByteReader in(bytes);
    // Held by the pointer from the start, so a throw part way frees the image and the tables
    // appended so far.
    auto list = std::make_unique<C_IceTableList>();
    const int imageSize = in.ReadI32();
    if (imageSize < 1 || imageSize > kMaxImageSize) {
        in.FailAt(0, "an image size outside 1-0x4400010");
    }
    const size_t countAt = in.Offset();
    const int tables = in.ReadI32();
    // A table record takes at least eight 4-byte words and the 40-byte name, 72 bytes in all: with
    // 200 bytes left, a count of 2 passes and 3 does not.
    if (tables < 0 || static_cast<uint64_t>(tables) * kTableRecordHeader > in.Remaining()) {
        in.FailAt(countAt, "a table count the list cannot hold");
    }
    // Mapped only once both header words have passed their bounds. Failure shows as a null image,
    // hence the test.
    list->AllocateImage(imageSize);
    if (list->GetImage() == nullptr) {
        in.FailAt(0, "no memory for the image");
    }
    for (int i = 0; i < tables; ++i) {
        const size_t start = in.Offset();
        const int type = in.ReadI32();
        C_IceTabBase* table = nullptr;
        switch (type) {
        case kIceTablePhysical:
            table = new C_PhyMemTab("", 0);
            break;
        case kIceTableMemory:
            table = new C_MemoryTab("", 0);
            break;
        case kIceTableItems:
        case kIceTableWatch:
            table = new C_ItemTab(type, "", 0);
            break;
        default:
            in.FailAt(start, "a table type other than 1, 2, 3 or 6");
        }
        // In the list before its body is read, so that its entries can name earlier ones.
        list->Append(table);
        table->Load(*list, in);
    }
    // Leftover bytes mean that the counts and the data disagree, so the list is refused.
    if (in.Remaining() != 0) {
        in.Fail("bytes follow the last table");
    }
    return list;
}
