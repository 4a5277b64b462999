/*
 * Keeps each block's record and its name at the same index, since one call appends both.
 */
#include "Common/ObjFile/C_CodeBlockList.h"

const sCodeBlock* C_CodeBlockList::GetAt(int index) const {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return &m_blocks[static_cast<size_t>(index)];
}

void C_CodeBlockList::Add(const sCodeBlock& block, const char* name) {
    m_blocks.push_back(block);
    m_names.Add(name);
}
