// Splits a text at ',' and ';' into tokens trimmed of blanks and tabs. An empty field (two
// separators in a row, or only blanks) is an empty token. There is no limit on the number of
// separators.
#pragma once

#include "Common/Strings/C_CUString.h"

#include <vector>

class C_CUStringList;

class C_CUTokenizer {
public:
    explicit C_CUTokenizer(const char* text); // a null text is the empty text

    // Token `index` counted from 1, "" when it does not exist; index 0 or below gives the whole
    // text trimmed of blanks and tabs.
    C_CUString GetToken(int index) const;

private:
    C_CUString m_text;
    std::vector<C_CUString> m_tokens;
};

// Clears `list` and adds the tokens of `text` in order up to the first empty one. A null text
// leaves the list untouched.
void TokenizeToList(const char* text, C_CUStringList* list);
