// Where the driver's memory updates land in a host's table list, reached through the table
// model's interfaces only (the host's list is its own copy of the model).
#pragma once

#include <cstdint>

class IIceTableList;

namespace icetablelookup {

// The place of (page, address) in the first memory table of base `tableBase`: the image byte of
// that address and the bytes the entry's map holds from there. False without such an entry.
bool FindMemoryPlace(IIceTableList* list, int page, uint32_t address, uint32_t tableBase, uint8_t** place,
                     int64_t* room);
// Whether the list has a table of that base id.
bool HasTable(IIceTableList* list, uint32_t tableBase);
// The list's memory image.
uint8_t* Image(IIceTableList* list);

} // namespace icetablelookup
