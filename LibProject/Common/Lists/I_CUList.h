// The list interface shared by holders of a C_CUList. It has no destructor slot: a list ends
// through Release, never through a delete of the interface.
#pragma once

#include <cstdint>

template <class T> class I_CUList {
public:
    virtual int GetCount() const = 0;
    // Cursor before the first item.
    virtual void Reset() = 0;
    // Cursor past the last item.
    virtual void ToEnd() = 0;
    // The item after the cursor (the cursor moves onto it), or null at the end.
    virtual T* Next() = 0;
    // The item before the cursor (the cursor moves onto it), or null at the start.
    virtual T* Prev() = 0;
    // Null when `index` is negative or not below the count.
    virtual T* GetAt(int index) const = 0;
    // The first item carrying list id `id`, or null.
    virtual T* Find(int32_t id) const = 0;
    virtual int AddRef() = 0;
    // At zero the list deletes itself.
    virtual int Release() = 0;

protected:
    ~I_CUList() = default;
};
