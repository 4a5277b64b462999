// A heap buffer whose start can be aligned: the start always moves a whole step past the raw
// allocation's misalignment (a full step when it is aligned already), so the buffer holds size +
// alignment bytes.
#pragma once

#include "History/I_HeapMem.h"

#include <memory>

class C_MidHeapMem : public I_HeapMem {
public:
    int32_t Alloc(size_t size, size_t alignment) override;
    void Free() override;
    uint8_t* GetData() override { return m_data; }
    int32_t IsAllocated() const override { return m_data != nullptr ? 1 : 0; }
    size_t GetSize() const override { return m_size; }

private:
    std::unique_ptr<uint8_t[]> m_raw;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};
