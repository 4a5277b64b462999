/*
 * Reduces typed text to capital hex digits, plus X where allowed, cuts it to the limit and reports
 * whether the control must be rewritten.
 */
#include "Dialogs/C_HexEdit.h"

#include <cctype>

std::string C_HexEdit::Filter(std::string_view text, bool wildcard) {
    std::string kept;
    for (const char c : text) {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (std::isdigit(static_cast<unsigned char>(upper)) || (upper >= 'A' && upper <= 'F') ||
            (wildcard && upper == 'X')) {
            kept += upper;
        }
    }
    return kept;
}

bool C_HexEdit::OnChange(std::string_view typed) {
    std::string kept = Filter(typed, m_wildcard);
    if (m_limit != 0 && kept.size() > m_limit) {
        kept.resize(m_limit);
    }
    // Capitalising counts as mending too: typed "1f" becomes "1F" and returns true.
    const bool mended = kept != typed;
    m_text = std::move(kept);
    if (mended) {
        m_caret = m_text.size();
    }
    return mended;
}
