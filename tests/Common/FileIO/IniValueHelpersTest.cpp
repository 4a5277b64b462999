/*
 * Exercises reading, writing and listing of path values in an INI file, using real files in the
 * fixture's folder. A path is stored as two fields, "relative,absolute", where the relative one is
 * measured from the folder that holds the INI. Reading tries the relative field first and falls
 * back to the absolute one. Lists are numbered keys such as Path1, Path2, and so on, and the first
 * gap ends them for reading as well as for clearing old keys. Failures are checked twice: by the
 * return value and by the message boxes the fixture recorded.
 */
#include "Common/FileIO/IniValueHelpers.h"

#include "Common/FileIO/PathHelpers.h"
#include "Common/Lists/C_CUStringList.h"
#include "FileIOFixture.h"
#include "Platform/FileFault.h"
#include "Platform/PrivateProfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class IniValueTest : public FileIOFixture {
protected:
    std::string Ini() const { return Dir() + "proj/p.ini"; }
    // Goes straight to the profile layer instead of through GetIniValue, so a test sees the stored
    // text with both fields in it. The "<absent>" marker keeps a removed key apart from one that
    // is present but empty.
    std::string Read(const std::string& key) const {
        return platform::PrivateProfile(Ini()).Read("Files", key).value_or("<absent>");
    }
    // Copies the entries into a vector so that one comparison covers count, order and text.
    static std::vector<std::string> Texts(const C_CUStringList& list) {
        std::vector<std::string> texts;
        for (int i = 0; i < list.GetCount(); ++i) {
            texts.emplace_back(list.GetAt(i));
        }
        return texts;
    }
};

TEST_F(IniValueTest, GetIniValueTriesTheRelativeFieldFirst) {
    m_dir.Write("proj/rel/f.bin", "x");
    m_dir.Write("abs/f.bin", "x");
    // The keys differ in which targets exist: both for Both, only the absolute one for Moved,
    // neither for Lost. Backslashes and trailing comments are mixed in because the reader has to
    // cope with them before it can look for a file.
    m_dir.Write("proj/p.ini", "[Files]\r\n"
                              "Both=rel\\f.bin," +
                                  Dir() +
                                  "abs/f.bin ; comment\r\n"
                                  "Moved=gone/f.bin," +
                                  Dir() +
                                  "abs/f.bin\r\n"
                                  "Lost=gone/f.bin,/nowhere/f.bin\r\n"
                                  "Text=some text ; comment\t\r\n"
                                  "Folder=rel\r\n"
                                  "Empty=\r\n");
    const struct {
        const char* key;
        int type;
        std::string value;
        int result;
    } cases[] = {
        {"Both", kPathTypeFile, Dir() + "proj/rel/f.bin", 1},
        {"Moved", kPathTypeFile, Dir() + "abs/f.bin", 1},
        {"Lost", kPathTypeFile, "/nowhere/f.bin", 1}, // the last one tried, checked or not
        {"Text", kPathTypeText, "some text", 1},
        {"Folder", kPathTypeFolder, Dir() + "proj/rel", 1},
        {"Empty", kPathTypeFile, "", 0},
        {"Missing", kPathTypeText, "", 0},
    };
    for (const auto& c : cases) {
        // Starts from a non-empty text so that the Empty and Missing rows prove the output is
        // cleared, not merely left alone.
        C_CUString value("old");
        // The section is written as "[Files]" but asked for as "files", so every row also relies
        // on section names matching without regard to case.
        EXPECT_EQ(GetIniValue(Ini().c_str(), "files", c.key, value, c.type, 0), c.result) << c.key;
        EXPECT_EQ(value.str(), c.value) << c.key;
    }
    EXPECT_TRUE(Boxes().empty());

    // Only the absolute field's failure is shown, in the caller's mode.
    C_CUString value;
    // Mode 1 turns message boxes on. Both fields of Lost fail, yet a single box is expected: the
    // failed relative attempt has to stay silent because the fallback may still succeed.
    GetIniValue(Ini().c_str(), "Files", "Lost", value, kPathTypeFile, 1);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The file '/nowhere/f.bin' does not exist.");
}

// Numbering starts at 1. Path4 does not exist, so Path5 is never reached, and the empty Word2
// hides Word3 in the same way. Each call also replaces what the list held before, as the "stale"
// entry shows.
TEST_F(IniValueTest, GetIniValueListReadsUpToTheFirstMissingOrEmptyKey) {
    m_dir.Write("proj/a.bin", "x");
    m_dir.Write("proj/b.bin", "x");
    m_dir.Write("proj/p.ini", "[Files]\r\n"
                              "Path1=a.bin ; first\r\n"
                              "Path2=missing.bin,/nowhere/x.bin\r\n"
                              "Path3=b.bin\r\n"
                              "Path5=after the gap\r\n"
                              "Word1=x\r\n"
                              "Word2=\r\n"
                              "Word3=y\r\n");
    C_CUStringList list;
    list.Add("stale");
    // As text, a list entry keeps its comment and both of its fields: "a.bin ; first" comes back
    // whole, whereas GetIniValue cuts the comment from a single text value. The file types below
    // do drop it.
    EXPECT_EQ(GetIniValueList(Ini().c_str(), "Files", "Path", &list, kPathTypeText, 0), 1);
    EXPECT_EQ(Texts(list),
              (std::vector<std::string>{"a.bin ; first", "missing.bin,/nowhere/x.bin", "b.bin"}));

    EXPECT_EQ(GetIniValueList(Ini().c_str(), "Files", "Path", &list, kPathTypeFile, 0), 1);
    // The second entry fails both ways and still takes its place, as the absolute field it tried
    // last, so positions in the list keep matching the key numbers.
    EXPECT_EQ(Texts(list),
              (std::vector<std::string>{Dir() + "proj/a.bin", "/nowhere/x.bin", Dir() + "proj/b.bin"}));

    // Optional entries that fail both ways are left out.
    EXPECT_EQ(GetIniValueList(Ini().c_str(), "Files", "Path", &list, kPathTypeOptionalFile, 0), 1);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{Dir() + "proj/a.bin", Dir() + "proj/b.bin"}));

    EXPECT_EQ(GetIniValueList(Ini().c_str(), "Files", "Word", &list, kPathTypeText, 0), 1);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"x"}));
}

// The fifth argument chooses the form: 1 stores the "relative,absolute" pair, 0 stores the text
// unchanged. In the second form a null value removes the key.
TEST_F(IniValueTest, SetIniValueStoresRelativeAndAbsoluteForms) {
    // Only the INI's folder is created. None of the stored targets exist, so the relative forms
    // must come from comparing path texts, without a look at the disk.
    std::filesystem::create_directories(Dir() + "proj");
    const std::string file = Dir() + "proj/sub/f.bin";
    EXPECT_EQ(SetIniValue(Ini().c_str(), "Files", "Image", file.c_str(), 1, 0), 1);
    EXPECT_EQ(Read("Image"), "sub/f.bin," + file);

    const std::string outside = Dir() + "other/g.bin";
    EXPECT_EQ(SetIniValue(Ini().c_str(), "Files", "Other", outside.c_str(), 1, 0), 1);
    EXPECT_EQ(Read("Other"), "../other/g.bin," + outside);

    // Another case is another folder on Linux: no shortcut through "Proj".
    const std::string cased = Dir() + "Proj/f.bin";
    EXPECT_EQ(SetIniValue(Ini().c_str(), "Files", "Cased", cased.c_str(), 1, 0), 1);
    EXPECT_EQ(Read("Cased"), "../Proj/f.bin," + cased);

    EXPECT_EQ(SetIniValue(Ini().c_str(), "Files", "Plain", "as it is", 0, 0), 1);
    EXPECT_EQ(Read("Plain"), "as it is");
    EXPECT_EQ(SetIniValue(Ini().c_str(), "Files", "Plain", nullptr, 0, 0), 1);
    EXPECT_EQ(Read("Plain"), "<absent>");
}

// This is the reason for storing two fields. The pair is written as "data/f.bin" plus the old
// absolute path; after the rename, "data/f.bin" is joined to the INI's new folder and is found
// there.
TEST_F(IniValueTest, AProjectFolderThatMovedStillFindsItsFiles) {
    m_dir.Write("proj/data/f.bin", "x");
    ASSERT_EQ(SetIniValue(Ini().c_str(), "Files", "Image", (Dir() + "proj/data/f.bin").c_str(), 1, 0), 1);
    std::filesystem::rename(Dir() + "proj", Dir() + "moved");
    // The absolute field now points at nothing; the relative one still fits.
    C_CUString value;
    EXPECT_EQ(GetIniValue((Dir() + "moved/p.ini").c_str(), "Files", "Image", value, kPathTypeFile, 1), 1);
    EXPECT_EQ(value.str(), Dir() + "moved/data/f.bin");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(IniValueTest, AFailedWriteShowsTheValueNotWrittenMessage) {
    m_dir.Write("proj/p.ini", "[Files]\r\n");
    // The fault is bound to the INI's path and makes the write fail at its rename step. The box
    // quotes the value as the caller passed it, not the two-field form, and the key must not
    // appear in the file afterwards.
    platform::InjectFileFault(Ini(), platform::FileFault::Rename);
    EXPECT_EQ(SetIniValue(Ini().c_str(), "Files", "Image", "/x/f.bin", 1, 1), 0);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The value '/x/f.bin' could not be written.");
    EXPECT_EQ(Read("Image"), "<absent>");
}

// Two entries overwrite Path1 and Path2, then removal runs on from Path3. Path3 and the empty
// Path4 go, the missing Path5 ends the run, and Path6 survives. Presence decides here, not
// content, unlike reading, where an empty key already ends the list.
TEST_F(IniValueTest, SetIniValueListRemovesTheStaleKeysOfALongerList) {
    m_dir.Write("proj/p.ini", "[Files]\r\n"
                              "Path1=1\r\nPath2=2\r\nPath3=3\r\nPath4=\r\nPath6=6\r\n"
                              "Keep=k\r\n");
    C_CUStringList list;
    list.Add((Dir() + "proj/a.bin").c_str());
    list.Add((Dir() + "b.bin").c_str());
    EXPECT_TRUE(SetIniValueList(Ini().c_str(), "Files", "Path", &list, 1, 0));
    EXPECT_EQ(Read("Path1"), "a.bin," + Dir() + "proj/a.bin");
    EXPECT_EQ(Read("Path2"), "../b.bin," + Dir() + "b.bin");
    EXPECT_EQ(Read("Path3"), "<absent>");
    EXPECT_EQ(Read("Path4"), "<absent>"); // present though empty: removed too
    EXPECT_EQ(Read("Path6"), "6");        // past the first missing key: never a list entry
    EXPECT_EQ(Read("Keep"), "k");

    C_CUStringList back;
    GetIniValueList(Ini().c_str(), "Files", "Path", &back, kPathTypeText, 0);
    EXPECT_EQ(back.GetCount(), 2);
}

TEST_F(IniValueTest, SetIniValueListStopsAtAFailedRemoval) {
    m_dir.Write("proj/p.ini", "[Files]\r\nPath1=a\r\nPath2=b\r\nPath3=c\r\n");
    C_CUStringList list;
    list.Add("a"); // unchanged: the file is only rewritten for the removal
    platform::InjectFileFault(Ini(), platform::FileFault::Rename);
    // A return of false with one box shows that the first failed removal ends the work: Path3
    // would have needed a removal too, and a second box would have followed.
    EXPECT_FALSE(SetIniValueList(Ini().c_str(), "Files", "Path", &list, 0, 1));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The numbered key 'Path2' could not be removed.");
    EXPECT_EQ(Read("Path2"), "b");
}

TEST_F(IniValueTest, SetIniValueListStopsAtAFailedWrite) {
    m_dir.Write("proj/p.ini", "[Files]\r\nPath1=a\r\nPath2=b\r\nPath3=c\r\n");
    C_CUStringList list;
    list.Add("x");
    // This time the first entry itself cannot be stored. The old keys must survive, since clearing
    // Path3 after a failed write would leave a list that is neither the old one nor the new one.
    platform::InjectFileFault(Ini(), platform::FileFault::Write);
    EXPECT_FALSE(SetIniValueList(Ini().c_str(), "Files", "Path", &list, 0, 1));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "The value 'x' could not be written.");
    EXPECT_EQ(Read("Path1"), "a");
    EXPECT_EQ(Read("Path3"), "c");
}

} // namespace
