/*
 * Forwards the lookup to the process-wide CVantryLibrary, which keeps the item.
 */
#include "CVantryService.h"

#include "CVantryLibrary.h"

C_ItemProperty* CVantryService::GetChipByBodyName(const char* bodyName) {
    return CVantryLibrary::Instance().ChipByBody(bodyName);
}
