/*
 * Builds a table list over one image buffer, so that memory pages, physical block and callers see
 * the same bytes. The constructor allocates the image, wraps it in a physical block and then maps
 * each page onto that block at its linear address.
 */
#include "HostTableList.h"

#include "IceTable/C_IceTableList.h"
#include "IceTable/C_ItemTab.h"
#include "IceTable/C_MemBlk.h"
#include "IceTable/C_MemoryTab.h"
#include "IceTable/C_PhyMemBlk.h"
#include "IceTable/C_PhyMemTab.h"

namespace icetest {

struct HostTableList::Parts {
    std::unique_ptr<C_IceTableList> list = std::make_unique<C_IceTableList>();
    C_PhyMemBlk* block = nullptr;

    // Finds the table by its id or creates it on first use, so RAM1 and RAM2 end up in one table.
    void Page(uint32_t table, const char* name, int page, int address, int count) {
        C_IceTabBase* memory = list->FindTable(table);
        if (memory == nullptr) {
            memory = new C_MemoryTab("Memory", static_cast<int>(table));
            list->Append(memory);
        }
        auto* entry = new C_MemBlk(name, static_cast<int>(table) + 1, 0, 2, count, address);
        // The page counts only from 0x8000 up: page 128 at 0x8000 gives 0x400000, while page 1 at
        // 0x100 stays 0x100.
        const int linear = (address >= 0x8000 ? page : 0) * 0x8000 + (address & 0x7FFF);
        entry->CreateMemMap(page, address, count, block, linear, 0);
        memory->Append(entry);
    }
};

HostTableList::HostTableList(int imageSize) : m_parts(std::make_unique<Parts>()) {
    C_IceTableList& list = *m_parts->list;
    list.AllocateImage(imageSize);
    uint8_t* image = list.GetImage();
    auto* phy = new C_PhyMemTab("PhyMem", 0);
    // Must exist before the first Page call, which maps onto it.
    m_parts->block = new C_PhyMemBlk("PhyMem", 1, 0, 2, imageSize, image);
    m_parts->block->SetImageExtent(image, image + imageSize);
    phy->Append(m_parts->block);
    list.Append(phy);
    m_parts->Page(0x10000000, "RAM1", 0, 0, 0xF00);
    m_parts->Page(0x10000000, "RAM2", 1, 0x100, 0x20);
    m_parts->Page(0x10010000, "Memory1", 0, 0x10A0, 0x6F60);
    m_parts->Page(0x10030000, "All Memory3", 0, 0xF20, 0xC0);
    // The external page ends at 0x400000 plus 0x8000, so smaller images go without it.
    if (imageSize >= 0x408000) {
        m_parts->Page(0x10020000, "ExtMemory1", 128, 0x8000, 0x8000);
    }
    list.Append(new C_ItemTab(kIceTableItems, "Internal", 0x20000000));
    list.Append(new C_ItemTab(kIceTableItems, "Bank", 0x20010000));
}

HostTableList::~HostTableList() = default;

IIceTableList* HostTableList::List() {
    return m_parts->list.get();
}

uint8_t* HostTableList::Image() {
    return m_parts->list->GetImage();
}

int HostTableList::ImageSize() const {
    return m_parts->list->GetImageSize();
}

} // namespace icetest
