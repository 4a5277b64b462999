// The reference-counted list behind C_CUList: item pointers in list order, a cursor, and an id
// generator that gives every appended item its list id (stored in the item's C_CUItem part).
//
// Template arguments: the interface it implements (I_CUList<TElement>), the item type it stores
// (derived from C_CUItem, and from TElement), the element type the interface hands out, and
// whether the list owns its items from construction (nonzero: clearing deletes them).
#pragma once

#include "Common/Lists/C_CUItem.h"
#include "Common/Lists/C_UniqueIDGenerator.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

template <class TInterface, class TItem, class TElement, int OwnsItems>
class C_CUCustomList : public TInterface, public C_CUItem {
    static_assert(std::is_base_of_v<C_CUItem, TItem>, "list items carry their id in a C_CUItem part");
    static_assert(std::is_convertible_v<TItem*, TElement*>, "an item must be usable as an element");

public:
    C_CUCustomList() = default;
    C_CUCustomList(const C_CUCustomList&) = delete;
    C_CUCustomList& operator=(const C_CUCustomList&) = delete;
    ~C_CUCustomList() override { Clear(); }

    int GetCount() const override { return static_cast<int>(m_items.size()); }
    void Reset() override { m_cursor = -1; }
    void ToEnd() override { m_cursor = GetCount(); }

    TElement* Next() override {
        if (m_cursor >= GetCount() - 1) {
            return nullptr;
        }
        return m_items[static_cast<size_t>(++m_cursor)];
    }

    TElement* Prev() override {
        if (m_cursor <= 0) {
            return nullptr;
        }
        return m_items[static_cast<size_t>(--m_cursor)];
    }

    TElement* GetAt(int index) const override { return ItemAt(index); }

    TElement* Find(int32_t id) const override {
        const auto it = std::find_if(m_items.begin(), m_items.end(),
                                     [id](const TItem* item) { return item->GetItemID() == id; });
        return it == m_items.end() ? nullptr : *it;
    }

    int AddRef() override { return ++m_refCount; }

    int Release() override {
        const int count = --m_refCount;
        if (count <= 0) {
            delete this;
        }
        return count;
    }

    // The stored item at `index` as its own type, null out of range.
    TItem* ItemAt(int index) const {
        if (index < 0 || index >= GetCount()) {
            return nullptr;
        }
        return m_items[static_cast<size_t>(index)];
    }

    // Appends `item` and stores a fresh id in it; returns that id (0 for a null item, which is
    // refused). The cursor index does not move.
    int32_t Add(TItem* item) {
        if (item == nullptr) {
            return 0;
        }
        m_items.push_back(item);
        item->SetItemID(m_ids.GetID());
        return item->GetItemID();
    }

    // Puts `item` before the item at `index` (into an empty list only at index 0) with a fresh
    // id; a cursor at or after `index` moves with its item. 0, and the item not taken, when
    // `index` is refused.
    int InsertAt(int index, TItem* item) {
        if (item == nullptr || index < 0 || (index >= GetCount() && !(index == 0 && m_items.empty()))) {
            return 0;
        }
        m_items.insert(m_items.begin() + index, item);
        item->SetItemID(m_ids.GetID());
        if (m_cursor >= index) {
            ++m_cursor;
        }
        return 1;
    }

    // Detaches the item at `index` and hands it to the caller (null out of range). Its id goes
    // back to the generator; the cursor keeps its index, or goes past the end when that index
    // no longer holds an item.
    TItem* RemoveAt(int index) {
        TItem* item = ItemAt(index);
        if (item == nullptr) {
            return nullptr;
        }
        m_items.erase(m_items.begin() + index);
        m_ids.ReleaseID(item->GetItemID());
        if (m_cursor >= GetCount()) {
            m_cursor = GetCount();
        }
        return item;
    }

    // Empties the list (deleting the items when it owns them) and starts ids from 1 again.
    void RemoveAll() { Clear(); }

    // Reorders the items by `less` (equal items keep their order); ids stay with their items.
    template <class Less> void Sort(Less less) { std::stable_sort(m_items.begin(), m_items.end(), less); }

    int GetOwnsItems() const { return m_ownsItems; }
    void SetOwnsItems(int owns) { m_ownsItems = owns; }

private:
    void Clear() {
        if (m_ownsItems != 0) {
            for (TItem* item : m_items) {
                delete item;
            }
        }
        m_items.clear();
        m_cursor = -1;
        m_ids.Reset();
    }

    int32_t m_refCount = 1;
    int32_t m_ownsItems = OwnsItems;
    std::vector<TItem*> m_items;
    int m_cursor = -1; // -1 before the first item, the count past the last
    C_UniqueIDGenerator m_ids;
};
