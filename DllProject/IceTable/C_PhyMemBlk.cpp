/*
 * Keeps a physical block as a stretch of the image and moves it to and from the list's file. The
 * file holds the stretch as size and offset; Load turns the offset back into a pointer, so the
 * list's image must exist before its blocks are loaded.
 */
#include "IceTable/C_PhyMemBlk.h"

#include "IceTable/CIceByteReader.h"
#include "IceTable/CIceByteWriter.h"
#include "IceTable/C_IceTableList.h"

C_PhyMemBlk::C_PhyMemBlk(const char* name, int id, int access, int unit, int count, uint8_t* data)
    : C_TableEntryBase(kIceKindPhyMemBlk, name, id, access, unit, count, 0, 0), m_size(count), m_data(data) {}

void C_PhyMemBlk::SetImageExtent(uint8_t* begin, uint8_t* end) {
    m_imageBegin = begin;
    m_imageEnd = end;
}

void C_PhyMemBlk::Load(C_IceTableList& list, CIceByteReader& in) {
    const size_t start = in.Offset();
    C_TableEntryBase::Load(list, in);
    // The unsigned compare also turns away negative ids.
    if (static_cast<uint32_t>(m_id) >= 0x10000) {
        in.FailAt(start, "a physical block's id is 0x10000 or above");
    }
    const size_t blockAt = in.Offset();
    m_size = in.ReadI32();
    const int offset = in.ReadI32();
    // The sum is taken in 64 bits so that two large values cannot wrap past the check.
    if (list.GetImage() == nullptr || m_size < 0 || offset < 0 ||
        int64_t{offset} + m_size > int64_t{list.GetImageSize()}) {
        in.FailAt(blockAt, "a physical block leaves the image");
    }
    m_data = list.GetImage() + offset;
    SetImageExtent(list.GetImage(), list.GetImage() + list.GetImageSize());
}

void C_PhyMemBlk::Save(IIceTableList& list, CIceByteWriter& out) {
    C_TableEntryBase::Save(list, out);
    out.WriteI32(m_size);
    out.WriteI32(
        m_data != nullptr && list.GetImage() != nullptr ? static_cast<int32_t>(m_data - list.GetImage()) : 0);
}
