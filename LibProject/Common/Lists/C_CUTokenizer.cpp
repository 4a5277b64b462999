/*
 * Cuts a text at its separators once, in the constructor, and answers GetToken from the stored
 * pieces; TokenizeToList copies them into a string list until it meets an empty one.
 */
#include "Common/Lists/C_CUTokenizer.h"

#include "Common/Lists/C_CUStringList.h"

namespace {

constexpr const char* kTokenTrimSet = " \t";

C_CUString Trimmed(C_CUString text) {
    text.TrimLeft(kTokenTrimSet);
    text.TrimRight(kTokenTrimSet);
    return text;
}

} // namespace

C_CUTokenizer::C_CUTokenizer(const char* text) : m_text(text) {
    if (m_text.IsEmpty()) {
        return;
    }
    const std::string& whole = m_text.str();
    size_t start = 0;
    for (;;) {
        const size_t end = whole.find_first_of(",;", start);
        if (end == std::string::npos) {
            // After a closing separator start equals the length, which substr accepts, so "a,"
            // gives the token a and an empty one.
            m_tokens.push_back(Trimmed(whole.substr(start)));
            break;
        }
        m_tokens.push_back(Trimmed(whole.substr(start, end - start)));
        start = end + 1;
    }
}

C_CUString C_CUTokenizer::GetToken(int index) const {
    if (index <= 0) {
        return Trimmed(m_text);
    }
    if (static_cast<size_t>(index) > m_tokens.size()) {
        return C_CUString();
    }
    return m_tokens[static_cast<size_t>(index) - 1];
}

void TokenizeToList(const char* text, C_CUStringList* list) {
    if (text == nullptr || list == nullptr) {
        return;
    }
    list->RemoveAll();
    const C_CUTokenizer tokenizer(text);
    for (int index = 1;; ++index) {
        const C_CUString token = tokenizer.GetToken(index);
        // A missing token ends the loop just as an empty field does: "a, b;;c" adds a and b but
        // not c.
        if (token.IsEmpty()) {
            break;
        }
        list->Add(token.c_str());
    }
}
