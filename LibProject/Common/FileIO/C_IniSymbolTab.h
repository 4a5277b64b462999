// The label table of one INI section: owns its entries and frees them with itself.
#pragma once

#include "Common/FileIO/C_SymbolTab.h"

#include <cstdint>
#include <optional>
#include <string>

// One label of a section. A cleared label (RemoveLabel) keeps its entry with no value.
struct sIniLabel : sSymbol {
    std::optional<std::string> value;
    uint16_t flags = 0; // kept with the entry; nothing reads them
    uint32_t data = 0;
};

class C_IniSymbolTab : public C_SymbolTab {
public:
    static constexpr uint32_t kInitialBuckets = 1000;
    static constexpr uint16_t kLoadFactor = 2;

    C_IniSymbolTab();
    ~C_IniSymbolTab() override = default;

    uint32_t Hash(const sSymbol* record) const override;

    // The entry of that name in any case, or null.
    sIniLabel* Find(const char* name) const;
    // Stores a new entry with the name and value, or replaces the value of the entry of that name
    // (its first spelling stays). Null when the table cannot take another entry.
    sIniLabel* Set(const char* name, std::optional<std::string> value);
    // Entry `index` in iteration order (GetFirst/GetNext), or null outside 0..count-1. Walking the
    // entries with rising indexes costs one step each, not a walk from the start every time.
    sIniLabel* At(int index);

private:
    static void FreeEntry(sSymbol* record);

    int m_cursorIndex = -1;
    uint32_t m_cursorCount = 0;
    sIniLabel* m_cursorEntry = nullptr;
};
