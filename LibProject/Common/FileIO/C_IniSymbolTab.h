// The label table of one INI section: owns its entries and frees them with itself.
#pragma once

#include "Common/FileIO/C_SymbolTab.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One label of a section. A cleared label (RemoveLabel) keeps its entry with no value.
struct sIniLabel : sSymbol {
    std::optional<std::string> value;
    uint16_t flags = 0; // kept with the entry; nothing reads them
    uint32_t data = 0;
};

// The entries are made by Set and Store only, in blocks that the table owns (a section's labels take
// a few allocations, not one each), and end with the table.
class C_IniSymbolTab : public C_SymbolTab {
public:
    static constexpr uint32_t kInitialBuckets = 1000;
    static constexpr uint16_t kLoadFactor = 2;

    C_IniSymbolTab();
    ~C_IniSymbolTab() override = default;

    uint32_t Hash(const sSymbol* record) const override;

    // The entry of that name in any case, or null.
    sIniLabel* Find(const char* name) const;
    sIniLabel* Find(std::string_view name) const;
    // Stores a new entry with the name and value, or replaces the value of the entry of that name
    // (its first spelling stays). Null when the table cannot take another entry.
    sIniLabel* Set(const char* name, std::optional<std::string> value);
    // Set of a name and a value given as byte ranges (the INI reader's, straight from the text).
    sIniLabel* Store(std::string_view name, std::string_view value);
    // Entry `index` in iteration order (GetFirst/GetNext), or null outside 0..count-1. Walking the
    // entries with rising indexes costs one step each, not a walk from the start every time.
    sIniLabel* At(int index);

private:
    // Entries per block: at least the first, at most the largest.
    static constexpr size_t kFirstBlock = 8;
    static constexpr size_t kLargestBlock = 1024;

    sIniLabel* FindHashed(std::string_view name, uint32_t hash) const;
    // A new entry without a value, for a name known to be missing, added with the name's hash; null
    // when the table cannot take it.
    sIniLabel* Add(std::string_view name, uint32_t hash);

    // A default entry from the blocks, or null without memory.
    sIniLabel* NewEntry();

    std::vector<std::unique_ptr<sIniLabel[]>> m_blocks;
    size_t m_entryCapacity = 0; // entries in all blocks
    size_t m_lastBlockSize = 0;
    size_t m_lastBlockUsed = 0;
    int m_cursorIndex = -1;
    uint32_t m_cursorCount = 0;
    sIniLabel* m_cursorEntry = nullptr;
};
