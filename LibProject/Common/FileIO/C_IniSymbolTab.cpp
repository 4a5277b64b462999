#include "Common/FileIO/C_IniSymbolTab.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

// No free callback: every record of this table is an entry of its blocks, which end with it.
C_IniSymbolTab::C_IniSymbolTab() : C_SymbolTab(kInitialBuckets, kLoadFactor, nullptr) {}

sIniLabel* C_IniSymbolTab::NewEntry() {
    if (m_lastBlockUsed == m_lastBlockSize) {
        // As many entries as all blocks before (at least the first block's), so the entries double
        // and at most half of the last block is ever left unused.
        const size_t size = std::clamp(m_entryCapacity, kFirstBlock, kLargestBlock);
        try {
            if (m_blocks.empty()) {
                m_blocks.reserve(4);
            }
            std::unique_ptr<sIniLabel[]> block(new sIniLabel[size]);
            m_blocks.push_back(std::move(block));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        m_entryCapacity += size;
        m_lastBlockSize = size;
        m_lastBlockUsed = 0;
    }
    return &m_blocks.back()[m_lastBlockUsed++];
}

uint32_t C_IniSymbolTab::Hash(const sSymbol* record) const {
    return HashName(static_cast<const sIniLabel*>(record)->name.c_str());
}

sIniLabel* C_IniSymbolTab::Find(const char* name) const {
    return Find(std::string_view(name != nullptr ? name : ""));
}

sIniLabel* C_IniSymbolTab::Find(std::string_view name) const {
    return FindHashed(name, HashName(name));
}

sIniLabel* C_IniSymbolTab::FindHashed(std::string_view name, uint32_t hash) const {
    return static_cast<sIniLabel*>(
        LookupHashed(hash, [name](const sSymbol* stored) { return SameName(stored->name, name); }));
}

sIniLabel* C_IniSymbolTab::Set(const char* name, std::optional<std::string> value) {
    const std::string_view key = name != nullptr ? name : "";
    const uint32_t hash = HashName(key);
    sIniLabel* entry = FindHashed(key, hash);
    if (entry == nullptr) {
        entry = Add(key, hash);
    }
    if (entry != nullptr) {
        entry->value = std::move(value);
    }
    return entry;
}

sIniLabel* C_IniSymbolTab::Store(std::string_view name, std::string_view value) {
    const uint32_t hash = HashName(name);
    sIniLabel* entry = FindHashed(name, hash);
    if (entry == nullptr) {
        entry = Add(name, hash);
    }
    if (entry != nullptr) {
        if (entry->value) {
            entry->value->assign(value);
        } else {
            entry->value.emplace(value);
        }
    }
    return entry;
}

sIniLabel* C_IniSymbolTab::Add(std::string_view name, uint32_t hash) {
    sIniLabel* entry = NewEntry();
    if (entry == nullptr) {
        return nullptr;
    }
    entry->name = name;
    if (InsertHashed(entry, hash) != -1) {
        // Not stored: the entry goes back, empty, to be handed out again.
        entry->name.clear();
        --m_lastBlockUsed;
        return nullptr;
    }
    return entry;
}

sIniLabel* C_IniSymbolTab::At(int index) {
    if (index < 0 || static_cast<uint32_t>(index) >= GetCount()) {
        return nullptr;
    }
    // Entries are only ever added, so an unchanged count means an unchanged iteration order.
    const bool follows = m_cursorEntry != nullptr && m_cursorCount == GetCount() && index >= m_cursorIndex;
    sSymbol* entry = nullptr;
    int at = 0;
    if (follows && index == m_cursorIndex) {
        return m_cursorEntry;
    }
    if (follows) {
        // GetNext continues from the last entry handed out, which was the cursor's.
        entry = GetNext();
        at = m_cursorIndex + 1;
    } else {
        entry = GetFirst();
    }
    for (; entry != nullptr && at < index; ++at) {
        entry = GetNext();
    }
    m_cursorIndex = index;
    m_cursorCount = GetCount();
    m_cursorEntry = static_cast<sIniLabel*>(entry);
    return m_cursorEntry;
}
