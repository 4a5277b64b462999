// Where an entry's value lies: a place in a physical block of the image. Every byte it reads or
// writes is checked against the image the block lies in, so a map moved past the image end reads
// 0 and writes nothing there.
#pragma once

#include "IceTable/IMemMap.h"

#include <cstdint>

class C_PhyMemBlk;

class C_MemMap : public IMemMap {
public:
    C_MemMap(int page, int address, int count, int size, C_PhyMemBlk* block, int offset, int shift);
    virtual ~C_MemMap() = default;

    uint32_t Read() override;
    uint32_t ReadPrevious() override;
    int GetPage() override { return m_page; }
    int GetAddress() override { return m_address; }
    int GetSize() override { return m_size; }
    int GetCount() override { return m_count; }
    int GetShift() override { return m_shift; }
    uint8_t* GetDataPointer() override;
    int GetOffset() override { return m_offset; }
    void SetPage(int page) override { m_page = page; }
    void SetAddress(int address) override { m_address = address; }
    void SetSize(int size) override { m_size = size; }
    void SetCount(int count) override { m_count = count; }
    void SetOffset(int offset) override { m_offset = offset; }
    // A bit position inside the first byte: 0-7.
    void SetShift(int shift) override { m_shift = static_cast<uint8_t>(shift & 7); }
    // Stores `count` units of `value` at the mapped place (see the unit codes).
    virtual void Write(uint32_t value, int unit);

    C_PhyMemBlk* GetBlock() const { return m_block; }
    // The image byte at `index` from the data pointer, or null outside the image.
    uint8_t* ByteAt(int64_t index);

private:
    uint32_t ReadFrom(const uint8_t* image);

    int m_page;
    int m_address;
    int m_count;
    C_PhyMemBlk* m_block;
    int m_size;
    int m_offset;
    uint8_t m_shift;
};
