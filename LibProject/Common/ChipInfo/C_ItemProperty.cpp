/*
 * Reads typed values of one INI section, with values inherited from the sections its "ISA" label
 * names. The typed getters go through GetString, which tries the item's own section and then walks
 * the "ISA" items. Results are kept per label in a hash table of Answer records, whose memory
 * comes from an arena that lives as long as the item, so returned pointers stay valid until the
 * item ends. Items for referenced sections are made on demand, owned by the item that asked, and
 * read from the same source.
 */
#include "Common/ChipInfo/C_ItemProperty.h"

#include "Common/ChipInfo/C_HResultException.h"
#include "Common/ChipInfo/ChipInfoFunctions.h"
#include "Common/Strings/NumberText.h"
#include "Common/Strings/StringHelpers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <tuple>
#include <utility>

namespace {

constexpr const char* kIsaLabel = "ISA";
constexpr std::string_view kItemSeparators = ", \t";

C_CUString SectionText(const char* section) {
    // A pointer value up to 0xFFFF is taken as a string resource number, the Win32 convention, so
    // a null section is looked up as resource 0 and is never read as text.
    const auto id = reinterpret_cast<uintptr_t>(section);
    if (id <= 0xFFFF) {
        C_CUString text;
        text.LoadString(static_cast<UINT>(id));
        return text;
    }
    return C_CUString(section);
}

std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& ch : folded) {
        if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
    }
    return folded;
}

bool IsBracketed(std::string_view text, char open, char close) {
    // The length test guards front and back against an empty view and lets callers cut off two
    // characters; "{}" passes with an empty inside.
    return text.size() >= 2 && text.front() == open && text.back() == close;
}

// Pieces of `text` between runs of `separators`; no empty pieces.
std::vector<std::string_view> Tokens(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> tokens;
    size_t start = 0;
    while ((start = text.find_first_not_of(separators, start)) != std::string_view::npos) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        tokens.push_back(text.substr(start, end - start));
        start = end;
    }
    return tokens;
}

// Section names of the "[Name]" tokens of `text`, in order.
std::vector<std::string> ReferencedSections(std::string_view text) {
    std::vector<std::string> names;
    for (const std::string_view token : Tokens(text, kItemSeparators)) {
        // Tokens without brackets are dropped. Blanks separate as well, so "[A B]" falls into "[A"
        // and "B]" and names no section.
        if (IsBracketed(token, '[', ']')) {
            names.emplace_back(token.substr(1, token.size() - 2));
        }
    }
    return names;
}

// Calls `piece` with each item of the inside of a "{...}" value: cut at commas (runs of commas
// count as one) and trimmed.
template <class Piece> void ForEachListItem(std::string_view inner, Piece&& piece) {
    size_t start = 0;
    while ((start = inner.find_first_not_of(',', start)) != std::string_view::npos) {
        size_t end = inner.find(',', start);
        if (end == std::string_view::npos) {
            end = inner.size();
        }
        // Trimming comes after the cut, so "A,,B" gives two pieces while "A, ,B" gives three, the
        // middle one empty.
        piece(TrimText(inner.substr(start, end - start)));
        start = end;
    }
}

template <class T> T* NoList(int* count) {
    if (count != nullptr) {
        *count = 0;
    }
    return nullptr;
}

} // namespace

C_ItemProperty::Arena::~Arena() {
    // Only the memory is given back; no destructor runs for objects placed in the arena.
    while (m_blocks != nullptr) {
        Block* next = m_blocks->next;
        ::operator delete(m_blocks);
        m_blocks = next;
    }
}

char* C_ItemProperty::Arena::NewBlock(size_t bytes) {
    // The header size is rounded up so that the payload starts at the strictest standard
    // alignment; a size of 8 with an alignment of 16 gives 16.
    constexpr size_t header = (sizeof(Block) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                              alignof(std::max_align_t);
    auto* block = static_cast<Block*>(::operator new(header + bytes));
    block->next = m_blocks;
    m_blocks = block;
    return reinterpret_cast<char*>(block) + header;
}

void* C_ItemProperty::Arena::do_allocate(size_t bytes, size_t alignment) {
    if (alignment > alignof(std::max_align_t) || bytes > kOwnBlockAbove) {
        // Its own block, aligned as asked; the current block stays current.
        char* own = NewBlock(bytes + alignment);
        const auto address = reinterpret_cast<uintptr_t>(own);
        // Rounds the address up to a multiple of the alignment: 1003 with alignment 8 becomes
        // 1008, a step of 5. The extra bytes requested above leave room for this step.
        return own + ((address + alignment - 1) / alignment * alignment - address);
    }
    auto aligned = [&](char* at) {
        const auto address = reinterpret_cast<uintptr_t>(at);
        return at + ((address + alignment - 1) / alignment * alignment - address);
    };
    char* place = m_next != nullptr ? aligned(m_next) : nullptr;
    if (place == nullptr || bytes > static_cast<size_t>(m_end - place)) {
        constexpr size_t payload = kBlockBytes - alignof(std::max_align_t);
        // The unused tail of the former block is given up, but the block itself stays linked and
        // is freed with the others.
        m_next = NewBlock(payload);
        m_end = m_next + payload;
        place = aligned(m_next);
    }
    m_next = place + bytes;
    return place;
}

template <class T> T* C_ItemProperty::Allocate(size_t count) {
    // An empty list therefore has no storage, and callers must go by the count before they touch
    // the pointer.
    if (count == 0) {
        return nullptr;
    }
    return static_cast<T*>(m_memory.allocate(count * sizeof(T), alignof(T)));
}

std::string_view C_ItemProperty::Keep(std::string_view text) {
    // The extra byte holds the NUL, so data() also serves as a C string. Empty text still gets a
    // non-null address, which lets OwnValue tell an empty value from a missing one.
    char* copy = static_cast<char*>(m_memory.allocate(text.size() + 1, 1));
    if (!text.empty()) {
        std::memcpy(copy, text.data(), text.size());
    }
    copy[text.size()] = '\0';
    return {copy, text.size()};
}

template <class T> T* C_ItemProperty::ListResult(const List<T>& list, int* count) {
    if (count != nullptr) {
        *count = list.count;
    }
    return list.count == 0 ? nullptr : list.data;
}

C_ItemProperty::C_ItemProperty(const char* path, const char* section)
    : m_section(SectionText(section)), m_source(&m_embedded) {
    // The leading "::" selects the free function, which the member of the same name would
    // otherwise hide.
    m_embedded.SetIniFile(::GetIniFile(path));
}

C_ItemProperty::C_ItemProperty(C_CUIniFile* ini, const char* section)
    : m_section(SectionText(section)), m_source(&m_embedded) {
    m_embedded.SetIniFile(ini);
}

// The given source is shared, not owned, and must outlive the item; this is how referenced items
// read through their owner's set. A null source leaves the embedded set without a file, and the
// item then answers nothing.
C_ItemProperty::C_ItemProperty(C_CUMultiIniFile* source, const char* section)
    : m_section(SectionText(section)), m_source(source != nullptr ? source : &m_embedded) {}

C_ItemProperty::~C_ItemProperty() {
    // Owned items share this item's set, so they end before it. They are ended from one list
    // rather than each by its owner's destructor: a long "ISA" chain would recurse as deep.
    std::vector<OwnedItem> pending;
    TakeOwnedItems(pending);
    while (!pending.empty()) {
        OwnedItem item = std::move(pending.back());
        pending.pop_back();
        // The item's children move to the list before it is destroyed at the end of this turn, so
        // its own destructor finds nothing left and the call depth does not grow with the chain.
        item->TakeOwnedItems(pending);
    }
}

void C_ItemProperty::TakeOwnedItems(std::vector<OwnedItem>& pending) {
    for (auto& [name, item] : m_ownedItems) {
        pending.push_back(std::move(item));
    }
    m_ownedItems.clear();
    if (m_emptyItem) {
        pending.push_back(std::move(m_emptyItem));
    }
}

void C_ItemProperty::Release() {
    delete this;
}

C_ItemProperty* C_ItemProperty::Clone() {
    // The copy starts from the main INI file with a set of its own, so it shares neither the
    // source nor the kept answers with this item.
    return new C_ItemProperty(m_source->GetIniFile(), m_section.c_str());
}

int C_ItemProperty::IsLoaded() {
    // Inherited labels do not count: a section must hold a label of its own to be loaded.
    return HasFile() && m_source->GetFirstLabel(m_section.c_str()) != nullptr ? 1 : 0;
}

const char* C_ItemProperty::GetSectionName() {
    return m_section.c_str();
}

C_CUIniFile* C_ItemProperty::GetIniFile() {
    return m_source == &m_embedded ? m_embedded.GetIniFile() : nullptr;
}

const char* C_ItemProperty::GetValue(const char* label) {
    return GetString(label);
}

C_ItemProperty* C_ItemProperty::OwnedItemFor(const std::string& section) {
    // The lower bound serves both as the lookup and as the insertion hint. The map key is the
    // arena's copy of the name, because the caller's string may end before the item does.
    auto found = m_ownedItems.lower_bound(std::string_view(section));
    if (found == m_ownedItems.end() || found->first != section) {
        OwnedItem item(new C_ItemProperty(m_source, section.c_str()));
        found = m_ownedItems.emplace_hint(found, Keep(section), std::move(item));
    }
    return found->second.get();
}

void C_ItemProperty::ReadIsa() {
    if (m_isaRead || !HasFile()) {
        return;
    }
    // Set before the lookup, so a section without an "ISA" label is asked only once. An item
    // without a file returns earlier and stays unread.
    m_isaRead = true;
    const char* value = m_source->GetString(m_section.c_str(), kIsaLabel);
    if (value == nullptr) {
        return;
    }
    for (const std::string& name : ReferencedSections(value)) {
        // The referenced item is only created here. Its own "ISA" is read when a walk reaches it,
        // so sections that name each other do not expand without end.
        m_isaItems.push_back({name, OwnedItemFor(name)});
    }
}

C_ItemProperty::Answer& C_ItemProperty::AnswerOf(std::string_view label) {
    const auto hash = static_cast<uint32_t>(std::hash<std::string_view>()(label));
    if (m_answers != nullptr) {
        // The mask replaces a remainder and needs a power of two as bucket count, which doubling
        // keeps if the first count is one. With 8 buckets, hash 29 lands in 29 & 7 = 5.
        for (Answer* answer = m_answers[hash & (m_answerBuckets - 1)]; answer != nullptr;
             answer = answer->next) {
            // Labels are compared exactly, so two spellings of one label have separate records
            // even where the INI lookup gives them the same value.
            if (answer->hash == hash && answer->Label() == label) {
                return *answer;
            }
        }
    }
    // Also true for the empty table, where both numbers are 0, so the first label makes the first
    // buckets before the insertion below uses them.
    if (m_answerCount >= m_answerBuckets) {
        // Twice the heads (the old ones stay in the arena, unused), the chains re-sorted.
        const size_t count = m_answerBuckets == 0 ? kFirstAnswerBuckets : m_answerBuckets * 2;
        Answer** heads = Allocate<Answer*>(count);
        std::fill(heads, heads + count, nullptr);
        for (size_t i = 0; i < m_answerBuckets; ++i) {
            for (Answer* answer = m_answers[i]; answer != nullptr;) {
                Answer* next = answer->next;
                // Records are relinked, not moved. Callers hold references to an Answer across
                // further lookups, and growth must not break them.
                Answer*& head = heads[answer->hash & (count - 1)];
                answer->next = head;
                head = answer;
                answer = next;
            }
        }
        m_answers = heads;
        m_answerBuckets = count;
    }
    // Record and label text share one allocation; the label follows the record directly and ends
    // in a NUL.
    void* place = m_memory.allocate(sizeof(Answer) + label.size() + 1, alignof(Answer));
    auto* answer =
        new (place) Answer{nullptr, nullptr, nullptr, nullptr, hash, static_cast<uint32_t>(label.size())};
    char* text = reinterpret_cast<char*>(answer + 1);
    if (!label.empty()) {
        std::memcpy(text, label.data(), label.size());
    }
    text[label.size()] = '\0';
    Answer*& head = m_answers[hash & (m_answerBuckets - 1)];
    answer->next = head;
    head = answer;
    ++m_answerCount;
    return *answer;
}

const char* C_ItemProperty::OwnValue(const char* label) {
    Answer& answer = AnswerOf(label);
    // Null means not found so far, so a missing label is asked again at each call. A found value
    // is copied and stays as first read, even if the file changes later.
    if (answer.value == nullptr) {
        if (const char* value = m_source->GetString(m_section.c_str(), label)) {
            answer.value = Keep(value).data();
        }
    }
    return answer.value;
}

const char* C_ItemProperty::GetString(const char* label) {
    if (label == nullptr || !HasFile()) {
        return nullptr;
    }
    ReadIsa();
    // An empty value counts as found and hides an inherited one.
    if (const char* value = OwnValue(label)) {
        return value;
    }
    // Depth first through the "ISA" items in the order they are named. Every item of one section
    // answers alike, so a section already asked is skipped: that ends cycles, and a section reached
    // by many routes is asked once. The answer stays with the item that found it.
    Walk walk{Folded(m_section.str())};
    std::vector<C_ItemProperty*> pending;
    // Pushed in reverse, so that the first name is popped first. With "[A], [B]" A is asked before
    // B, and the items A refers to go on top of B and are asked before it too.
    for (auto entry = m_isaItems.rbegin(); entry != m_isaItems.rend(); ++entry) {
        pending.push_back(entry->item);
    }
    while (!pending.empty()) {
        C_ItemProperty* item = pending.back();
        pending.pop_back();
        if (!walk.insert(Folded(item->m_section.str())).second) {
            continue;
        }
        item->ReadIsa();
        if (const char* value = item->OwnValue(label)) {
            return value;
        }
        for (auto entry = item->m_isaItems.rbegin(); entry != item->m_isaItems.rend(); ++entry) {
            pending.push_back(entry->item);
        }
    }
    return nullptr;
}

int C_ItemProperty::IsA(const char* name) {
    if (name == nullptr) {
        throw C_HResultException(E_FAIL);
    }
    if (!HasFile()) {
        return 0;
    }
    if (std::strcmp(name, m_section.c_str()) == 0) {
        return 1;
    }
    // Every "ISA" item reachable from here, each section once; names are compared exactly.
    Walk walk{Folded(m_section.str())};
    std::vector<C_ItemProperty*> pending{this};
    while (!pending.empty()) {
        C_ItemProperty* item = pending.back();
        pending.pop_back();
        item->ReadIsa();
        for (const IsaEntry& entry : item->m_isaItems) {
            // The comparison comes before the visited test, since that test folds case: "Core" and
            // "CORE" are one section to the walk but two names here.
            if (entry.name == name) {
                return 1;
            }
            if (walk.insert(Folded(entry.name)).second) {
                pending.push_back(entry.item);
            }
        }
    }
    return 0;
}

int C_ItemProperty::GetBoolEx(const char* label, int* present) {
    const char* value = GetString(label);
    const bool hasText = value != nullptr && *value != '\0';
    if (present != nullptr) {
        *present = hasText ? 1 : 0;
    }
    // Only "0" exactly and "false" in any case mean no; other text, such as "00" or "no", gives 1.
    if (!hasText || std::strcmp(value, "0") == 0 || CompareTextNoCase(value, "FALSE") == 0) {
        return 0;
    }
    return 1;
}

int C_ItemProperty::GetBool(const char* label) {
    return GetBoolEx(label, nullptr);
}

int C_ItemProperty::GetIntEx(const char* label, int* ok) {
    const char* value = GetString(label);
    if (value == nullptr || *value == '\0') {
        if (ok != nullptr) {
            *ok = 0;
        }
        // -1 can also be a real value, so only `ok` tells a missing label from a stored -1.
        return -1;
    }
    // If the text does not parse, the result is whatever ParseNumber leaves here, starting from 0,
    // and `ok` is 0.
    int number = 0;
    const bool parsed = ParseNumber(value, &number);
    if (ok != nullptr) {
        *ok = parsed ? 1 : 0;
    }
    return number;
}

int C_ItemProperty::GetInt(const char* label) {
    return GetIntEx(label, nullptr);
}

C_ItemProperty::Lists& C_ItemProperty::ListsOf(const char* label) {
    Answer& answer = AnswerOf(label);
    if (answer.lists == nullptr) {
        // The arena gives raw memory, so the record is constructed in place. It is made at the
        // first list request, and labels read only as single values do without it.
        answer.lists = new (Allocate<Lists>(1)) Lists();
    }
    return *answer.lists;
}

const C_ItemProperty::List<const char*>& C_ItemProperty::StringsOf(const char* label) {
    Lists& lists = ListsOf(label);
    if (lists.hasStrings) {
        return lists.strings;
    }
    // Set before the lookup, so a missing or malformed list is remembered as empty and not read
    // again.
    lists.hasStrings = true;
    const char* value = GetString(label);
    const std::string_view text = value != nullptr ? value : "";
    // The value is not trimmed here: the braces must be its very first and last characters.
    if (!IsBracketed(text, '{', '}')) {
        return lists.strings;
    }
    // The pieces, each ended by a NUL, in one piece of the arena, and the pointers to them.
    const std::string_view inner = text.substr(1, text.size() - 2);
    size_t count = 0;
    size_t bytes = 0;
    // The first pass only measures, the second fills, and both must cut alike. "{A, BC}" gives 2
    // pieces and 2 + 3 = 5 bytes with the NULs.
    ForEachListItem(inner, [&](std::string_view piece) {
        ++count;
        bytes += piece.size() + 1;
    });
    const char** pointers = Allocate<const char*>(count);
    char* texts = Allocate<char>(bytes);
    size_t index = 0;
    ForEachListItem(inner, [&](std::string_view piece) {
        if (!piece.empty()) { // (a blank piece is an empty view, without bytes to copy)
            std::memcpy(texts, piece.data(), piece.size());
        }
        texts[piece.size()] = '\0';
        pointers[index++] = texts;
        texts += piece.size() + 1;
    });
    lists.strings = {pointers, static_cast<int>(count)};
    return lists.strings;
}

const char** C_ItemProperty::GetStringList(const char* label, int* count) {
    if (label == nullptr) {
        return NoList<const char*>(count);
    }
    return ListResult(StringsOf(label), count);
}

int* C_ItemProperty::GetIntList(const char* label, int* count) {
    if (label == nullptr) {
        return NoList<int>(count);
    }
    const List<const char*>& strings = StringsOf(label);
    Lists& lists = ListsOf(label);
    if (!lists.hasNumbers) {
        lists.hasNumbers = true;
        // Sized for every string although fewer may parse. Pieces that are not numbers are left
        // out and later ones move up, so positions need not match those of GetStringList.
        int* numbers = Allocate<int>(static_cast<size_t>(strings.count));
        int found = 0;
        for (int i = 0; i < strings.count; ++i) {
            int number = 0;
            if (ParseNumber(strings.data[i], &number)) {
                numbers[found++] = number;
            }
        }
        lists.numbers = {numbers, found};
    }
    return ListResult(lists.numbers, count);
}

int* C_ItemProperty::GetBoolList(const char* label, int* count) {
    if (label == nullptr) {
        return NoList<int>(count);
    }
    const List<const char*>& strings = StringsOf(label);
    Lists& lists = ListsOf(label);
    if (!lists.hasFlags) {
        lists.hasFlags = true;
        int* flags = Allocate<int>(static_cast<size_t>(strings.count));
        for (int i = 0; i < strings.count; ++i) {
            const char* item = strings.data[i];
            // There is one flag for each string, so positions match GetStringList. An empty piece
            // gives 1 here, whereas GetBoolEx gives 0 for an empty value: "{1, false, ,0}" becomes
            // 1, 0, 1, 0.
            flags[i] = std::strcmp(item, "0") == 0 || CompareTextNoCase(item, "false") == 0 ? 0 : 1;
        }
        lists.flags = {flags, strings.count};
    }
    return ListResult(lists.flags, count);
}

C_ItemProperty** C_ItemProperty::GetItemArray(const char* label, int* count) {
    if (label == nullptr) {
        return NoList<C_ItemProperty*>(count);
    }
    Lists& lists = ListsOf(label);
    if (!lists.hasItems) {
        lists.hasItems = true;
        const char* value = GetString(label);
        // Blanks around the braces are accepted here, unlike in StringsOf.
        const std::string_view text = TrimText(value != nullptr ? value : "");
        if (IsBracketed(text, '{', '}')) {
            const std::vector<std::string> names = ReferencedSections(text.substr(1, text.size() - 2));
            C_ItemProperty** items = Allocate<C_ItemProperty*>(names.size());
            for (size_t i = 0; i < names.size(); ++i) {
                // A section named twice gives the same item twice. The array holds plain pointers;
                // the items belong to m_ownedItems.
                items[i] = OwnedItemFor(names[i]);
            }
            lists.items = {items, static_cast<int>(names.size())};
        }
    }
    return ListResult(lists.items, count);
}

C_ItemProperty* C_ItemProperty::GetItem(const char* label) {
    Answer* answer = nullptr;
    if (label != nullptr) {
        answer = &AnswerOf(label);
        if (answer->item != nullptr) {
            return answer->item;
        }
    }
    const char* value = label != nullptr ? GetString(label) : nullptr;
    const std::string_view text = value != nullptr ? value : "";
    C_ItemProperty* item = nullptr;
    if (IsBracketed(text, '[', ']')) {
        // The whole text between the brackets is the section name, blanks and commas included, and
        // no check is made that the section exists; the caller can ask IsLoaded.
        item = OwnedItemFor(std::string(text.substr(1, text.size() - 2)));
    } else {
        if (!m_emptyItem) {
            // The cast picks the constructor, as a bare null would fit several. One empty item
            // serves all labels without a reference, so the result is never null.
            m_emptyItem.reset(new C_ItemProperty(static_cast<C_CUIniFile*>(nullptr), ""));
        }
        item = m_emptyItem.get();
    }
    if (answer != nullptr) {
        // The empty item is remembered as well, so a label without a reference is looked up once.
        answer->item = item;
    }
    return item;
}
