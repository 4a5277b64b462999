/*
 * Pins down how C_CUString treats its text: null input, copying, searching, trimming, replacing,
 * tab stops, case, formatting and loading from string resources. Most tests run a table of inputs
 * through one method and compare both the stored text and the returned value, since the editing
 * methods change the object in place. The formatting and resource tests also touch process-wide
 * state, the numeric locale and g_hInstance, and put it back before later tests run.
 */
#include "Common/Strings/C_CUString.h"

#include "Common/Sys/ModuleInstance.h"
#include "Platform/StringTable.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(C_CUString, NullTextsAreEmptyAndConcatenationAppendsNothingForThem) {
    // The null is held in a typed variable so that the const char* overloads of the constructor,
    // the assignment and operator+ are the ones called.
    const char* none = nullptr;
    EXPECT_EQ(C_CUString(none).str(), "");
    C_CUString s("x");
    s = none;
    EXPECT_TRUE(s.IsEmpty());

    const C_CUString ab("ab");
    EXPECT_EQ((ab + C_CUString("cd")).str(), "abcd");
    EXPECT_EQ((ab + 'c').str(), "abc");
    EXPECT_EQ((ab + "cd").str(), "abcd");
    EXPECT_EQ(('z' + ab).str(), "zab");
    EXPECT_EQ(("yz" + ab).str(), "yzab");
    EXPECT_EQ((ab + none).str(), "ab");
    EXPECT_EQ((none + ab).str(), "ab");
    EXPECT_EQ(ab.str(), "ab") << "operators return new values";
}

TEST(C_CUString, CopiesOwnTheirBytesAndSelfAssignmentKeepsTheValue) {
    C_CUString a("one");
    C_CUString b(a);
    // If the copy shared its buffer with the source, this would turn "one" into "ONE" in both.
    b.MakeUpper();
    EXPECT_EQ(a.str(), "one");
    C_CUString& alias = a;
    // Both assignments read from the storage they replace, so clearing or freeing it before the
    // copy would lose the text.
    a = alias;
    a = a.c_str(); // a text pointing into the value itself
    EXPECT_EQ(a.str(), "one");
}

TEST(C_CUString, FindGivesTheFirstIndexOrMinusOne) {
    EXPECT_EQ(C_CUString("a.b.c").Find('.'), 1);
    EXPECT_EQ(C_CUString("abc").Find('x'), -1);
    EXPECT_EQ(C_CUString().Find('a'), -1);
}

// The two results come from separate objects: left is the input after TrimLeft alone, right the
// input after TrimRight alone.
struct TrimCase {
    const char* input;
    const char* set; // null: the default set
    const char* left;
    const char* right;
};

TEST(C_CUString, TrimsTheGivenSetFromEitherEnd) {
    // Trimming goes byte by byte, not by UTF-8 character. In the last row the set holds just the
    // lead byte 0xC3, so TrimLeft removes it and leaves 0xA9 at the front, while TrimRight stops
    // at once because the final byte is 0xA9.
    const TrimCase cases[] = {
        {"\t x \n", nullptr, "x \n", "\t x"},
        {"\r x \r", nullptr, "\r x \r", "\r x \r"}, // carriage return is not in the default set
        {" \t\n \n", nullptr, "", ""},
        {"", nullptr, "", ""},
        {"xxabxx", "x", "abxx", "xxab"},
        {"-=a=-", "=-", "a=-", "-=a"},
        {"abc", "abc", "", ""},
        {"\xC3\xA9t\xC3\xA9", "\xC3", "\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}, // bytes above 0x7F
    };
    for (const auto& c : cases) {
        C_CUString left(c.input);
        C_CUString right(c.input);
        if (c.set == nullptr) {
            left.TrimLeft();
            right.TrimRight();
        } else {
            left.TrimLeft(c.set);
            right.TrimRight(c.set);
        }
        EXPECT_EQ(left.str(), c.left) << '"' << c.input << "\" set " << (c.set ? c.set : "default");
        EXPECT_EQ(right.str(), c.right) << '"' << c.input << "\" set " << (c.set ? c.set : "default");
    }

    C_CUString one("..a..");
    one.TrimLeft('.');
    one.TrimRight('.');
    EXPECT_EQ(one.str(), "a");
}

// Matching goes from left to right and continues after each match. In "aaa" the pair at index 0
// becomes "b" and the single "a" left over cannot match, so the result is "ba" with a count of 1.
// An empty or null search text counts 0 and changes nothing, while a null replacement deletes the
// matches.
TEST(C_CUString, ReplaceCountsNonOverlappingOccurrences) {
    struct Case {
        const char *input, *from, *to, *result;
        int count;
    };
    const Case cases[] = {
        {"aaaa", "aa", "b", "bb", 2},
        {"aaa", "aa", "b", "ba", 1},
        {"abcabc", "bc", "XYZ", "aXYZaXYZ", 2},
        {"abc", "x", "y", "abc", 0},
        {"abc", "", "y", "abc", 0},
        {"a-b-c", "-", "", "abc", 2},
        {"a-b", "-", nullptr, "ab", 1},
        {"ab", "ab", "abab", "abab", 1}, // the replacement is not searched again
    };
    for (const auto& c : cases) {
        C_CUString s(c.input);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count) << c.input << " " << c.from;
        EXPECT_EQ(s.str(), c.result) << c.input << " " << c.from;
    }
    C_CUString s("abc");
    EXPECT_EQ(s.Replace(static_cast<const char*>(nullptr), "x"), 0);

    C_CUString banana("banana");
    EXPECT_EQ(banana.Replace('a', 'b'), 3);
    EXPECT_EQ(banana.str(), "bbnbnb");
}

TEST(C_CUString, LeftRightAndReverse) {
    const C_CUString s("abcdef");
    struct Case {
        int n;
        const char *left, *right;
    };
    // The count is clamped to the text: 9 of 6 characters gives the whole text, and a negative
    // count gives an empty one.
    const Case cases[] = {
        {2, "ab", "ef"}, {6, "abcdef", "abcdef"}, {9, "abcdef", "abcdef"}, {0, "", ""}, {-3, "", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(s.Left(c.n).str(), c.left) << c.n;
        EXPECT_EQ(s.Right(c.n).str(), c.right) << c.n;
    }
    C_CUString r("abc");
    r.Reverse();
    EXPECT_EQ(r.str(), "cba");
}

// The return value tells whether a tab was expanded, not how many: "\ta\tb" has two tabs and still
// gives 1. Each tab fills up to the next multiple of the width, so after "ab" with width 4 it
// becomes two spaces, but after "abcd", already on a stop, it becomes four.
TEST(C_CUString, ExpandTabsMovesTextToTheNextStop) {
    struct Case {
        const char* input;
        int width;
        const char* result;
        int expanded;
    };
    const Case cases[] = {
        {"ab\tc", 4, "ab  c", 1},    {"abcd\te", 4, "abcd    e", 1}, {"\ta\tb", 4, "    a   b", 1},
        {"a\t\tb", 3, "a     b", 1}, {"abc", 4, "abc", 0},           {"a\tb", 1, "a b", 1},
        {"a\tb", 0, "a\tb", 0}, // no stops at all: left alone
    };
    for (const auto& c : cases) {
        C_CUString s(c.input);
        EXPECT_EQ(s.ExpandTabs(c.width), c.expanded) << c.input;
        EXPECT_EQ(s.str(), c.result) << c.input;
    }
}

// The bytes C3 89 and C3 A9 are an upper and a lower case accented letter in UTF-8; neither
// changes in either direction. The AnsiToOem and OemToAnsi pair must likewise give back the same
// bytes.
TEST(C_CUString, CaseChangeFoldsAsciiOnly) {
    C_CUString s("Ab\xC3\x89z-\xC3\xA9");
    s.MakeUpper();
    EXPECT_EQ(s.str(), "AB\xC3\x89Z-\xC3\xA9");
    s.MakeLower();
    EXPECT_EQ(s.str(), "ab\xC3\x89z-\xC3\xA9");
    s.AnsiToOem();
    s.OemToAnsi();
    EXPECT_EQ(s.str(), "ab\xC3\x89z-\xC3\xA9");
}

TEST(C_CUString, FormatIsBoundedAndReturnsTheValue) {
    C_CUString s("old");
    EXPECT_EQ(s.Format("%s=%d 0x%04X", "n", -5, 0xABu).str(), "n=-5 0x00AB");
    EXPECT_EQ(s.str(), "n=-5 0x00AB");

    // The full result would be 20002 characters. The cut keeps the first kFormatLimit of them, so
    // the "<" stays, one "x" fewer than the limit follows, and the closing ">" is lost.
    const std::string big(20000, 'x');
    s.Format("<%s>", big.c_str());
    EXPECT_EQ(s.GetLength(), C_CUString::kFormatLimit);
    EXPECT_EQ(s.str(), "<" + std::string(C_CUString::kFormatLimit - 1, 'x'));
}

TEST(C_CUString, FormatRunsInParallelThreads) {
    std::vector<std::thread> threads;
    // Each thread counts matches in its own element, so the counters need no lock, and they are
    // read after the joins.
    std::vector<int> good(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &good] {
            for (int i = 0; i < 200; ++i) {
                C_CUString s;
                // The thread number and a letter of its own fill the text, so a formatting buffer
                // shared between threads would show up as a mismatch.
                s.Format("%d:%d:%s", t, i, std::string(500, static_cast<char>('a' + t)).c_str());
                const std::string expect = std::to_string(t) + ":" + std::to_string(i) + ":" +
                                           std::string(500, static_cast<char>('a' + t));
                good[static_cast<size_t>(t)] += s.str() == expect ? 1 : 0;
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(good, std::vector<int>(8, 200));
}

TEST(C_CUString, FormatWritesNumbersWithADotWhateverTheLocale) {
    const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
    // The pointer setlocale returns may be overwritten by a later call, so the name is copied
    // before the loop switches locales.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    bool switched = false;
    for (const char* name : commaLocales) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = true;
            break;
        }
    }
    if (!switched) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    C_CUString s;
    s.Format("%.2f", 1.5);
    // The locale belongs to the whole process, so it is restored before the check. The skip above
    // needs no restore, because a failed setlocale changes nothing.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(s.str(), "1.50");
}

// Points the library's module handle at this executable for one test.
class ModuleHandleScope {
public:
    // The old handle is saved in the initializer, before the body replaces it; the destructor then
    // restores it even when a test returns early.
    explicit ModuleHandleScope(HINSTANCE handle) : m_saved(g_hInstance) { g_hInstance = handle; }
    ~ModuleHandleScope() { g_hInstance = m_saved; }
    // A copy would restore the saved handle a second time, possibly over a newer one.
    ModuleHandleScope(const ModuleHandleScope&) = delete;
    ModuleHandleScope& operator=(const ModuleHandleScope&) = delete;

private:
    HINSTANCE m_saved;
};

TEST(C_CUString, LoadStringNeedsTheModuleHandle) {
    static const platform::StringResource text(0x7E01, "Load '%s' failed");
    C_CUString s("kept");
    {
        // The inner block ends this scope before the next one starts, so the second scope saves
        // the original handle and not null.
        ModuleHandleScope unset(nullptr);
        EXPECT_EQ(s.LoadString(0x7E01), 0);
        EXPECT_EQ(s.str(), "kept") << "without a module handle the value stays";
    }
    ModuleHandleScope set(platform::ThisModule());
    EXPECT_EQ(s.LoadString(0x7E01), 1);
    EXPECT_EQ(s.str(), "Load '%s' failed");
    // No text is registered under 0x7E02. Unlike the call without a handle, which also returns 0,
    // this one clears the value.
    EXPECT_EQ(s.LoadString(0x7E02), 0);
    EXPECT_EQ(s.str(), "") << "a missing text empties the value";
}

} // namespace
