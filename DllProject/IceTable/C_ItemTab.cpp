/*
 * Gives up a table's hold on an entry: a C_Item dies with its last reference, other kinds at once.
 */
#include "IceTable/C_ItemTab.h"

#include "IceTable/C_Item.h"

void C_ItemTab::FreeEntry(C_TableEntryBase* entry) {
    if (entry != nullptr && entry->GetKind() == kIceKindItem) {
        auto* item = static_cast<C_Item*>(entry);
        if (item->DropReference() < 1) {
            delete item;
        }
        return;
    }
    delete entry;
}
