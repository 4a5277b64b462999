/*
 * Keeps copies of texts in order by wrapping each in a heap _String and leaving storage, cursor
 * and ids to m_items. Reads turn a missing item into a null text; additions hold the new _String
 * in a unique_ptr until m_items has it. The sorts share SortBy, which reorders the item pointers
 * and can then run RemoveDuplicates. The tail sorts hand their separator to the comparison through
 * m_sortSeparator, so it must be set before SortBy runs.
 */
#include "Common/Lists/C_CUStringList.h"

#include "Common/Strings/NumberText.h"
#include "Common/Strings/StringHelpers.h"

#include <cstring>
#include <memory>

C_CUStringList::C_CUStringList() {
    // The list template does not own its items by default; without this, RemoveAll and destruction
    // would leak the strings.
    m_items.SetOwnsItems(1);
}

C_CUStringList::C_CUStringList(I_CUStringList* initial) : C_CUStringList() {
    AddList(initial);
}

C_CUStringList::~C_CUStringList() = default;

int C_CUStringList::GetCount() const {
    return m_items.GetCount();
}

void C_CUStringList::Reset() {
    m_items.Reset();
}

void C_CUStringList::ToEnd() {
    m_items.ToEnd();
}

const char* C_CUStringList::Next() {
    const _String* item = m_items.Next();
    return item != nullptr ? item->text.c_str() : nullptr;
}

const char* C_CUStringList::Prev() {
    const _String* item = m_items.Prev();
    return item != nullptr ? item->text.c_str() : nullptr;
}

const char* C_CUStringList::GetAt(int index) const {
    const _String* item = m_items.GetAt(index);
    return item != nullptr ? item->text.c_str() : nullptr;
}

int C_CUStringList::Add(const char* text) {
    auto item = std::make_unique<_String>(text, this);
    // The unique_ptr keeps ownership until the pointer is stored, so an append that throws still
    // frees the string.
    m_items.Add(item.get());
    item.release();
    return 1;
}

void C_CUStringList::AddList(I_CUStringList* other) {
    if (other == nullptr) {
        return;
    }
    // Counted first, so that adding a list to itself copies its strings once instead of
    // chasing its own growing end.
    const int count = other->GetCount();
    // Add leaves the cursor alone, so Next still walks the old strings in turn while a list is
    // appended to itself.
    other->Reset();
    for (int i = 0; i < count; ++i) {
        Add(other->Next());
    }
}

void C_CUStringList::Assign(I_CUStringList* other) {
    // Without this test RemoveAll would empty the list before AddList could read it.
    if (other == this) {
        return;
    }
    RemoveAll();
    AddList(other);
}

int C_CUStringList::InsertAt(int index, const char* text) {
    auto item = std::make_unique<_String>(text, this);
    // A refused index leaves the string with the unique_ptr, which frees it on return.
    if (m_items.InsertAt(index, item.get()) == 0) {
        return 0;
    }
    item.release();
    return 1;
}

int C_CUStringList::RemoveAt(int index) {
    // m_items only detaches the string; the unique_ptr deletes it when the method ends.
    const std::unique_ptr<_String> item(m_items.RemoveAt(index));
    return item != nullptr ? 1 : 0;
}

void C_CUStringList::RemoveAll() {
    m_items.RemoveAll();
}

int C_CUStringList::Find(const char* text, int caseSensitive) const {
    if (text == nullptr) {
        return -1;
    }
    for (int i = 0; i < GetCount(); ++i) {
        const char* candidate = GetAt(i);
        const int order =
            caseSensitive != 0 ? CompareText(candidate, text) : CompareTextNoCase(candidate, text);
        if (order == 0) {
            return i;
        }
    }
    return -1;
}

int32_t C_CUStringList::GetItemID(int index) const {
    const _String* item = m_items.GetAt(index);
    return item != nullptr ? item->GetItemID() : 0;
}

int C_CUStringList::RemoveDuplicates() {
    for (int i = 0; i < GetCount(); ++i) {
        // Runs from the back so that a removal shifts only positions already checked. With a, B,
        // A, b: i = 0 removes A, i = 1 removes b, and 2 is returned.
        for (int j = GetCount() - 1; j > i; --j) {
            if (CompareTextNoCase(GetAt(i), GetAt(j)) == 0) {
                RemoveAt(j);
            }
        }
    }
    return GetCount();
}

template <class Compare> int C_CUStringList::SortBy(Compare compare, int ascending, int removeDuplicates) {
    if (ascending != 0) {
        m_items.Sort([&](const _String* a, const _String* b) { return compare(a, b) < 0; });
    } else {
        // Swapping the arguments, rather than reversing a sorted list, keeps equal strings in
        // their earlier order here too.
        m_items.Sort([&](const _String* a, const _String* b) { return compare(b, a) < 0; });
    }
    // Duplicates are judged by the whole text without case, not by the sort key: after
    // SortByNumber, 1 and 01 both stay.
    return removeDuplicates != 0 ? RemoveDuplicates() : GetCount();
}

const char* C_CUStringList::Tail(const _String* item) {
    const char separator = item->owner->m_sortSeparator;
    // The tail includes the separator: a.b.txt with '.' gives .txt. A '\0' separator is ruled out
    // first because strrchr would find the terminator and make every tail empty.
    const char* tail = separator != '\0' ? std::strrchr(item->text.c_str(), separator) : nullptr;
    return tail != nullptr ? tail : item->text.c_str();
}

int C_CUStringList::SortByText(int ascending, int removeDuplicates) {
    return SortBy(
        [](const _String* a, const _String* b) { return CompareText(a->text.c_str(), b->text.c_str()); },
        ascending, removeDuplicates);
}

int C_CUStringList::SortByTextNoCase(int ascending, int removeDuplicates) {
    return SortBy([](const _String* a,
                     const _String* b) { return CompareTextNoCase(a->text.c_str(), b->text.c_str()); },
                  ascending, removeDuplicates);
}

int C_CUStringList::SortByNumber(int ascending, int removeDuplicates) {
    return SortBy(
        [](const _String* a, const _String* b) {
            const double x = TextToDouble(a->text.c_str());
            const double y = TextToDouble(b->text.c_str());
            return x < y ? -1 : (y < x ? 1 : 0);
        },
        ascending, removeDuplicates);
}

int C_CUStringList::SortByTail(char separator, int ascending, int removeDuplicates) {
    m_sortSeparator = separator;
    return SortBy([](const _String* a, const _String* b) { return CompareText(Tail(a), Tail(b)); }, ascending,
                  removeDuplicates);
}

int C_CUStringList::SortByTailNoCase(char separator, int ascending, int removeDuplicates) {
    m_sortSeparator = separator;
    return SortBy([](const _String* a, const _String* b) { return CompareTextNoCase(Tail(a), Tail(b)); },
                  ascending, removeDuplicates);
}
