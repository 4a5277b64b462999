/*
 * Checks splitting of text at commas and semicolons, both by number through GetToken and all at
 * once through TokenizeToList. GetToken answers "" for an empty token as well as for one past the
 * end, while the list form ends at the first empty token, so "a,,c" has a third token "c" but
 * gives a list of "a" alone.
 */
#include "Common/Lists/C_CUTokenizer.h"

#include "Common/Lists/C_CUStringList.h"
#include "Common/Lists/StringListTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using liststest::All;
using liststest::Texts;

TEST(C_CUTokenizer, TokensAreCountedFromOneAndTrimmedOfBlanksAndTabs) {
    struct Case {
        const char* text;
        int index;
        const char* token;
    };
    // Index 0 is the whole text, trimmed at its ends but not split.
    const Case cases[] = {
        {"a, b ;c", 1, "a"},
        {"a, b ;c", 2, "b"},
        {"a, b ;c", 3, "c"},
        {"a, b ;c", 4, ""},
        {" \tx, y\t ", 0, "x, y"},
        {"rel/f.bin,/abs/f.bin", 2, "/abs/f.bin"},
        {"a,,c", 2, ""},
        {"a,,c", 3, "c"},
        {",b", 1, ""},
        {",b", 2, "b"},
        {"a\n,b", 1, "a\n"}, // a line feed is not a blank
        {"", 1, ""},
        {"", 0, ""},
        {nullptr, 1, ""},
    };
    for (const auto& c : cases) {
        const C_CUTokenizer tokenizer(c.text);
        EXPECT_EQ(tokenizer.GetToken(c.index).str(), c.token)
            << (c.text ? c.text : "(null)") << " #" << c.index;
    }

    // One tokenizer is asked for token 3 and then token 1, so a lookup must not use up the text.
    const C_CUTokenizer tokenizer("p;q;r");
    EXPECT_EQ(tokenizer.GetToken(3).str(), "r");
    EXPECT_EQ(tokenizer.GetToken(1).str(), "p") << "asking for an earlier token again";
}

TEST(C_CUTokenizer, TokenizeToListStopsAtTheFirstEmptyToken) {
    struct Case {
        const char* text;
        Texts tokens;
    };
    const Case cases[] = {
        {"a, b ;c", {"a", "b", "c"}}, {"a,,c", {"a"}}, {"a, ,c", {"a"}}, {",a", {}},
        {"a,b,", {"a", "b"}},         {"", {}},
    };
    for (const auto& c : cases) {
        C_CUStringList list;
        // The old entry must be gone afterwards, even when the text yields no token.
        list.Add("old");
        TokenizeToList(c.text, &list);
        EXPECT_EQ(All(list), c.tokens) << c.text;
    }

    // Null text, unlike "", leaves the list as it was.
    C_CUStringList untouched;
    untouched.Add("kept");
    TokenizeToList(nullptr, &untouched);
    EXPECT_EQ(All(untouched), Texts{"kept"});
}

TEST(C_CUTokenizer, ManySeparatorsNeedNoFixedBuffer) {
    std::string text;
    Texts expected;
    for (int i = 0; i < 1000; ++i) {
        expected.push_back("t" + std::to_string(i));
        text += expected.back() + (i % 2 != 0 ? ";" : ", ");
    }
    C_CUStringList list;
    TokenizeToList(text.c_str(), &list);
    EXPECT_EQ(All(list), expected);
    // Tokens count from one but the texts from t0, so token 777 is t776.
    EXPECT_EQ(C_CUTokenizer(text.c_str()).GetToken(777).str(), "t776");
}

} // namespace
