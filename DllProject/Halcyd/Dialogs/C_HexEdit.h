// The hex-digit edit: keeps 0-9 and A-F (and the wildcard X where allowed), in capitals, and
// drops everything else as it is typed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class C_HexEdit {
public:
    explicit C_HexEdit(bool wildcard = true, size_t limit = 0) : m_wildcard(wildcard), m_limit(limit) {}

    // What a change leaves in the edit; true when the text had to be mended (the caret then goes
    // to its end).
    bool OnChange(std::string_view typed);
    void SetText(std::string_view text) { OnChange(text); }
    const std::string& Text() const { return m_text; }
    size_t Caret() const { return m_caret; }
    size_t Limit() const { return m_limit; }

    static std::string Filter(std::string_view text, bool wildcard);

private:
    bool m_wildcard;
    size_t m_limit;
    std::string m_text;
    size_t m_caret = 0;
};
