#include "Common/FileIO/C_IniSymbolTab.h"

#include <memory>
#include <utility>

C_IniSymbolTab::C_IniSymbolTab() : C_SymbolTab(kInitialBuckets, kLoadFactor, &C_IniSymbolTab::FreeEntry) {}

void C_IniSymbolTab::FreeEntry(sSymbol* record) {
    // Every record of this table was made by Set as an sIniLabel.
    delete static_cast<sIniLabel*>(record);
}

uint32_t C_IniSymbolTab::Hash(const sSymbol* record) const {
    return HashName(static_cast<const sIniLabel*>(record)->name.c_str());
}

sIniLabel* C_IniSymbolTab::Find(const char* name) const {
    sSymbol probe;
    probe.name = name != nullptr ? name : "";
    return static_cast<sIniLabel*>(Lookup(&probe));
}

sIniLabel* C_IniSymbolTab::Set(const char* name, std::optional<std::string> value) {
    if (sIniLabel* entry = Find(name)) {
        entry->value = std::move(value);
        return entry;
    }
    auto entry = std::make_unique<sIniLabel>();
    entry->name = name != nullptr ? name : "";
    entry->value = std::move(value);
    if (Insert(entry.get()) != -1) {
        return nullptr;
    }
    return entry.release();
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
