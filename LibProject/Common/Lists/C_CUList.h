// The concrete reference-counted list: C_CUList<T> hands out T, C_CUList<T, E> stores T and
// hands out its E part (e.g. the driver's children lists of items).
#pragma once

#include "Common/Lists/C_CUCustomList.h"
#include "Common/Lists/I_CUList.h"

template <class TItem, class TElement = TItem, int OwnsItems = 0>
class C_CUList : public C_CUCustomList<I_CUList<TElement>, TItem, TElement, OwnsItems> {
public:
    C_CUList() = default;
};
