/*
 * Keeps numbered texts in one map behind a mutex, from which LoadStringA fills a caller's buffer.
 * Find returns a copy, so a text stays usable after another thread replaces or removes its entry.
 */
#include "Platform/StringTable.h"

#include <algorithm>
#include <cstring>

namespace platform {

StringTable& StringTable::Instance() {
    static StringTable table;
    return table;
}

void StringTable::Add(UINT id, std::string text) {
    std::lock_guard guard(m_lock);
    m_texts[id] = std::move(text);
}

void StringTable::Remove(UINT id) {
    std::lock_guard guard(m_lock);
    m_texts.erase(id);
}

std::optional<std::string> StringTable::Find(UINT id) const {
    std::lock_guard guard(m_lock);
    const auto it = m_texts.find(id);
    if (it == m_texts.end()) {
        return std::nullopt;
    }
    return it->second;
}

} // namespace platform

int LoadStringA(HINSTANCE module, UINT id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    buffer[0] = '\0';
    if (module == nullptr || !platform::IsThisModule(module)) {
        return 0;
    }
    const auto text = platform::StringTable::Instance().Find(id);
    if (!text) {
        return 0;
    }
    // One byte is kept for the terminator: with size 4, "Hello" becomes "Hel" and 3 is returned.
    const size_t n = std::min<size_t>(text->size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text->data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
