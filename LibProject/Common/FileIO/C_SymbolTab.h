// Hash table of named records, found by name without regard to case.
#pragma once

#include "Common/Hash/C_StLHashT.h"

#include <cstdint>
#include <string>
#include <string_view>

// What a symbol table keys on. Tables that keep more per name derive their records from it.
struct sSymbol {
    std::string name;
};

// Names that differ only in ASCII case are one name: the hash is taken over the case-folded bytes,
// so a name asked in any case lands in the bucket of the stored spelling. (Hashing the exact bytes
// while comparing without case would find another spelling only when both happened to share a
// bucket.)
class C_SymbolTab : public C_StLHashT<sSymbol> {
public:
    using C_StLHashT<sSymbol>::C_StLHashT;

    uint32_t Hash(const sSymbol* record) const override;
    int Equal(const sSymbol* stored, const sSymbol* probe) const override;
    ~C_SymbolTab() override = default;

    // HashString over the name with ASCII letters folded to lower case; a null name is empty.
    // Computed over the bytes in place (HashStringFolded), with no folded copy.
    static uint32_t HashName(const char* name);
    static uint32_t HashName(std::string_view name);
    // True when the two names are one name: the same length and the same bytes but for ASCII case
    // (what Equal says of names without a NUL in them).
    static bool SameName(std::string_view stored, std::string_view name);
};
