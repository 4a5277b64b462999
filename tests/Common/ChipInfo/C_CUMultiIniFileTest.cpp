/*
 * Exercises lookups that span a main INI file and the files its include list names. A set gets its
 * main file through SetIniFile, joins the included files, and then answers GetString and
 * GetFirstLabel from the first file that has the section or label. The tests cover the order of
 * asking, nested and circular includes, relative names, and a main file edited between lookups.
 * Fixture files come through the process's cache, while the edited and relative cases build their
 * main file in memory.
 */
#include "Common/ChipInfo/C_CUMultiIniFile.h"

#include "ChipInfoFixture.h"
#include "Common/ChipInfo/C_ItemProperty.h"
#include "Common/ChipInfo/ChipInfoFunctions.h"
#include "Common/FileIO/C_CUIniFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

class C_CUMultiIniFileTest : public ChipInfoFixture {
protected:
    // A set over an include fixture, its INI object from the process's cache.
    static void Over(C_CUMultiIniFile& set, const char* name) {
        C_CUIniFile* ini = GetIniFile(ChipInfoData(std::string("include/") + name).c_str());
        // A failed assertion leaves just this helper, so the calling test would go on with a set
        // that has no main file.
        ASSERT_NE(ini, nullptr) << name;
        set.SetIniFile(ini);
    }
    static std::optional<std::string> Value(C_CUMultiIniFile& set, const char* section, const char* label) {
        const char* value = set.GetString(section, label);
        // The optional keeps an absent label (null) apart from a label whose value is empty.
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
};

TEST_F(C_CUMultiIniFileTest, IncludedFilesAnswerFirstInListOrderAndTheMainFileLast) {
    C_CUMultiIniFile set;
    Over(set, "Main.cfg");
    // The result is a flag and not a count: two files are joined here and it is still 1.
    EXPECT_EQ(set.LoadIncludes(), 1); // B.cfg and C2.cfg; Missing.cfg is left out
    EXPECT_EQ(Value(set, "Chip", "Size"), "c2");
    EXPECT_EQ(Value(set, "Chip", "FromB"), "b");
    EXPECT_EQ(Value(set, "Chip", "OnlyMain"), "m");
    EXPECT_EQ(Value(set, "Chip", "Missing"), std::nullopt);
    EXPECT_EQ(Value(set, "Nowhere", "Size"), std::nullopt);
    EXPECT_STREQ(set.GetFirstLabel("OnlyInB"), "Here");
    EXPECT_EQ(set.GetFirstLabel("Nowhere"), nullptr);

    // Through an item: a section that only an included file has is there.
    C_ItemProperty onlyInB(set.GetIniFile(), "OnlyInB");
    EXPECT_EQ(onlyInB.IsLoaded(), 1);
    EXPECT_STREQ(onlyInB.GetString("Here"), "yes");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(C_CUMultiIniFileTest, IncludesOfIncludesAreAskedDepthFirst) {
    C_CUMultiIniFile set;
    Over(set, "Nested.cfg"); // {sub/X.cfg, Y.cfg}; X names ../Z.cfg
    // LoadIncludes is not called in this test, yet the included files answer, so plain lookups do
    // not depend on an explicit call.
    EXPECT_EQ(Value(set, "L", "Where"), "z");
    EXPECT_EQ(Value(set, "L", "FromX"), "x");
    EXPECT_EQ(Value(set, "L", "FromY"), "y");
}

TEST_F(C_CUMultiIniFileTest, AListWithoutBracesJoinsNothing) {
    C_CUMultiIniFile set;
    Over(set, "NoBraces.cfg");
    EXPECT_EQ(set.LoadIncludes(), 0);
    EXPECT_EQ(Value(set, "Chip", "Size"), "main");
    EXPECT_EQ(Value(set, "Chip", "FromB"), std::nullopt);
}

TEST_F(C_CUMultiIniFileTest, AFileIncludedAgainIsAskedButNotFollowed) {
    // CycleA names CycleB, which names CycleA again.
    C_CUMultiIniFile set;
    Over(set, "CycleA.cfg");
    EXPECT_EQ(Value(set, "S", "A"), "a");
    EXPECT_EQ(Value(set, "S", "B"), "b");
    // A label that no file has forces the search through the whole circle, so this returns only if
    // the repeated CycleA is not followed again.
    EXPECT_EQ(Value(set, "S", "Missing"), std::nullopt);
    EXPECT_EQ(set.GetFirstLabel("Nowhere"), nullptr);
}

TEST_F(C_CUMultiIniFileTest, WithoutAMainFileTheListWaitsForOne) {
    C_CUMultiIniFile set;
    // Failing without a main file must not mark the list as loaded, or the call after Over would
    // join nothing.
    EXPECT_EQ(set.LoadIncludes(), 0);
    EXPECT_EQ(set.GetString("Chip", "Size"), nullptr);
    EXPECT_EQ(set.GetFirstLabel("Chip"), nullptr);
    Over(set, "Main.cfg");
    EXPECT_EQ(set.LoadIncludes(), 1);
    EXPECT_EQ(Value(set, "Chip", "Size"), "c2");
}

TEST_F(C_CUMultiIniFileTest, LookupsFollowTheMainFileWhenItsSectionsMove) {
    C_CUIniFile main;
    main.LoadFromMemory("[A]\nx = a\n[B]\nx = b\n");
    C_CUMultiIniFile set;
    // The set works on the caller's object, so main is declared first and outlives it.
    set.SetIniFile(&main);
    EXPECT_EQ(Value(set, "B", "x"), "b");
    EXPECT_EQ(Value(set, "b", "x"), "b");
    // [B] moves to the front and another section takes its old place.
    ASSERT_EQ(main.RemoveSection("A"), 1);
    // Removing [A] moves [B] from position 1 to 0, and [C] lands at 1. A lookup that trusted a
    // remembered position 1 for [B] would now answer "c".
    ASSERT_EQ(main.SetString("C", "x", "c", 1, 0, 0), 1);
    EXPECT_EQ(Value(set, "B", "x"), "b");
    EXPECT_EQ(Value(set, "C", "x"), "c");
    ASSERT_EQ(main.RemoveLabel("B", "x"), 1);
    EXPECT_EQ(Value(set, "B", "x"), ""); // a cleared label reads as empty, as the file reads it
    EXPECT_EQ(Value(set, "A", "x"), std::nullopt);
}

TEST_F(C_CUMultiIniFileTest, VisitedFilesAreKnownInAnySpelling) {
    C_CUMultiIniFile set;
    // True means the path was new. The three spellings of B.cfg count as one once "..", "." and
    // backslashes are resolved and letter case is ignored.
    EXPECT_TRUE(set.AddVisited("/dir/sub/../B.cfg"));
    EXPECT_FALSE(set.AddVisited("/dir/B.cfg"));
    EXPECT_FALSE(set.AddVisited("\\DIR\\.\\b.CFG"));
    EXPECT_TRUE(set.AddVisited("/dir/C.cfg"));

    // A set that shares the list sees what the other added, and the other way round.
    C_CUMultiIniFile sharing;
    C_CUMultiIniFile::VisitedList list;
    set.SetVisitedList(&list);
    sharing.SetVisitedList(&list);
    EXPECT_TRUE(set.AddVisited("/x.cfg"));
    // The sharing set never added this path itself; the refusal comes from the common list.
    EXPECT_FALSE(sharing.AddVisited("/X.CFG"));
}

TEST_F(C_CUMultiIniFileTest, AMainFileByARelativeNameIncludesFromTheModulesFolder) {
    UseModuleFolder(Vantry::None);
    WriteInModule("ModuleRelativeInclude.cfg", "[Chip]\r\nSize = module\r\n");
    // The name is never opened, because the text comes from memory; it matters only as the base
    // for finding the include.
    C_CUIniFile main("Relative.cfg");
    main.LoadFromMemory("[ItemPropInclude]\nFileList = {ModuleRelativeInclude.cfg}\n[Chip]\nSize = main\n");
    C_CUMultiIniFile set;
    set.SetIniFile(&main);
    EXPECT_EQ(set.LoadIncludes(), 1);
    EXPECT_EQ(Value(set, "Chip", "Size"), "module");
}

} // namespace
