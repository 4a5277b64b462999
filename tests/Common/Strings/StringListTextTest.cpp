/*
 * Checks the conversions between a string list and its two flat forms, comma-separated text and a
 * double-NUL-terminated block, along with the list searches. The writers are run in two steps, a
 * null buffer to learn the size and then the real write, and Written wraps both with an overrun
 * check. The last conversion test sends a list out through the writer and back through the reader.
 */
#include "Common/Strings/StringListText.h"

#include "Common/Lists/C_CUStringList.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Appends to what the list already holds; it does not clear it first.
void Fill(C_CUStringList& list, std::initializer_list<const char*> texts) {
    for (const char* text : texts) {
        list.Add(text);
    }
}

std::vector<std::string> Texts(const C_CUStringList& list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list.GetCount(); ++i) {
        texts.emplace_back(list.GetAt(i));
    }
    return texts;
}

// Runs a writer the way callers do: size first, then a buffer of exactly that size, with
// guard bytes after it to catch a write past the size.
std::string Written(int (*writer)(const I_CUStringList*, char*), const I_CUStringList& list, int* size) {
    *size = writer(&list, nullptr);
    // The four guard bytes also keep the buffer from being empty when the size is 0, so the writer
    // gets a real pointer and not a null one, which would ask for the size again.
    std::vector<char> buffer(static_cast<size_t>(*size) + 4, '#');
    EXPECT_EQ(writer(&list, buffer.data()), *size);
    for (size_t i = static_cast<size_t>(*size); i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], '#') << "written past the reported size at " << i;
    }
    return std::string(buffer.data(), static_cast<size_t>(*size));
}

TEST(StringListText, CommaTextJoinsWithCommasAndReportsTheSize) {
    C_CUStringList list;
    int size = -1;
    EXPECT_EQ(Written(ListToCommaText, list, &size), "");
    EXPECT_EQ(size, 0) << "an empty list is reported as missing, and nothing is written";

    Fill(list, {"a", "bc"});
    // The size counts the terminator: "a", the comma, "bc" and NUL make 5. The explicit length
    // keeps that NUL in the expected string.
    EXPECT_EQ(Written(ListToCommaText, list, &size), std::string("a,bc\0", 5));
    EXPECT_EQ(size, 5);

    C_CUStringList withEmpty;
    Fill(withEmpty, {"", "x", ""});
    EXPECT_EQ(Written(ListToCommaText, withEmpty, &size), std::string(",x,\0", 4));
    EXPECT_EQ(ListToCommaText(nullptr, nullptr), 0);
}

// Each text ends with its own NUL and one more ends the list: 2 + 3 + 1 = 6. An empty list is that
// last NUL alone, so its size is 1 and not 0 as in the comma form.
TEST(StringListText, MultiSzEndsEachTextAndTheList) {
    C_CUStringList list;
    int size = -1;
    Fill(list, {"a", "bc"});
    EXPECT_EQ(Written(ListToMultiSz, list, &size), std::string("a\0bc\0\0", 6));
    EXPECT_EQ(size, 6);

    C_CUStringList empty;
    EXPECT_EQ(Written(ListToMultiSz, empty, &size), std::string("\0", 1));
    EXPECT_EQ(size, 1);
}

TEST(StringListText, MultiSzToListRefillsTheListUpToTheFirstEmptyText) {
    C_CUStringList list;
    Fill(list, {"old"});
    EXPECT_EQ(MultiSzToList("main.bin\0ext.bin\0\0ignored\0\0", &list), 1);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"main.bin", "ext.bin"}));

    EXPECT_EQ(MultiSzToList("\0\0", &list), 0);
    EXPECT_EQ(list.GetCount(), 0);

    // The call before emptied the list, so it is filled again to show that a null source also
    // clears it. Null returns 1, whereas a block without texts returns 0.
    Fill(list, {"old"});
    EXPECT_EQ(MultiSzToList(nullptr, &list), 1);
    EXPECT_EQ(list.GetCount(), 0);

    // A round trip through the writer gives the same list.
    C_CUStringList source;
    Fill(source, {"x", "yy", "zzz"});
    std::vector<char> buffer(static_cast<size_t>(ListToMultiSz(&source, nullptr)));
    ListToMultiSz(&source, buffer.data());
    EXPECT_EQ(MultiSzToList(buffer.data(), &list), 1);
    EXPECT_EQ(Texts(list), Texts(source));
}

TEST(StringListText, FindInListWithAndWithoutCase) {
    C_CUStringList list;
    EXPECT_EQ(FindInList("a", &list), -1);
    EXPECT_EQ(FindInList("a", nullptr), -1);
    // "Alpha" and "alpha" differ in case alone, so the exact search must pass over index 0 and
    // give 2, while the case-blind one stops at 0.
    Fill(list, {"Alpha", "beta", "alpha"});
    EXPECT_EQ(FindInList("alpha", &list), 2);
    EXPECT_EQ(FindInListNoCase("ALPHA", &list), 0);
    EXPECT_EQ(FindInList("gamma", &list), -1);
    EXPECT_EQ(IsInListNoCase("BETA", &list), 1);
    EXPECT_EQ(IsInListNoCase("bet", &list), 0);
    EXPECT_EQ(FindInList(nullptr, &list), -1);
}

} // namespace
