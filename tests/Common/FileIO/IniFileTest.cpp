/*
 * Drives C_CUIniFile from text to object and back: parsing, lookups, typed reads, numbered lists,
 * edits and saving. Most tests write a small file into their own temporary folder, load it, change
 * the object through its setters, then compare the values it returns, the bytes it saves or a
 * second object loaded from the same path. Failures are checked on three sides: the return value,
 * the last error with its text, and the boxes recorded by the scripted prompt. The file name set
 * before a load matters afterwards too, since saving writes to it and relative path values are
 * resolved against its folder.
 */
#include "Common/FileIO/C_CUIniFile.h"

#include "Common/FileIO/PathHelpers.h"
#include "Common/Lists/C_CUStringList.h"
#include "FileIOFixture.h"
#include "Platform/FileFault.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace std::string_literals;

// The one input that is not written by the tests themselves. It is only ever loaded here, never
// saved, and it mixes line endings on purpose, so an editor that normalises them would take away
// the LF-only case.
const std::string kParseFixture = std::string(FLASHPRESS_TEST_DATA_DIR) + "/ini/parse.ini";

// Turns a null result into "<null>", so a table can tell an absent label from one whose value is
// empty, and no std::string is built from a null pointer. It reads in message mode 0, so it adds
// no box to those a test counts.
std::string Value(C_CUIniFile& ini, const char* section, const char* label, int pathType = kPathTypeText) {
    const char* value = ini.GetString(section, label, pathType, 0);
    return value != nullptr ? value : "<null>";
}

// Lists the names in index order, so a comparison checks the order and the number of sections as
// well as their spelling.
std::vector<std::string> Sections(const C_CUIniFile& ini) {
    std::vector<std::string> names;
    for (int i = 0; i < ini.GetSectionCount(); ++i) {
        names.emplace_back(ini.GetSectionName(i));
    }
    return names;
}

// Copies the strings out at once, so the result no longer depends on the list it came from.
std::vector<std::string> Texts(const C_CUStringList* list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list->GetCount(); ++i) {
        texts.emplace_back(list->GetAt(i));
    }
    return texts;
}

// Takes bare names from one folder without descending into others. A set is used because directory
// iteration has no fixed order.
std::set<std::string> Entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Adds loading through a real file to the shared fixture, so that a test can go on to save to, or
// resolve paths against, the place its text came from.
class IniFileTest : public FileIOFixture {
protected:
    // Loads the text from a file in the test folder.
    std::string Load(C_CUIniFile& ini, const std::string& name, const std::string& text) {
        const std::string path = m_dir.Write(name, text);
        // Changing the name does not drop the sections already held; ASecondLoadMerges relies on
        // this when it calls the helper twice on one object.
        ini.SetFileName(path.c_str());
        // EXPECT rather than ASSERT, because a fatal GoogleTest assertion returns without a value
        // and cannot be used in a function that returns a string.
        EXPECT_TRUE(ini.Load()) << ini.GetErrorText();
        return path;
    }
};

TEST_F(IniFileTest, ParsesSectionsLabelsAndComments) {
    C_CUIniFile ini(kParseFixture.c_str());
    ASSERT_TRUE(ini.Load()) << ini.GetErrorText();
    EXPECT_EQ(ini.GetLastError(), C_CUIniFile::kErrorNone);
    EXPECT_STREQ(ini.GetFileName(), kParseFixture.c_str());

    // "[MAIN]" selects Main again; "[ Main ]" is another section; brackets strip as runs.
    EXPECT_EQ(Sections(ini),
              (std::vector<std::string>{"Main", " Main ", "a=b", "Sec", "Deep", "a]b", "", "B"}));
    // The label "x" appears twice on purpose: it reads 1 under " Main " and is absent under
    // "Main", which shows that the two sections do not share labels.
    const struct {
        const char* section;
        const char* label;
        std::string value;
    } cases[] = {
        {"Main", "key", "value"}, // cut at ';' and trimmed
        {"Main", "spaced", "v"},
        {"Main", "", "empty label"},
        {"Main", "k", "[x]"}, // a key line, not a header
        {"Main", "Dup", "2"}, // the last of a label wins, in any case
        {"Main", "Path", "C:\\x"},
        {"Main", "z", "3"}, // from the LF-only tail under [MAIN]
        {" Main ", "x", "1"},
        {"Deep", "w", "1 = 2"}, // only the first '=' splits
        {"B", "y", "2"},
        {"main", "KEY", "value"},     // sections and labels in any case
        {"Main", "orphan", "<null>"}, // key lines before the first section are dropped
        {"Main", "abc", "<null>"},
        {"Main", "x", "<null>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Value(ini, c.section, c.label), c.value) << c.section << "/" << c.label;
    }
    // The seven are key, spaced, the empty label, k, Dup, Path and z. Dup counts once however
    // often it is written, and z counts here because [MAIN] continues the same section.
    EXPECT_EQ(ini.GetLabelCount("Main"), 7);
    // An empty section gives 0 and an unknown one gives -1, so callers can tell the two apart.
    EXPECT_EQ(ini.GetLabelCount("Sec"), 0);
    EXPECT_EQ(ini.GetLabelCount("None"), -1);
    // The index is the position in the list above: "B" is the eighth name, hence 7.
    EXPECT_EQ(ini.FindSection("main"), 0);
    EXPECT_EQ(ini.FindSection("B"), 7);
}

// Each failed lookup sets both an error code and a text naming the section, label and file.
// Whether a box appears as well depends on the message mode and on which of the two was missing.
TEST_F(IniFileTest, LookupFailuresKeepTheirErrorAndText) {
    C_CUIniFile ini;
    const std::string path = Load(ini, "e.ini", "[Main]\r\nkey=1\r\n");

    EXPECT_EQ(ini.GetString("Nope", "key", 0, 0), nullptr);
    EXPECT_EQ(ini.GetLastError(), C_CUIniFile::kErrorSection);
    EXPECT_EQ(std::string(ini.GetErrorText()),
              "Unable to locate specified section [Nope]\nin file '" + path + "'");
    EXPECT_TRUE(Boxes().empty()) << "message mode 0 shows nothing";

    // Message mode 1 this time, so the missing box below comes from the kind of failure and not
    // from a silent mode.
    EXPECT_EQ(ini.GetString("Main", "other", 0, 1), nullptr);
    EXPECT_EQ(ini.GetLastError(), C_CUIniFile::kErrorLabel);
    EXPECT_EQ(std::string(ini.GetErrorText()),
              "Unable to locate specified label 'other' of section [Main]\nin file '" + path + "'");
    EXPECT_TRUE(Boxes().empty()) << "a missing label is not shown";

    // A missing section is shown in the caller's mode; "%" in the name is text, not a format.
    EXPECT_EQ(ini.GetString("%s%n", "key", 0, 1), nullptr);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text.rfind("No section [%s%n] found!", 0), 0u) << boxes[0].text;

    // A lookup that succeeds resets the text left by the failure before it, so the text describes
    // the latest call only.
    EXPECT_NE(ini.GetString("Main", "key", 0, 0), nullptr);
    EXPECT_STREQ(ini.GetErrorText(), "No error.");

    // Only section 0 exists. A lookup by index has no name to quote, so the text gives the index
    // instead.
    EXPECT_EQ(ini.FindLabel(7, "key"), nullptr);
    EXPECT_EQ(ini.GetLastError(), C_CUIniFile::kErrorSection);
    EXPECT_NE(std::string(ini.GetErrorText()).find("[Section Index(7)]"), std::string::npos);
    // The label is found in another case, but the entry keeps the spelling it was first stored
    // with.
    ASSERT_NE(ini.FindLabel(0, "KEY"), nullptr);
    EXPECT_EQ(ini.FindLabel(0, "KEY")->name, "key");

    // One past the end and negative indexes give null. The loops that walk labels until
    // GetLabelName returns null depend on this to stop.
    EXPECT_EQ(ini.GetSectionName(1), nullptr);
    EXPECT_EQ(ini.GetSectionName(-1), nullptr);
    EXPECT_EQ(ini.GetLabelName("Main", 1), nullptr);
    EXPECT_EQ(ini.GetLabelName("Nope", 0), nullptr);
    EXPECT_EQ(ini.FindSection("Nope"), -1);
}

TEST_F(IniFileTest, LoadFailuresLeaveTheObjectAndSayWhy) {
    const std::string path = m_dir.Write("a.ini", "[A]\r\nx=1\r\n");
    C_CUIniFile ini(path.c_str());
    ASSERT_TRUE(ini.Load());

    // The first round asks for a file that does not exist, the second for the file already loaded,
    // with its read made to fail. Both must give the same text and leave section A with x = 1.
    for (const bool fault : {false, true}) {
        const std::string target = fault ? path : Dir() + "missing.ini";
        if (fault) {
            platform::InjectFileFault(path, platform::FileFault::Read);
        }
        EXPECT_FALSE(ini.LoadFile(target.c_str())) << target;
        EXPECT_STREQ(ini.GetErrorText(), "Unable to open ini file!!");
        EXPECT_NE(ini.GetLastError(), C_CUIniFile::kErrorNone);
        EXPECT_EQ(Sections(ini), std::vector<std::string>{"A"});
        EXPECT_EQ(Value(ini, "A", "x"), "1");
    }
    // An object that was never given a file name fails to load as well.
    EXPECT_FALSE(C_CUIniFile().Load());
}

TEST_F(IniFileTest, ASecondLoadMerges) {
    C_CUIniFile ini;
    Load(ini, "one.ini", "[A]\r\nx=1\r\ny=1\r\n[B]\r\nb=1\r\n");
    // "[a]" selects the existing A: y changes to 2, x is not mentioned and survives, and the new
    // section C goes after B.
    Load(ini, "two.ini", "[C]\r\nc=2\r\n[a]\r\ny=2\r\n");
    EXPECT_EQ(Sections(ini), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(Value(ini, "A", "x"), "1");
    EXPECT_EQ(Value(ini, "A", "y"), "2");
    EXPECT_EQ(Value(ini, "C", "c"), "2");
}

TEST_F(IniFileTest, LongLinesAreReadWhole) {
    const std::string longValue(5000, 'v');
    const std::string longLabel(3000, 'L');
    C_CUIniFile ini;
    Load(ini, "long.ini", "[S]\r\nlong=" + longValue + "\r\n" + longLabel + "=2\r\ntail=1\r\n");
    EXPECT_EQ(Value(ini, "S", "long"), longValue);
    EXPECT_EQ(Value(ini, "S", longLabel.c_str()), "2");
    // The three are "long", the label of 3000 letters and "tail".
    EXPECT_EQ(ini.GetLabelCount("S"), 3) << "no piece of a long line may turn into a label";
}

TEST_F(IniFileTest, LabelsAreOneWhateverTheirCase) {
    // Hundreds of labels spread over many buckets: each must be found in any spelling, not only
    // when another spelling happens to share the stored one's bucket.
    std::string text = "[S]\r\n";
    for (int i = 0; i < 300; ++i) {
        text += "Label" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    }
    text += "mIxEd=1\r\nMIXED=2\r\nmixed=3\r\n";
    C_CUIniFile ini;
    const std::string path = Load(ini, "case.ini", text);
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        for (const std::string& spelling : {"label" + n, "LABEL" + n, "lAbEl" + n}) {
            // The section is asked for as "s" while the file says "S", so every one of these
            // lookups folds the case of both names.
            ASSERT_EQ(Value(ini, "s", spelling.c_str()), n) << spelling;
        }
    }
    // 300 numbered labels plus one for the three spellings of "mixed".
    EXPECT_EQ(ini.GetLabelCount("S"), 301);
    EXPECT_EQ(Value(ini, "S", "Mixed"), "3");

    // One label in the table walk and in the saved file, with its first spelling.
    int mixed = 0;
    for (int i = 0; const char* name = ini.GetLabelName("S", i); ++i) {
        if (std::string(name) == "mIxEd") {
            ++mixed;
        }
    }
    EXPECT_EQ(mixed, 1);
    // Creation is off, so this succeeds only if "MIXED" finds the entry stored as "mIxEd".
    ASSERT_EQ(ini.SetString("S", "MIXED", "4", 0, 0, 0), 1);
    EXPECT_EQ(ini.GetLabelCount("S"), 301);
    ASSERT_TRUE(ini.Save()) << ini.GetErrorText();
    const std::string saved = testsupport::ReadAll(path);
    // The line break in front anchors the search to a whole line, so the first spelling must start
    // it.
    EXPECT_NE(saved.find("\r\nmIxEd = 4\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("MIXED"), std::string::npos);
}

// Reads label names by index forwards, backwards and in jumps. Each must give the name that a
// plain walk from 0 gives, whatever index was asked for before it.
TEST_F(IniFileTest, LabelNamesFollowTheSavedOrderInAnyAccessOrder) {
    C_CUIniFile ini;
    for (int i = 0; i < 40; ++i) {
        // The 1 allows creation: the first call makes section S, and each call adds its label.
        ini.SetString("S", ("k" + std::to_string(i)).c_str(), "v", 1, 0, 0);
    }
    auto forward = [&] {
        std::vector<std::string> names;
        for (int i = 0; const char* name = ini.GetLabelName("S", i); ++i) {
            names.emplace_back(name);
        }
        return names;
    };
    const std::vector<std::string> names = forward();
    ASSERT_EQ(names.size(), 40u);
    std::string expected = "[S]\r\n";
    for (const auto& name : names) {
        // The expected file is built from the walked names, which ties the order of GetLabelName
        // to the order of saving without fixing what that order is.
        expected += name + " = v\r\n";
    }
    EXPECT_EQ(ini.SaveToMemory(), expected + "\r\n");

    for (int i = 39; i >= 0; --i) {
        EXPECT_EQ(ini.GetLabelName("S", i), names[static_cast<size_t>(i)]) << i;
    }
    // Covers the same index twice, a single step forward, a step back, longer jumps and both ends.
    for (const int i : {7, 7, 8, 3, 30, 31, 0, 39}) {
        EXPECT_EQ(ini.GetLabelName("S", i), names[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(ini.GetLabelName("S", 40), nullptr);
    EXPECT_EQ(ini.GetLabelName("S", -1), nullptr);

    // A label added halfway through a walk: the walk goes on in the new order.
    EXPECT_EQ(ini.GetLabelName("S", 5), names[5]);
    ini.SetString("S", "added", "v", 1, 0, 0);
    const std::vector<std::string> after = forward();
    ASSERT_EQ(after.size(), 41u);
    // Index 6 follows the index 5 read before the addition, and must now match the new walk even
    // if the added label landed earlier in the order.
    EXPECT_EQ(ini.GetLabelName("S", 6), after[6]);
}

TEST_F(IniFileTest, NumbersIgnoreTheLocaleAndClamp) {
    C_CUIniFile ini;
    Load(ini, "n.ini", "[N]\r\na=12abc\r\nb= -7\r\nc=x\r\nd=99999999999\r\ne=-99999999999\r\nf=1.5e3\r\n");
    // The default of 42 is returned only when the label is missing. "x" is present without digits
    // and gives 0, "12abc" gives its leading 12, and values beyond the range of int stop at its
    // ends.
    const struct {
        const char* label;
        int value;
    } ints[] = {{"a", 12}, {"b", -7}, {"c", 0}, {"d", INT_MAX}, {"e", INT_MIN}, {"missing", 42}};
    for (const auto& c : ints) {
        EXPECT_EQ(ini.GetInt("N", c.label, 42), c.value) << c.label;
    }
    EXPECT_EQ(ini.GetInt("None", "a", 42), 42);
    EXPECT_DOUBLE_EQ(ini.GetDouble("N", "f", 0), 1500.0);
    EXPECT_DOUBLE_EQ(ini.GetDouble("N", "missing", 2.5), 2.5);

    // A process that switched to a decimal-comma locale still writes and reads a point.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // If the locale is not installed, setlocale returns null and changes nothing, so the checks
    // below still hold, only without a decimal comma in force.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    ASSERT_EQ(ini.SetDouble("N", "g", 2.25, 1), 1);
    ASSERT_EQ(ini.SetInt("N", "h", -3, 1), 1);
    EXPECT_EQ(Value(ini, "N", "g"), "2.250000e+00");
    EXPECT_DOUBLE_EQ(ini.GetDouble("N", "g", 0), 2.25);
    EXPECT_EQ(ini.GetInt("N", "h", 0), -3);
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma) {
        std::cout << "[   NOTE   ] no de_DE locale here: the decimal-comma case ran in the C locale\n";
    }
}

TEST_F(IniFileTest, PathTypedReadsTryTheRelativeFieldFirst) {
    m_dir.Write("proj/rel/f.bin", "x");
    m_dir.Write("abs/f.bin", "x");
    std::filesystem::create_directories(m_dir.Path() / "proj/sub");
    C_CUIniFile ini;
    Load(ini, "proj/p.ini",
         "[Files]\r\n"
         "Both=rel\\f.bin, " +
             Dir() +
             "abs/f.bin\r\n"
             "Moved=gone/f.bin," +
             Dir() +
             "abs/f.bin\r\n"
             "Lost=gone/f.bin,/nowhere/f.bin\r\n"
             "Folder=sub\r\n"
             "FolderLost=nofolder,/nowhere\r\n"
             "Text=some text\r\n");
    // A value may hold two paths split by a comma, the first relative to the folder of the ini
    // file. For "Moved", proj/gone/f.bin is not there, so the second field, abs/f.bin, is
    // returned. When both fail, as for "Lost", kPathTypeFile still returns the second path with no
    // error, while kPathTypeOptionalFile returns null with kErrorNoFile.
    const struct {
        const char* label;
        int type;
        std::string value;
        int error;
    } cases[] = {
        {"Both", kPathTypeText, "rel\\f.bin, " + Dir() + "abs/f.bin", 0},
        {"Both", kPathTypeFile, Dir() + "proj/rel/f.bin", 0},
        {"Moved", kPathTypeFile, Dir() + "abs/f.bin", 0},
        {"Moved", kPathTypeOptionalFile, Dir() + "abs/f.bin", 0},
        {"Lost", kPathTypeFile, "/nowhere/f.bin", 0}, // the last one tried, checked or not
        {"Lost", 1, Dir() + "proj/gone/f.bin", 0},    // no check: the first field is it
        {"Lost", kPathTypeOptionalFile, "<null>", C_CUIniFile::kErrorNoFile},
        {"Folder", kPathTypeFolder, Dir() + "proj/sub", 0},
        {"FolderLost", kPathTypeFolder, "/nowhere", 0},
        {"FolderLost", kPathTypeOptionalFolder, "<null>", C_CUIniFile::kErrorNoFolder},
        {"Text", kPathTypeText, "some text", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Value(ini, "Files", c.label, c.type), c.value) << c.label << " type " << c.type;
        EXPECT_EQ(ini.GetLastError(), c.error) << c.label << " type " << c.type;
    }
    EXPECT_TRUE(Boxes().empty()) << "message mode 0 shows nothing";

    // Read again because the last case of the loop succeeded and reset the error text.
    ini.GetString("Files", "Lost", kPathTypeOptionalFile, 0);
    EXPECT_EQ(std::string(ini.GetErrorText()),
              "Key value is not an existing file: '" + Dir() + "proj/p.ini:[Files][Lost]=/nowhere/f.bin'");
    ini.GetString("Files", "FolderLost", kPathTypeOptionalFolder, 0);
    EXPECT_EQ(std::string(ini.GetErrorText()), "Key value is not an existing directory: '" + Dir() +
                                                   "proj/p.ini:[Files][FolderLost]=/nowhere'");

    // Only the second field's failure is shown, in the caller's mode.
    ini.GetString("Files", "Lost", kPathTypeFile, 1);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The file '/nowhere/f.bin' does not exist.");
}

TEST_F(IniFileTest, RelativeValuesAreStoredWithTheirAbsoluteForm) {
    const std::string file = m_dir.Write("a/b/f.bin", "x");
    C_CUIniFile ini;
    const std::string path = Load(ini, "a/cfg.ini", "[P]\r\n");
    // The fifth argument asks for the two-field form. The ini file lies in a/, so a/b/f.bin
    // becomes "./b/f.bin" followed by the absolute path.
    ASSERT_EQ(ini.SetString("P", "File", file.c_str(), 1, 1, 0), 1);
    // This target does not exist, so storing a path does not require its file to be there.
    ASSERT_EQ(ini.SetString("P", "Up", (Dir() + "x/y.bin").c_str(), 1, 1, 0), 1);
    // A value that is already relative has no absolute form to add and fills both fields
    // unchanged.
    ASSERT_EQ(ini.SetString("P", "Plain", "rel/z.bin", 1, 1, 0), 1);
    EXPECT_EQ(Value(ini, "P", "File"), "./b/f.bin," + file);
    EXPECT_EQ(Value(ini, "P", "Up"), "../x/y.bin," + Dir() + "x/y.bin");
    EXPECT_EQ(Value(ini, "P", "Plain"), "rel/z.bin,rel/z.bin");
    EXPECT_EQ(Value(ini, "P", "File", kPathTypeOptionalFile), file);

    // The project folder moved as a whole: the relative field finds the file at its new place.
    ASSERT_TRUE(ini.Save());
    // The absolute field still names a/b/f.bin, which is gone after the rename, so only the
    // relative field can lead to the file.
    std::filesystem::rename(m_dir.Path() / "a", m_dir.Path() / "moved");
    C_CUIniFile moved((Dir() + "moved/cfg.ini").c_str());
    ASSERT_TRUE(moved.Load());
    EXPECT_EQ(Value(moved, "P", "File", kPathTypeOptionalFile), Dir() + "moved/b/f.bin");
}

TEST_F(IniFileTest, NumberedLists) {
    m_dir.Write("l/a.bin", "x");
    C_CUIniFile ini;
    const std::string path =
        Load(ini, "l/l.ini",
             "[L]\r\nv1=one\r\nv2=two\r\nv4=four\r\nf1=a.bin\r\nf2=gone,/nowhere\r\nf3=a.bin\r\n"
             "n1=1\r\nn2=2\r\nn3=3\r\nn4=4\r\nn5=5\r\n");
    // Numbering starts at 1 and the list ends at the first missing number: there is no v3, so v4
    // is never reached.
    EXPECT_EQ(Texts(ini.GetStringList("L", "v", 0, 0)), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(Texts(ini.GetStringList("None", "v", 0, 1)).empty());
    EXPECT_TRUE(Boxes().empty()) << "the list reads without messages of its own for a missing section";

    // An entry that fails its check is shown in the caller's mode and skipped.
    EXPECT_EQ(Texts(ini.GetStringList("L", "f", kPathTypeOptionalFile, 1)),
              (std::vector<std::string>{Dir() + "l/a.bin", Dir() + "l/a.bin"}));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "Key value is not an existing file: '" + path + ":[L][f2]=/nowhere'");

    C_CUStringList two;
    two.Add("A");
    two.Add("B");
    ASSERT_EQ(ini.SetStringList("L", "n", &two, 0, 0, 0), 1);
    EXPECT_EQ(ini.GetLastError(), 0);
    // Two strings were written over five labels, so n1 and n2 take A and B while n3 to n5 are
    // cleared. Cleared labels still exist in memory and therefore do not end the list.
    EXPECT_EQ(Texts(ini.GetStringList("L", "n", 0, 0)), (std::vector<std::string>{"A", "B", "", "", ""}));
    EXPECT_EQ(Value(ini, "L", "n3"), "") << "a cleared label reads as empty, with success";
    EXPECT_EQ(ini.GetLastError(), 0);

    C_CUStringList three;
    three.Add("x");
    three.Add("y");
    three.Add("z");
    EXPECT_EQ(ini.SetStringList("New", "m", &three, 0, 0, 0), 0) << "no section and no create";
    EXPECT_EQ(ini.SetStringList("New", "m", &three, 1, 0, 0), 1);
    EXPECT_EQ(Texts(ini.GetStringList("New", "m", 0, 0)), (std::vector<std::string>{"x", "y", "z"}));

    // Cleared labels are not written, so they are gone after a reload.
    ASSERT_TRUE(ini.Save());
    C_CUIniFile again(path.c_str());
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(Texts(again.GetStringList("L", "n", 0, 0)), (std::vector<std::string>{"A", "B"}));
    // Before the save n3 read as an empty string; after the reload the label itself is absent and
    // reads as null.
    EXPECT_EQ(again.GetString("L", "n3", 0, 0), nullptr);
}

TEST_F(IniFileTest, EditsAndTheirErrors) {
    C_CUIniFile ini;
    Load(ini, "e.ini", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n[C]\r\nz=3\r\n");

    EXPECT_EQ(ini.SetString("None", "x", "1", 0, 0, 0), 0);
    EXPECT_EQ(ini.GetLastError(), C_CUIniFile::kErrorSection);
    EXPECT_EQ(ini.SetString("A", "new", "1", 0, 0, 0), 0);
    EXPECT_EQ(ini.GetLastError(), C_CUIniFile::kErrorLabel);
    // The refused call must not have left an empty label behind.
    EXPECT_EQ(ini.GetString("A", "new", 0, 0), nullptr);
    EXPECT_EQ(ini.SetString("a", "X", "9", 0, 0, 0), 1);
    EXPECT_EQ(Value(ini, "A", "x"), "9");
    // A null value is accepted and stored as an empty string, creating the section and the label.
    EXPECT_EQ(ini.SetString("D", "d", nullptr, 1, 0, 0), 1);
    EXPECT_EQ(Value(ini, "D", "d"), "");

    // A line break would write a line of its own: a value could plant labels and sections.
    for (const auto& [section, label, value] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"A", "x", "1\r\n[Injected]\r\nk=v"}, {"A", "a\nb", "1"}, {"New\nSection", "k", "v"}}) {
        EXPECT_EQ(ini.SetString(section, label, value, 1, 0, 0), 0) << label;
        EXPECT_EQ(ini.GetLastError(), C_CUIniFile::kErrorOther);
    }
    EXPECT_EQ(Value(ini, "A", "x"), "9");
    // A, B, C and D: the refused name with a line break has added no section.
    EXPECT_EQ(ini.GetSectionCount(), 4);

    EXPECT_EQ(ini.RemoveLabel("A", "x"), 1);
    EXPECT_EQ(Value(ini, "A", "x"), "");
    EXPECT_EQ(ini.GetLabelCount("A"), 1) << "the entry stays";
    EXPECT_EQ(ini.RemoveLabel("A", "nope"), 0);
    EXPECT_EQ(ini.GetLastError(), C_CUIniFile::kErrorLabel);
    EXPECT_EQ(ini.RemoveLabel("nope", "x"), 0);
    EXPECT_EQ(ini.GetLastError(), C_CUIniFile::kErrorSection);

    EXPECT_EQ(ini.RemoveSection("b"), 1);
    EXPECT_EQ(ini.RemoveSection("B"), 0);
    EXPECT_EQ(Sections(ini), (std::vector<std::string>{"A", "C", "D"}));
    // Removing B moves the sections behind it down by one, so C goes from index 2 to 1 and an
    // index kept from before is stale.
    EXPECT_EQ(ini.FindSection("C"), 1);
    EXPECT_EQ(Value(ini, "C", "z"), "3");
    EXPECT_EQ(ini.GetString("B", "y", 0, 0), nullptr);
    // Adding a name that exists returns its index, in any case. B is new again, so it goes to the
    // end at 3, and its old label y does not come back.
    EXPECT_EQ(ini.AddSection("c"), 1);
    EXPECT_EQ(ini.AddSection("B"), 3);
    EXPECT_EQ(ini.GetLabelCount("B"), 0);
}

TEST_F(IniFileTest, SavesWithCrlfAndReloadsTheSame) {
    C_CUIniFile ini;
    const std::string path = Load(ini, "s.ini", "; comment\n[Empty]\n[One]\nk=v ; note\n[Gone]\nx=1\n");
    ASSERT_EQ(ini.SetString("Two", "a", "1", 1, 0, 0), 1);
    ASSERT_EQ(ini.RemoveLabel("Gone", "x"), 1);
    ASSERT_TRUE(ini.Save()) << ini.GetErrorText();
    // Sections in order, labels as "name = value", a blank line after a section with labels,
    // nothing after one without; comments and cleared labels are not written.
    EXPECT_EQ(testsupport::ReadAll(path),
              "[Empty]\r\n[One]\r\nk = v\r\n\r\n[Gone]\r\n\r\n[Two]\r\na = 1\r\n\r\n");

    // A bigger object comes back the same (a section of cleared labels alone would come back empty).
    ASSERT_EQ(ini.RemoveSection("Gone"), 1);
    for (int s = 0; s < 5; ++s) {
        for (int i = 0; i < 50; ++i) {
            ini.SetString(("S" + std::to_string(s)).c_str(), ("L" + std::to_string(i)).c_str(),
                          ("value " + std::to_string(s * i)).c_str(), 1, 0, 0);
        }
    }
    ASSERT_TRUE(ini.Save());
    C_CUIniFile again(path.c_str());
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(Sections(again), Sections(ini));
    for (int s = 0; s < 5; ++s) {
        for (int i = 0; i < 50; ++i) {
            // The labels were stored as "L0" and so on, and are looked up with a small letter.
            EXPECT_EQ(Value(again, ("S" + std::to_string(s)).c_str(), ("l" + std::to_string(i)).c_str()),
                      "value " + std::to_string(s * i));
        }
    }
    EXPECT_EQ(again.SaveToMemory(), ini.SaveToMemory());
}

// Fails each step of a save in turn and checks that the old bytes stay, that no other file is left
// in the folder, and that the object keeps its change.
TEST_F(IniFileTest, AFailedSaveLeavesTheFileAsItWas) {
    const std::string original = "[A]\r\nx=1\r\n";
    const std::string path = m_dir.Write("f.ini", original);
    C_CUIniFile ini(path.c_str());
    ASSERT_TRUE(ini.Load());
    ASSERT_EQ(ini.SetString("A", "x", "2", 0, 0, 0), 1);
    for (const auto step : {platform::FileFault::Create, platform::FileFault::Write,
                            platform::FileFault::Flush, platform::FileFault::Rename}) {
        platform::InjectFileFault(path, step);
        EXPECT_FALSE(ini.Save()) << static_cast<int>(step);
        EXPECT_EQ(ini.GetLastError(), C_CUIniFile::kErrorOther);
        EXPECT_STRNE(ini.GetErrorText(), "") << static_cast<int>(step);
        EXPECT_EQ(testsupport::ReadAll(path), original);
        EXPECT_EQ(Entries(m_dir.Path()), std::set<std::string>{"f.ini"}) << "no temporary file left";
        // Disarmed after each round, so only one step fails at a time and the save after the loop
        // meets no fault.
        platform::ClearFileFaults();
    }
    EXPECT_TRUE(ini.Save());
    // The edit made before the four failed saves is still held and is written now.
    EXPECT_EQ(testsupport::ReadAll(path), "[A]\r\nx = 2\r\n\r\n");

    // Saving does not create missing folders.
    C_CUIniFile nowhere((Dir() + "no/such/folder/f.ini").c_str());
    EXPECT_FALSE(nowhere.Save());
    EXPECT_STREQ(nowhere.GetErrorText(), "Unable to open ini file!!");
}

TEST_F(IniFileTest, LoadsFromMemoryAsFromAFile) {
    C_CUIniFile ini;
    // The s suffix builds a std::string of the full length. A plain literal would end at the NUL,
    // and the parser would never see the "d" behind it.
    ini.LoadFromMemory("[A]\nx=1\r\ny=a\rb\r\nz=c\0d\n"s);
    EXPECT_EQ(Value(ini, "A", "x"), "1");
    EXPECT_EQ(Value(ini, "A", "y"), "a\rb") << "only a CR before the line feed goes";
    EXPECT_EQ(Value(ini, "A", "z"), "c") << "a NUL ends the line's text";
    // Empty text adds nothing and removes nothing. The header after it is accepted without a line
    // end, and its section is merged behind A.
    ini.LoadFromMemory("");
    ini.LoadFromMemory("[B]");
    EXPECT_EQ(Sections(ini), (std::vector<std::string>{"A", "B"}));
}

TEST_F(IniFileTest, ReleaseDeletesAHeapObject) {
    // Counts its own destruction, so that a Release that leaks or deletes twice shows in any build.
    class Observed : public C_CUIniFile {
    public:
        Observed(const char* path, int& destroyed) : C_CUIniFile(path), m_destroyed(destroyed) {}
        ~Observed() override { ++m_destroyed; }

    private:
        // A reference to a counter outside the object, so the count can still be read once the
        // object is gone.
        int& m_destroyed;
    };
    int destroyed = 0;
    Observed* observed = new Observed(kParseFixture.c_str(), destroyed);
    ASSERT_TRUE(observed->Load());
    // Released through the interface pointer: the count rises only if the deletion reaches the
    // destructor of the derived class. Release gives up the object, so neither pointer may be used
    // after it.
    I_CUIniFile* ini = observed;
    EXPECT_STREQ(ini->GetString("B", "y", 0, 0), "2");
    ini->Release();
    EXPECT_EQ(destroyed, 1);
}

} // namespace
