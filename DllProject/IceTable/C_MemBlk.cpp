/*
 * Reads a memory page from the box once: success sets m_loaded and later calls return 1 at once,
 * while a failure leaves it clear so the next call tries again.
 */
#include "IceTable/C_MemBlk.h"

#include "IceTable/C_MemMap.h"
#include "IceTable/IIceAccess.h"

C_MemBlk::C_MemBlk(const char* name, int id, int access, int unit, int count, int address)
    : C_TableEntryBase(kIceKindMemBlk, name, id, access, unit, count, 1, address) {}

int C_MemBlk::Load(IIceAccess* access) {
    if (m_loaded != 0) {
        return 1;
    }
    if (m_map == nullptr || access == nullptr) {
        return 0;
    }
    // ReadBlock gives 0 on success; only the id's upper half goes along, so 0x20005 is passed as
    // 0x20000.
    if (access->ReadBlock(m_map->GetPage(), m_map->GetAddress(), m_map->GetSize(),
                          static_cast<uint32_t>(m_id) & 0xFFFF0000u) != 0) {
        return 0;
    }
    m_loaded = 1;
    return 1;
}
