/*
 * Supplies the hash and the comparison that the table's base class works with, both blind to ASCII
 * case. Names that compare equal must also hash equal, or a lookup would search the wrong bucket.
 */
#include "Common/FileIO/C_SymbolTab.h"

#include "Common/Hash/HashString.h"
#include "Common/Strings/StringHelpers.h"

#include <cstring>

uint32_t C_SymbolTab::HashName(const char* name) {
    return name != nullptr ? HashStringFolded(name, std::strlen(name)) : HashStringFolded("", 0);
}

uint32_t C_SymbolTab::HashName(std::string_view name) {
    return HashStringFolded(name.data(), name.size());
}

// Only the letters A to Z are folded, so "Port" matches "PORT", while "[" and "{" stay different
// although they too are 32 apart. Bytes above 127 must match exactly.
bool C_SymbolTab::SameName(std::string_view stored, std::string_view name) {
    if (stored.size() != name.size()) {
        return false;
    }
    for (size_t i = 0; i < stored.size(); ++i) {
        char a = stored[i];
        char b = name[i];
        if (a != b) {
            a = a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a;
            b = b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b;
            if (a != b) {
                return false;
            }
        }
    }
    return true;
}

uint32_t C_SymbolTab::Hash(const sSymbol* record) const {
    return HashName(record->name.c_str());
}

int C_SymbolTab::Equal(const sSymbol* stored, const sSymbol* probe) const {
    return CompareTextNoCase(stored->name.c_str(), probe->name.c_str()) == 0 ? 1 : 0;
}
