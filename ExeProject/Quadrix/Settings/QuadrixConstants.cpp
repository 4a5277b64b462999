// GCC 12 reports a maybe-uninitialized std::function inside the library's regex compiler once it
// is inlined with optimisation and the sanitizers; the report is false, and this file is the one
// place where patterns are compiled.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "Settings/QuadrixConstants.h"

std::regex CompileToolPattern(const char* pattern) {
    return std::regex(pattern, std::regex::ECMAScript);
}

const sToolOutputPatterns& GetToolOutputPatterns() {
    static const sToolOutputPatterns patterns;
    return patterns;
}

std::string_view GetChipIdName(int32_t id) {
    for (const sChipIdItem& item : g_ChipIdTable) {
        if (item.Id == id) {
            return item.Name;
        }
    }
    return {};
}

int32_t GetChipIdByName(std::string_view name) {
    for (const sChipIdItem& item : g_ChipIdTable) {
        if (item.Name == name) {
            return item.Id;
        }
    }
    return 0;
}
