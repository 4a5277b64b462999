#include "Common/FileIO/C_SymbolTab.h"

#include "Common/Hash/HashString.h"
#include "Common/Strings/StringHelpers.h"

uint32_t C_SymbolTab::HashName(const char* name) {
    std::string folded = name != nullptr ? name : "";
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return HashString(folded.c_str());
}

uint32_t C_SymbolTab::Hash(const sSymbol* record) const {
    return HashName(record->name.c_str());
}

int C_SymbolTab::Equal(const sSymbol* stored, const sSymbol* probe) const {
    return CompareTextNoCase(stored->name.c_str(), probe->name.c_str()) == 0 ? 1 : 0;
}
