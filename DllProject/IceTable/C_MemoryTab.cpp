/*
 * Frees a table's entry by plain deletion, with no reference count.
 */
#include "IceTable/C_MemoryTab.h"

#include "IceTable/C_TableEntryBase.h"

void C_MemoryTab::FreeEntry(C_TableEntryBase* entry) {
    delete entry;
}
