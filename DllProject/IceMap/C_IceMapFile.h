// Builds the emulator table list of a chip and serialises it.
#pragma once

#include "IceMap/sPhyBlockSet.h"
#include "IceTable/C_IceTableList.h"

#include <cstdint>
#include <memory>
#include <vector>

class C_IceMapFile {
public:
    C_IceMapFile() = default;
    C_IceMapFile(const C_IceMapFile&) = delete;
    C_IceMapFile& operator=(const C_IceMapFile&) = delete;
    virtual ~C_IceMapFile();

    // Builds a new list (the one of an earlier build goes); 1. A bad SFR description throws
    // std::runtime_error with the message for the user.
    virtual int Build();
    // Hooks at the end of Build, the second called first.
    virtual void OnBuilt() {}
    virtual void OnTablesBuilt() {}
    virtual void BuildSfrTables(C_IceTableList& list, const sPhyBlockSet& blocks) = 0;
    virtual void BuildMemoryTables(C_IceTableList& list, const sPhyBlockSet& blocks) = 0;
    virtual sPhyBlockSet BuildPhysicalBlocks(C_IceTableList& list) = 0;
    // Writes the list to `path`: 0 when written whole (or when there is no list), 1 when the file
    // cannot be created or written whole.
    virtual int Save(const char* path);

    // The serialised list; empty without one.
    std::vector<uint8_t> SaveToBytes();
    C_IceTableList* GetList() const { return m_list.get(); }
    std::unique_ptr<C_IceTableList> TakeList() { return std::move(m_list); }

protected:
    std::unique_ptr<C_IceTableList> m_list;
};
