/*
 * Finds the image byte behind a table address, answering false or null when the list, entry, map
 * or data pointer is missing.
 */
#include "WIce/IceTableLookup.h"

#include "IceTable/IIceTableList.h"
#include "IceTable/IMemMap.h"
#include "IceTable/ITableEntryBase.h"

namespace icetablelookup {

bool FindMemoryPlace(IIceTableList* list, int page, uint32_t address, uint32_t tableBase, uint8_t** place,
                     int64_t* room) {
    if (list == nullptr) {
        return false;
    }
    ITableEntryBase* entry = list->FindMemoryEntry(page, address, tableBase);
    IMemMap* map = entry != nullptr ? entry->GetMemMap() : nullptr;
    if (map == nullptr || map->GetDataPointer() == nullptr) {
        return false;
    }
    // Widened to 64 bits so an address below the map's start turns negative instead of wrapping.
    // With start 0x100 and count 16, address 0x10F gives index 15 and room 1.
    const int64_t index = int64_t{address} - static_cast<uint32_t>(map->GetAddress());
    if (index < 0 || index >= map->GetCount()) {
        return false;
    }
    *place = map->GetDataPointer() + index;
    *room = map->GetCount() - index;
    return true;
}

bool HasTable(IIceTableList* list, uint32_t tableBase) {
    return list != nullptr && list->FindTableByAddress(tableBase) != nullptr;
}

uint8_t* Image(IIceTableList* list) {
    return list != nullptr ? list->GetImage() : nullptr;
}

} // namespace icetablelookup
