// Base of every item kept in a C_CUList: the id the list hands out when the item is appended.
// The destructor is virtual so that a list owning its items deletes each as what it really is.
#pragma once

#include <cstdint>

class C_CUItem {
public:
    C_CUItem() = default;
    C_CUItem(const C_CUItem&) = default;
    C_CUItem& operator=(const C_CUItem&) = default;
    virtual ~C_CUItem() = default;

    int32_t GetItemID() const { return m_itemId; }
    void SetItemID(int32_t id) { m_itemId = id; }

private:
    int32_t m_itemId = 0;
};
