// The block table of an object file: one record per code block and the blocks' names.
#pragma once

#include "Common/Lists/C_CUStringList.h"
#include "Platform/WinTypes.h"

#include <cstddef>
#include <vector>

// One 20-byte record of the table, as stored (offsets count from the start of the file).
struct sCodeBlock {
    DWORD nameOffset;
    DWORD nameLength;
    DWORD codeOffset;
    DWORD codeLength;
    DWORD reserved; // kept, not interpreted
};
static_assert(sizeof(sCodeBlock) == 20);

class C_CodeBlockList {
public:
    C_CodeBlockList() = default;
    C_CodeBlockList(const C_CodeBlockList&) = delete;
    C_CodeBlockList& operator=(const C_CodeBlockList&) = delete;

    // The index-th record, null when out of range.
    const sCodeBlock* GetAt(int index) const;
    int GetCount() const { return static_cast<int>(m_blocks.size()); }
    // The blocks' names, in record order.
    const C_CUStringList& GetNames() const { return m_names; }

    void Add(const sCodeBlock& block, const char* name);

private:
    std::vector<sCodeBlock> m_blocks;
    C_CUStringList m_names;
};
