/*
 * Covers what an item answers for its section: text, flags, numbers, lists, references to other
 * sections, and values inherited through ISA. Most tests build items over one INI file loaded by
 * the fixture, while the deep and cyclic cases check that the inheritance walk ends. Items keep
 * their answers, so several tests compare addresses or change the file underneath. The last tests
 * cover items whose section or file is absent, items built from a path, and the exception for a
 * null name.
 */
#include "Common/ChipInfo/C_ItemProperty.h"

#include "ChipInfoFixture.h"
#include "Common/ChipInfo/C_HResultException.h"
#include "Common/FileIO/C_CUIniFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class C_ItemPropertyTest : public ChipInfoFixture {
protected:
    C_ItemPropertyTest() : m_ini(ChipInfoData("items.cfg").c_str()) {}
    // A fatal failure in SetUp keeps the test body from running, so no test works on a file that
    // did not load.
    void SetUp() override { ASSERT_TRUE(m_ini.Load()) << m_ini.GetErrorText(); }

    // Each call builds a separate item with its own kept answers, while the INI object stays
    // shared and is owned by the fixture.
    std::unique_ptr<C_ItemProperty> Item(const char* section) {
        return std::make_unique<C_ItemProperty>(&m_ini, section);
    }

    static std::vector<std::string> Strings(C_ItemProperty& item, const char* label) {
        int count = -1;
        const char** list = item.GetStringList(label, &count);
        // The rule that callers rely on: a list is null exactly when its count is 0. The -1 start
        // shows that the count was written at all.
        EXPECT_EQ(list == nullptr, count == 0) << label;
        return list != nullptr ? std::vector<std::string>(list, list + count) : std::vector<std::string>();
    }
    template <class T> static std::vector<T> Values(T* list, int count) {
        EXPECT_EQ(list == nullptr, count == 0);
        return list != nullptr ? std::vector<T>(list, list + count) : std::vector<T>();
    }

    C_CUIniFile m_ini;
};

TEST_F(C_ItemPropertyTest, ScalarGettersReadTheValueAsTextFlagAndNumber) {
    // The expected answers for one label. The present and ok fields are the extra results of
    // GetBoolEx and GetIntEx, which tell a real 0 from a value that is missing or unreadable.
    struct Case {
        const char* label;
        std::optional<std::string> text;
        int flag;
        int present;
        int number;
        int ok;
    };
    // Two kinds of failure differ in the number column: an absent or empty value gives -1, while
    // text that is no whole number gives 0, both with ok at 0. As flags, "0" and "false" in either
    // case are off, but "no" and "off" count as on.
    const Case cases[] = {
        {"Size", "64", 1, 1, 64, 1},    // own value hides the inherited one
        {"Voltage", "3.3", 1, 1, 0, 0}, // inherited from [Base]; no whole number
        {"Empty", "", 0, 0, -1, 0},          {"Missing", std::nullopt, 0, 0, -1, 0},
        {"Zero", "0", 0, 1, 0, 1},           {"FalseWord", "FALSE", 0, 1, 0, 0},
        {"FalseLower", "false", 0, 1, 0, 0}, {"No", "no", 1, 1, 0, 0},
        {"Off", "off", 1, 1, 0, 0},          {"Hex", "0x10", 1, 1, 16, 1},
        {"HexSuffix", "1Fh", 1, 1, 31, 1},   {"Binary", "11b", 1, 1, 3, 1},
        {"Word", "x", 1, 1, 0, 0},           {"Comment", "value", 1, 1, 0, 0},
    };
    auto chip = Item("Chip");
    ASSERT_EQ(chip->IsLoaded(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const char* text = chip->GetString(c.label);
        EXPECT_EQ(text != nullptr ? std::optional<std::string>(text) : std::nullopt, c.text);
        // Compares pointers, so GetValue has to return the very text that GetString returned.
        EXPECT_EQ(chip->GetValue(c.label), text);
        EXPECT_EQ(chip->GetBool(c.label), c.flag);
        int present = -1;
        EXPECT_EQ(chip->GetBoolEx(c.label, &present), c.flag);
        EXPECT_EQ(present, c.present);
        EXPECT_EQ(chip->GetInt(c.label), c.number);
        int ok = -1;
        EXPECT_EQ(chip->GetIntEx(c.label, &ok), c.number);
        EXPECT_EQ(ok, c.ok);
    }
    // A null label counts as absent and does not crash.
    EXPECT_EQ(chip->GetString(nullptr), nullptr);
}

TEST_F(C_ItemPropertyTest, ListsAreCutAtCommasInsideBraces) {
    auto chip = Item("Chip");
    EXPECT_EQ(Strings(*chip, "Numbers"), (std::vector<std::string>{"1", "0x10", "11b", "x"}));
    int count = -1;
    int* numbers = chip->GetIntList("Numbers", &count);
    EXPECT_EQ(Values(numbers, count), (std::vector<int>{1, 16, 3})); // "x" is left out
    int* flags = chip->GetBoolList("Flags", &count);
    EXPECT_EQ(Values(flags, count), (std::vector<int>{0, 0, 1, 1}));
    // Runs of commas count as one; a piece of blanks is an empty item.
    EXPECT_EQ(Strings(*chip, "Commas"), (std::vector<std::string>{"a", "b", "", "c"}));

    // None of these labels yields a list, whether the value is a scalar, empty or not there; all
    // three list getters must then agree on null and 0.
    for (const char* label : {"NoBraces", "Braces", "Missing", "Empty", "Size"}) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(Strings(*chip, label).empty());
        count = -1;
        EXPECT_EQ(chip->GetIntList(label, &count), nullptr);
        EXPECT_EQ(count, 0);
        count = -1;
        EXPECT_EQ(chip->GetBoolList(label, &count), nullptr);
        EXPECT_EQ(count, 0);
        count = -1;
        EXPECT_EQ(chip->GetItemArray(label, &count), nullptr);
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(chip->GetStringList(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);

    // Cached per label: the same arrays every time.
    EXPECT_EQ(chip->GetStringList("Numbers", &count), chip->GetStringList("Numbers", &count));
    // Compares with the pointers from the start of the test, so the calls made for other labels in
    // between have not replaced these arrays.
    EXPECT_EQ(chip->GetIntList("Numbers", &count), numbers);
    EXPECT_EQ(chip->GetBoolList("Flags", &count), flags);
}

TEST_F(C_ItemPropertyTest, ReferencesGiveOneOwnedItemPerSectionName) {
    auto chip = Item("Chip");
    C_ItemProperty* base = chip->GetItem("Ref");
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base->GetSectionName(), "Base");
    EXPECT_EQ(base->IsLoaded(), 1);
    EXPECT_STREQ(base->GetString("Voltage"), "3.3");
    EXPECT_EQ(base->GetIniFile(), nullptr); // it shares the chip's files
    // Two labels naming the same section share one item, so the chip owns a single object for
    // [Base].
    EXPECT_EQ(chip->GetItem("SameRef"), base);

    int count = 0;
    C_ItemProperty** items = chip->GetItemArray("Items", &count);
    ASSERT_EQ(count, 3); // "Chip" has no brackets
    EXPECT_EQ(items[0], base);
    EXPECT_STREQ(items[1]->GetSectionName(), "Other");
    EXPECT_STREQ(items[1]->GetString("Size"), "128");
    EXPECT_EQ(items[2], base);

    // A reference to a section that does not exist keeps the name it was given, which sets it
    // apart from the nameless case below.
    C_ItemProperty* ghost = chip->GetItem("Ghost");
    EXPECT_STREQ(ghost->GetSectionName(), "Nowhere");
    EXPECT_EQ(ghost->IsLoaded(), 0);
    EXPECT_EQ(ghost->GetString("Size"), nullptr);

    // Anything else is the empty item: not loaded, absent everywhere, one for every such label.
    C_ItemProperty* empty = chip->GetItem("Bare");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->IsLoaded(), 0);
    EXPECT_EQ(empty->GetString("Size"), nullptr);
    EXPECT_EQ(empty->GetInt("Size"), -1);
    EXPECT_EQ(empty->IsA("Chip"), 0);
    // A missing label and a null label end in the same shared object as the value without
    // brackets, so callers can chain calls on the result.
    EXPECT_EQ(chip->GetItem("Missing"), empty);
    EXPECT_EQ(chip->GetItem(nullptr), empty);
}

TEST_F(C_ItemPropertyTest, IsaItemsAnswerWhatTheSectionLacksDepthFirst) {
    auto chip = Item("Chip");
    // An item is a kind of its own section as well as of the sections it inherits from.
    EXPECT_EQ(chip->IsA("Chip"), 1);
    EXPECT_EQ(chip->IsA("Base"), 1);
    EXPECT_EQ(chip->IsA("base"), 0); // names are compared exactly
    EXPECT_EQ(chip->IsA("Other"), 0);
    EXPECT_STREQ(chip->GetString("Family"), "Speech");
    EXPECT_EQ(chip->GetItem("Ref"), chip->GetItem("SameRef")); // the "ISA" item is the referenced one

    // "B" has no brackets and is ignored.
    auto mixed = Item("Mixed");
    // Labels from both [A] and [D] are found, so the bad entry between them does not end the list.
    EXPECT_STREQ(mixed->GetString("FromA"), "a");
    EXPECT_STREQ(mixed->GetString("FromD"), "d");
    EXPECT_EQ(mixed->GetString("FromB"), nullptr);
    EXPECT_EQ(mixed->IsA("A"), 1);
    EXPECT_EQ(mixed->IsA("D"), 1);
    EXPECT_EQ(mixed->IsA("B"), 0);

    // [Left] leads to [Deep], which answers before [Right].
    auto first = Item("First");
    // Depth first means that what [Left] inherits is asked before the next entry of [First]
    // itself.
    EXPECT_STREQ(first->GetString("Shared"), "deep");
    EXPECT_EQ(first->IsA("Deep"), 1);
    EXPECT_EQ(first->IsA("Right"), 1);
}

TEST_F(C_ItemPropertyTest, AnIsaCycleEndsTheWalkAndCountsAsAbsent) {
    for (const char* section : {"Self", "CycleA", "CycleB", "CaseCycle"}) {
        SCOPED_TRACE(section);
        auto item = Item(section);
        // A label that nobody has sends the walk around the whole circle, so this returns only if
        // visited sections are remembered.
        EXPECT_EQ(item->GetString("Missing"), nullptr);
        EXPECT_EQ(item->GetInt("Missing"), -1);
        EXPECT_EQ(item->IsA("Nothing"), 0);
        EXPECT_EQ(item->IsA(section), 1);
    }
    auto self = Item("Self");
    EXPECT_STREQ(self->GetString("Own"), "self");
    auto cycleA = Item("CycleA");
    EXPECT_STREQ(cycleA->GetString("FromB"), "b");
    EXPECT_EQ(cycleA->IsA("CycleB"), 1);
    auto cycleB = Item("CycleB");
    EXPECT_STREQ(cycleB->GetString("FromA"), "a");
    // A name in another case still is the item's own name, and the walk goes on past it.
    auto caseCycle = Item("CaseCycle");
    // The other spelling appears in the section's own ISA list, which is why the exact comparison
    // succeeds here.
    EXPECT_EQ(caseCycle->IsA("casecycle"), 1);
    EXPECT_STREQ(caseCycle->GetString("Voltage"), "3.3");
}

TEST_F(C_ItemPropertyTest, ManyRoutesToOneSectionAreWalkedOnce) {
    // Every level names the next one twice, in two spellings: walked route by route that would be
    // 2^60 visits.
    std::string text;
    constexpr int kLevels = 10000;
    for (int level = 0; level < kLevels; ++level) {
        const std::string next = std::to_string(level + 1);
        // Level 0, for example, becomes "[L0]" with "ISA = [L1], [l1]". Both spellings mean the
        // same section, so the visited check must ignore letter case.
        text += "[L" + std::to_string(level) + "]\nISA = [L" + next + "], [l" + next + "]\n";
    }
    text += "[L" + std::to_string(kLevels) + "]\nBottom = found\n";
    C_CUIniFile ini;
    ini.LoadFromMemory(text);
    C_ItemProperty top(&ini, "L0");
    // The absent label is the costly question, because no early hit can cut the walk short.
    EXPECT_EQ(top.GetString("Missing"), nullptr);
    EXPECT_EQ(top.IsA("Nowhere"), 0);
    EXPECT_STREQ(top.GetString("Bottom"), "found");
    // The lower-case name occurs only as the second entry of a list. It must still be known,
    // although its section has already been reached through the first entry.
    EXPECT_EQ(top.IsA("l60"), 1);
}

TEST_F(C_ItemPropertyTest, ALongIsaChainIsWalkedWithoutDeepRecursion) {
    // Each section inherits from the next: walked (and ended) by recursion, the chain would
    // overflow the stack.
    constexpr int kLevels = 10000;
    std::string text;
    for (int level = 0; level < kLevels; ++level) {
        text += "[L" + std::to_string(level) + "]\nISA = [L" + std::to_string(level + 1) + "]\n";
    }
    text += "[L" + std::to_string(kLevels) + "]\nBottom = found\n";
    C_CUIniFile ini;
    ini.LoadFromMemory(text);
    {
        // The inner block destroys the item while the INI object still exists, and the chain of
        // inherited items must come apart without deep recursion too.
        C_ItemProperty top(&ini, "L0");
        EXPECT_STREQ(top.GetString("Bottom"), "found");
        EXPECT_EQ(top.GetString("Missing"), nullptr);
        // The name at the far end makes IsA go through all 10000 links, as the text lookup for
        // Bottom does.
        EXPECT_EQ(top.IsA(("L" + std::to_string(kLevels)).c_str()), 1);
        EXPECT_EQ(top.IsA("Nowhere"), 0);
    }
}

TEST_F(C_ItemPropertyTest, AnswersAreKeptForTheItemsLifetime) {
    auto chip = Item("Chip");
    EXPECT_STREQ(chip->GetString("Size"), "64");
    // The edit succeeds in the file, yet the item goes on answering with the 64 it has already
    // read.
    ASSERT_EQ(m_ini.SetString("Chip", "Size", "99", 0, 0, 0), 1);
    EXPECT_STREQ(chip->GetString("Size"), "64");

    // A clone reads the file afresh, over the same main file and section.
    C_ItemProperty* clone = chip->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->GetSectionName(), "Chip");
    EXPECT_EQ(clone->GetIniFile(), &m_ini);
    // The clone takes over the file and the section name but none of the kept answers, so it sees
    // the new 99.
    EXPECT_STREQ(clone->GetString("Size"), "99");
    // The caller owns the clone and gives it back through Release; the original is unaffected.
    clone->Release();
}

TEST_F(C_ItemPropertyTest, AnItemWithoutItsSectionOrFileAnswersAbsent) {
    C_ItemProperty missing(&m_ini, "Nowhere");
    // The cast picks the constructor that takes an INI object, since a bare nullptr would fit the
    // one taking a path as well.
    C_ItemProperty noFile(static_cast<C_CUIniFile*>(nullptr), "Chip");
    C_ItemProperty unloadable((m_dir / "missing.cfg").c_str(), "Chip");
    // The three causes are a section that is not in the file, no file at all, and a path that
    // cannot be opened; callers see the same answers for all of them.
    for (C_ItemProperty* item : {&missing, &noFile, &unloadable}) {
        SCOPED_TRACE(item->GetSectionName());
        EXPECT_EQ(item->IsLoaded(), 0);
        EXPECT_EQ(item->GetString("Size"), nullptr);
        EXPECT_EQ(item->GetBool("Size"), 0);
        EXPECT_EQ(item->GetInt("Size"), -1);
        int count = -1;
        EXPECT_EQ(item->GetStringList("Numbers", &count), nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(item->GetItem("Ref")->IsLoaded(), 0);
    }
    // Only the item with a real file reports one; the missing section does not take the file away.
    EXPECT_EQ(missing.GetIniFile(), &m_ini);
    EXPECT_EQ(noFile.GetIniFile(), nullptr);
    EXPECT_EQ(unloadable.GetIniFile(), nullptr);
    EXPECT_EQ(noFile.IsA("Chip"), 0);
    // Building such items directly stays silent, even for the path that cannot be opened.
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(C_ItemPropertyTest, AnItemBuiltFromAPathReadsTheCachedFile) {
    C_ItemProperty chip(ChipInfoData("items.cfg").c_str(), "Chip");
    ASSERT_EQ(chip.IsLoaded(), 1);
    EXPECT_STREQ(chip.GetString("Voltage"), "3.3");
    C_ItemProperty again(ChipInfoData("items.cfg").c_str(), "Other");
    EXPECT_NE(chip.GetIniFile(), nullptr);
    // Two items with different sections share one INI object, so the file behind the path is held
    // once.
    EXPECT_EQ(again.GetIniFile(), chip.GetIniFile());
}

TEST_F(C_ItemPropertyTest, IsAWithoutANameIsAFailure) {
    auto chip = Item("Chip");
    // Written out as try and catch because the test also checks the code that the exception
    // carries.
    try {
        chip->IsA(nullptr);
        // Reached only when IsA returns normally, which would mean that the null name was
        // accepted.
        FAIL() << "no exception";
    } catch (const C_HResultException& failure) {
        EXPECT_EQ(failure.Code(), E_FAIL);
    }
}

} // namespace
