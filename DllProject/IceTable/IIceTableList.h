// The emulator table list as the driver and a host see it.
#pragma once

#include "IceTable/IceTableTypes.h"

#include <cstdint>

class IIceTabBase;
class ITableEntryBase;

class IIceTableList {
public:
    // Null when the list is empty, since null is the past-the-end position; check it before
    // GetNext, which throws on null.
    virtual POSITION GetHeadPosition() = 0;
    virtual POSITION FindIndex(int n) = 0;
    // Null position: std::invalid_argument.
    virtual IIceTabBase* GetNext(POSITION& position) = 0;
    virtual IIceTabBase* GetAt(POSITION position) = 0;
    virtual IIceTabBase* FindTableByAddress(uint32_t id) = 0;
    virtual ITableEntryBase* FindEntryByAddress(uint32_t id) = 0;
    virtual uint8_t* GetImage() = 0;
    virtual ITableEntryBase* FindEntryByName(const char* name) = 0;
    virtual ITableEntryBase* FindMemoryEntry(int page, uint32_t address, uint32_t tableBase) = 0;
    virtual ITableEntryBase* GetMemoryEntry(int tableIndex, int entryIndex) = 0;
    virtual void SnapshotImage() = 0;
    virtual intptr_t GetShadowOffset() = 0;
    // Until a shadow exists IMemMap::ReadPrevious answers 0, so create it before comparing values
    // with the previous image.
    virtual void CreateShadow() = 0;

protected:
    // Protected and not virtual, so no caller can delete a list through this interface.
    ~IIceTableList() = default;
};
