/*
 * Frees a table's entry by plain deletion, with no reference count.
 */
#include "IceTable/C_PhyMemTab.h"

#include "IceTable/C_TableEntryBase.h"

void C_PhyMemTab::FreeEntry(C_TableEntryBase* entry) {
    delete entry;
}
