#include "Common/ChipInfo/C_ItemProperty.h"

#include "Common/ChipInfo/C_HResultException.h"
#include "Common/ChipInfo/ChipInfoFunctions.h"
#include "Common/Strings/NumberText.h"
#include "Common/Strings/StringHelpers.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kIsaLabel = "ISA";
constexpr std::string_view kItemSeparators = ", \t";
constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

C_CUString SectionText(const char* section) {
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

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

bool IsBracketed(std::string_view text, char open, char close) {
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
        if (IsBracketed(token, '[', ']')) {
            names.emplace_back(token.substr(1, token.size() - 2));
        }
    }
    return names;
}

template <class T> T* ListResult(std::vector<T>& list, int* count) {
    if (count != nullptr) {
        *count = static_cast<int>(list.size());
    }
    return list.empty() ? nullptr : list.data();
}

} // namespace

C_ItemProperty::C_ItemProperty(const char* path, const char* section)
    : m_section(SectionText(section)), m_source(&m_embedded) {
    m_embedded.SetIniFile(::GetIniFile(path));
}

C_ItemProperty::C_ItemProperty(C_CUIniFile* ini, const char* section)
    : m_section(SectionText(section)), m_source(&m_embedded) {
    m_embedded.SetIniFile(ini);
}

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
    return new C_ItemProperty(m_source->GetIniFile(), m_section.c_str());
}

int C_ItemProperty::IsLoaded() {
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
    auto found = m_ownedItems.find(section);
    if (found == m_ownedItems.end()) {
        found = m_ownedItems.emplace(section, OwnedItem(new C_ItemProperty(m_source, section.c_str()))).first;
    }
    return found->second.get();
}

void C_ItemProperty::ReadIsa() {
    if (m_isaRead || !HasFile()) {
        return;
    }
    m_isaRead = true;
    const char* value = m_source->GetString(m_section.c_str(), kIsaLabel);
    if (value == nullptr) {
        return;
    }
    for (const std::string& name : ReferencedSections(value)) {
        m_isaItems.push_back({name, OwnedItemFor(name)});
    }
}

const char* C_ItemProperty::OwnValue(const char* label) {
    const std::string_view key = label;
    const auto place = m_values.lower_bound(key);
    if (place != m_values.end() && place->first == key) {
        return place->second.c_str();
    }
    if (const char* value = m_source->GetString(m_section.c_str(), label)) {
        return m_values.emplace_hint(place, key, value)->second.c_str();
    }
    return nullptr;
}

const char* C_ItemProperty::GetString(const char* label) {
    if (label == nullptr || !HasFile()) {
        return nullptr;
    }
    ReadIsa();
    if (const char* value = OwnValue(label)) {
        return value;
    }
    // Depth first through the "ISA" items in the order they are named. Every item of one section
    // answers alike, so a section already asked is skipped: that ends cycles, and a section reached
    // by many routes is asked once. The answer stays with the item that found it.
    Walk walk{Folded(m_section.str())};
    std::vector<C_ItemProperty*> pending;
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
        return -1;
    }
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

C_ItemProperty::StringList& C_ItemProperty::StringsOf(const char* label) {
    const std::string_view key = label;
    auto place = m_stringLists.lower_bound(key);
    if (place != m_stringLists.end() && place->first == key) {
        return place->second;
    }
    StringList& list = m_stringLists.emplace_hint(place, key, StringList())->second;
    const char* value = GetString(label);
    const std::string_view text = value != nullptr ? value : "";
    if (!IsBracketed(text, '{', '}')) {
        return list;
    }
    // The pieces, each ended by a NUL, in one buffer; the pointers are taken once it is filled.
    const std::string_view inner = text.substr(1, text.size() - 2);
    list.texts.reserve(inner.size() + 1);
    size_t count = 0;
    size_t start = 0;
    while ((start = inner.find_first_not_of(',', start)) != std::string_view::npos) {
        size_t end = inner.find(',', start);
        if (end == std::string_view::npos) {
            end = inner.size();
        }
        list.texts.append(Trimmed(inner.substr(start, end - start)));
        list.texts.push_back('\0');
        ++count;
        start = end;
    }
    list.pointers.reserve(count);
    for (const char* piece = list.texts.data(); list.pointers.size() < count;
         piece += std::strlen(piece) + 1) {
        list.pointers.push_back(piece);
    }
    return list;
}

const char** C_ItemProperty::GetStringList(const char* label, int* count) {
    if (label == nullptr) {
        return ListResult(m_noList.pointers, count);
    }
    return ListResult(StringsOf(label).pointers, count);
}

int* C_ItemProperty::GetIntList(const char* label, int* count) {
    if (label == nullptr) {
        return ListResult(m_noNumbers, count);
    }
    auto found = m_intLists.find(label);
    if (found == m_intLists.end()) {
        const StringList& strings = StringsOf(label);
        std::vector<int> numbers;
        numbers.reserve(strings.pointers.size());
        for (const char* item : strings.pointers) {
            int number = 0;
            if (ParseNumber(item, &number)) {
                numbers.push_back(number);
            }
        }
        found = m_intLists.emplace(label, std::move(numbers)).first;
    }
    return ListResult(found->second, count);
}

int* C_ItemProperty::GetBoolList(const char* label, int* count) {
    if (label == nullptr) {
        return ListResult(m_noNumbers, count);
    }
    auto found = m_boolLists.find(label);
    if (found == m_boolLists.end()) {
        const StringList& strings = StringsOf(label);
        std::vector<int> flags;
        flags.reserve(strings.pointers.size());
        for (const char* item : strings.pointers) {
            flags.push_back(std::strcmp(item, "0") == 0 || CompareTextNoCase(item, "false") == 0 ? 0 : 1);
        }
        found = m_boolLists.emplace(label, std::move(flags)).first;
    }
    return ListResult(found->second, count);
}

C_ItemProperty** C_ItemProperty::GetItemArray(const char* label, int* count) {
    if (label == nullptr) {
        return ListResult(m_noItems, count);
    }
    auto found = m_itemLists.find(label);
    if (found == m_itemLists.end()) {
        std::vector<C_ItemProperty*> items;
        const char* value = GetString(label);
        const std::string_view text = Trimmed(value != nullptr ? value : "");
        if (IsBracketed(text, '{', '}')) {
            for (const std::string& name : ReferencedSections(text.substr(1, text.size() - 2))) {
                items.push_back(OwnedItemFor(name));
            }
        }
        found = m_itemLists.emplace(label, std::move(items)).first;
    }
    return ListResult(found->second, count);
}

C_ItemProperty* C_ItemProperty::GetItem(const char* label) {
    if (label != nullptr) {
        if (const auto cached = m_itemCache.find(label); cached != m_itemCache.end()) {
            return cached->second;
        }
    }
    const char* value = label != nullptr ? GetString(label) : nullptr;
    const std::string_view text = value != nullptr ? value : "";
    C_ItemProperty* item = nullptr;
    if (IsBracketed(text, '[', ']')) {
        item = OwnedItemFor(std::string(text.substr(1, text.size() - 2)));
    } else {
        if (!m_emptyItem) {
            m_emptyItem.reset(new C_ItemProperty(static_cast<C_CUIniFile*>(nullptr), ""));
        }
        item = m_emptyItem.get();
    }
    if (label != nullptr) {
        m_itemCache.emplace(label, item);
    }
    return item;
}
