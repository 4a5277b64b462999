// String resources: each module carries a table of numbered texts compiled into it.
//
// Each deliverable links its own copy, so the table a module sees is its own; a text is
// registered once at static initialisation with a StringResource object.
#pragma once

#include "Platform/ModuleHandle.h"
#include "Platform/WinTypes.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

class StringTable {
public:
    // The table of the module this code is linked into.
    static StringTable& Instance();

    void Add(UINT id, std::string text);
    void Remove(UINT id);
    std::optional<std::string> Find(UINT id) const;

private:
    mutable std::mutex m_lock;
    std::map<UINT, std::string> m_texts;
};

// Registers one text at static initialisation: `static const StringResource s(171, "...");`
struct StringResource {
    StringResource(UINT id, const char* text) { StringTable::Instance().Add(id, text); }
};

} // namespace platform

// Win32 shape: copies resource `id` of `module` into the buffer (cut to size-1, terminated)
// and returns its length. Returns 0 with an empty buffer when the module is unset or is not
// this module, or when the id has no text.
int LoadStringA(HINSTANCE module, UINT id, char* buffer, int size);
