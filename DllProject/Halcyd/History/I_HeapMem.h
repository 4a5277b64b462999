// A heap buffer handed across the library boundary.
#pragma once

#include <cstddef>
#include <cstdint>

// Callers work through the virtual table, so the declaration order fixes the slot numbers beside
// the methods; reordering them would break callers built separately.
class I_HeapMem {
public:
    virtual int32_t Alloc(size_t size, size_t alignment) = 0; // 0
    virtual void Free() = 0;                                  // 1
    virtual uint8_t* GetData() = 0;                           // 2
    virtual int32_t IsAllocated() const = 0;                  // 3
    virtual size_t GetSize() const = 0;                       // 4
    virtual ~I_HeapMem() = default;                           // 5
};
