// A physical block: a stretch of the memory image that maps point into.
#pragma once

#include "IceTable/C_TableEntryBase.h"

class C_PhyMemBlk : public C_TableEntryBase {
public:
    C_PhyMemBlk(const char* name, int id, int access, int unit, int count, uint8_t* data);
    explicit C_PhyMemBlk(int kind) : C_TableEntryBase(kind) {}
    C_PhyMemBlk(const C_PhyMemBlk& source) = default;

    uint8_t* GetData() override { return m_data; }
    void SetData(uint8_t* data) override { m_data = data; }
    void Load(C_IceTableList& list, CIceByteReader& in) override;
    void Save(IIceTableList& list, CIceByteWriter& out) override;

    int GetSize() const { return m_size; }
    // The image the block lies in; maps check every byte they touch against it.
    void SetImageExtent(uint8_t* begin, uint8_t* end);
    uint8_t* ImageBegin() const { return m_imageBegin; }
    uint8_t* ImageEnd() const { return m_imageEnd; }

private:
    int m_size = 0;
    uint8_t* m_data = nullptr;
    uint8_t* m_imageBegin = nullptr;
    uint8_t* m_imageEnd = nullptr;
};
