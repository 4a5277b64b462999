// What the table-model tests share: a box access that records what it is asked and answers as
// told, and a small list with one physical block and one item table.
#pragma once

#include "IceTable/C_IceTabBase.h"
#include "IceTable/C_IceTableList.h"
#include "IceTable/C_Item.h"
#include "IceTable/C_ItemTab.h"
#include "IceTable/C_PhyMemBlk.h"
#include "IceTable/C_PhyMemTab.h"
#include "IceTable/IIceAccess.h"
#include "IceTable/IMemMap.h"

#include <memory>
#include <vector>

class FakeIceAccess final : public IIceAccess {
public:
    struct Read {
        int page, address, size;
        uint32_t tableBase;
    };
    int ReadBlock(int page, int address, int size, uint32_t tableBase) override {
        reads.push_back({page, address, size, tableBase});
        return readResult;
    }
    // A request as aligned fields (the record itself is packed).
    struct Write {
        int id, address, value, width;
    };
    int WriteItem(const sIceWriteRequest* request) override {
        writes.push_back({request->id, request->address, request->value, request->width});
        return writeResult;
    }

    int readResult = 0;
    int writeResult = 0;
    std::vector<Read> reads;
    std::vector<Write> writes;
};

// A list with a 0x100-byte image: table "PhyMem" with block "Blk" (id 1) over all of it, and the
// item table "Regs" (base 0x20000000) the test fills.
struct SmallList {
    SmallList() : list(std::make_unique<C_IceTableList>()) {
        list->AllocateImage(0x100);
        auto* phy = new C_PhyMemTab("PhyMem", 0);
        block = new C_PhyMemBlk("Blk", 1, 0, 2, 0x100, list->GetImage());
        block->SetImageExtent(list->GetImage(), list->GetImage() + 0x100);
        phy->Append(block);
        list->Append(phy);
        regs = new C_ItemTab(kIceTableItems, "Regs", 0x20000000);
        list->Append(regs);
    }
    // An item of the table mapped at `offset` of the image.
    C_Item* Add(const char* name, int id, int unit, int count, int offset, int shift, int address = -1) {
        auto* item = new C_Item(name, id, 1, unit, count, address);
        item->CreateMemMap(0, offset, 1, block, offset, shift);
        regs->Append(item);
        return item;
    }
    uint8_t* Image() { return list->GetImage(); }

    std::unique_ptr<C_IceTableList> list;
    C_PhyMemBlk* block = nullptr;
    C_ItemTab* regs = nullptr;
};
