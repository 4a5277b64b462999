// An ordered list of texts; each string carries a list id. The list owns its strings.
#pragma once

#include "Common/Lists/C_CUItem.h"
#include "Common/Lists/C_CUList.h"
#include "Common/Lists/I_CUStringList.h"
#include "Common/Strings/C_CUString.h"

#include <cstdint>

class C_CUStringList : public I_CUStringList {
public:
    C_CUStringList();
    explicit C_CUStringList(I_CUStringList* initial);
    C_CUStringList(const C_CUStringList&) = delete;
    C_CUStringList& operator=(const C_CUStringList&) = delete;
    virtual ~C_CUStringList();

    int GetCount() const override;
    void Reset() override;
    void ToEnd() override;
    const char* Next() override;
    const char* Prev() override;
    const char* GetAt(int index) const override;
    int Add(const char* text) override;
    void AddList(I_CUStringList* other) override;
    virtual const char* Item(int index) const { return GetAt(index); }

    // Replaces the texts by those of `other` (assigning a list to itself changes nothing).
    void Assign(I_CUStringList* other);
    // Into an empty list only at 0; else before the string at `index`, which must exist. 1, or
    // 0 with nothing added. A cursor at or after `index` stays on its string.
    int InsertAt(int index, const char* text);
    // 1 when a string was removed.
    int RemoveAt(int index);
    void RemoveAll();
    // Index of the first string equal to `text` (caseSensitive 0: ASCII case ignored), or -1.
    int Find(const char* text, int caseSensitive) const;
    // The list id of the string at `index`, 0 out of range.
    int32_t GetItemID(int index) const;

    // Keeps the first of each set of texts equal without regard to case, in order; returns the
    // count left.
    int RemoveDuplicates();

    // Each sort takes ascending (nonzero) or descending order and, with removeDuplicates set,
    // runs RemoveDuplicates afterwards; the result is the count of strings.
    int SortByText(int ascending, int removeDuplicates);
    int SortByTextNoCase(int ascending, int removeDuplicates);
    // By the leading number of each text ("C" locale; no number counts as 0).
    int SortByNumber(int ascending, int removeDuplicates);
    // By the tail from the last `separator` on (the whole text when there is none).
    int SortByTail(char separator, int ascending, int removeDuplicates);
    int SortByTailNoCase(char separator, int ascending, int removeDuplicates);

private:
    struct _String : C_CUItem {
        _String(const char* value, C_CUStringList* list) : text(value), owner(list) {}
        C_CUString text;
        C_CUStringList* owner;
    };

    template <class Compare> int SortBy(Compare compare, int ascending, int removeDuplicates);
    // Sort key of SortByTail: from the owner's sort separator on.
    static const char* Tail(const _String* item);

    C_CUList<_String> m_items;
    char m_sortSeparator = 0;
};
