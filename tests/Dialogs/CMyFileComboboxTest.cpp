/*
 * Exercises a drop-down row of recently used files. AddFile puts existing files into a list of at
 * most ten, oldest first, and GetFile, the selection and the shown texts all use the same index
 * into it. A drop or a choice selects an entry first and then asks the owner by message; a failure
 * code makes the row remove that entry again. The shown texts are shortened to a display width by
 * CompactPathText, with DifferingFolderPart naming the stretch that must stay readable when
 * several files share a name.
 */
#include "Dialogs/CMyFileCombobox.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using platform::Message;
using platform::MessageRecorder;

namespace {

// File(n) writes the file on each call and returns its path, so a path used in a test also exists
// on disk, which AddFile requires. Paths() reads the list back through the public GetFile.
class FileRow : public ::testing::Test {
protected:
    // An existing file "f<n>.bin" in the test's folder.
    std::string File(int n) const { return m_dir.Write("f" + std::to_string(n) + ".bin", "x"); }

    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        std::string path;
        // Ends at the first index GetFile refuses, so it works without GetCount and would also
        // expose entries beyond the count.
        for (int i = 0; m_row.GetFile(i, path) != 0; ++i) {
            paths.push_back(path);
        }
        return paths;
    }

    // Declared before m_row and so destroyed after it: the folder object outlives the row that
    // lists its files.
    testsupport::TempDir m_dir;
    CMyFileCombobox m_row;
};

} // namespace

TEST_F(FileRow, KeepsTheTenNewestFilesOldestFirst) {
    std::vector<std::string> expected;
    for (int i = 0; i < 11; ++i) {
        m_row.AddFile(File(i));
        expected.push_back(File(i));
    }
    // Eleven files went into ten places: f0 has dropped out, and f1 to f10 remain.
    expected.erase(expected.begin());
    EXPECT_EQ(Paths(), expected);
    EXPECT_EQ(m_row.GetCount(), 10);
    // The box shows one text per entry, in the same order, with nothing selected.
    EXPECT_EQ(m_row.GetItemTexts(), expected);
    EXPECT_EQ(m_row.GetCurSel(), -1);
}

TEST_F(FileRow, AddingAListedFileMovesItToTheEnd) {
    for (int i = 0; i < 3; ++i) {
        m_row.AddFile(File(i));
    }
    m_row.AddFile(File(0));
    // The list is ordered by last use, so the old place of f0 is given up and no path appears
    // twice.
    EXPECT_EQ(Paths(), (std::vector<std::string>{File(1), File(2), File(0)}));
}

TEST_F(FileRow, AFullListLosesItsOldestAndTheDuplicateWhenAListedFileComesAgain) {
    for (int i = 0; i < 10; ++i) {
        m_row.AddFile(File(i));
    }
    m_row.AddFile(File(5));
    // Nine entries, not ten. The full list gives up its oldest, f0, even though the repeated f5
    // needs no extra place; then the earlier f5 goes, and f5 is appended to the remaining eight.
    EXPECT_EQ(Paths(), (std::vector<std::string>{File(1), File(2), File(3), File(4), File(6), File(7),
                                                 File(8), File(9), File(5)}));
}

TEST_F(FileRow, IgnoresFilesThatDoNotExistAndFolders) {
    m_row.AddFile(File(0));
    m_row.AddFile(m_dir / "missing.bin");
    m_row.AddFile(m_dir.Path().string());
    m_row.AddFile("");
    EXPECT_EQ(Paths(), std::vector<std::string>{File(0)});
}

TEST_F(FileRow, GetFileOutOfRangeEmptiesTheOutputAndFails) {
    m_row.AddFile(File(0));
    // A leftover text, to show that a failed GetFile clears the output and a caller cannot go on
    // with the path of an earlier call. Index 1 is the first invalid one here, just past the
    // single entry.
    std::string path = "stale";
    EXPECT_EQ(m_row.GetFile(1, path), 0);
    EXPECT_EQ(path, "");
    path = "stale";
    EXPECT_EQ(m_row.GetFile(-1, path), 0);
    EXPECT_EQ(path, "");
    EXPECT_EQ(m_row.GetFile(0, path), 1);
    EXPECT_EQ(path, File(0));
}

TEST_F(FileRow, RemoveFileMatchesTheExactPathOnly) {
    const std::string upper = m_dir.Write("A.bin", "x");
    m_row.AddFile(upper);
    m_row.AddFile(File(1));
    m_row.SetCurSel(1);

    EXPECT_EQ(m_row.RemoveFile(m_dir / "a.bin"), 0);
    EXPECT_EQ(m_row.GetCount(), 2);
    EXPECT_EQ(m_row.GetCurSel(), 1) << "a failed removal leaves the box alone";

    // A successful removal clears the selection even when another entry was selected: f1 stays in
    // the list but moves from index 1 to 0, so the old index would no longer point to it.
    EXPECT_EQ(m_row.RemoveFile(upper), 1);
    EXPECT_EQ(Paths(), std::vector<std::string>{File(1)});
    EXPECT_EQ(m_row.GetCurSel(), -1);
}

TEST_F(FileRow, ClearForgetsEverything) {
    m_row.AddFile(File(0));
    m_row.SetCurSel(0);
    int changes = 0;
    // Set only after the file was added and selected, so the counter sees Clear alone. Emptying
    // the list and dropping the selection together count as one change.
    m_row.SetChangeHandler([&] { ++changes; });
    m_row.Clear();
    EXPECT_EQ(m_row.GetCount(), 0);
    EXPECT_EQ(m_row.GetCurSel(), -1);
    EXPECT_TRUE(m_row.GetItemTexts().empty());
    EXPECT_EQ(changes, 1);
}

TEST_F(FileRow, DroppedFilesAreAddedInOrderAndTheNewestIsSelected) {
    MessageRecorder owner;
    m_row.SetNotify(&owner, 3);
    const std::vector<std::string> drop{File(0), File(1), File(2)};
    m_row.OnDropFiles(drop);

    EXPECT_EQ(Paths(), drop);
    EXPECT_EQ(m_row.GetCurSel(), 2);
    const auto messages = owner.Messages();
    // Three files but one message: the owner is told about the selected newest file, not about
    // each one that was added.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, WM_USER + 1);
    EXPECT_EQ(messages[0].wParam, 3u);
    // An lParam of 1 marks a drop, while a choice from the list sends 2. The wParam repeats the
    // number passed to SetNotify, so one owner can serve several rows.
    EXPECT_EQ(messages[0].lParam, 1);
}

TEST_F(FileRow, AnOwnerThatRefusesTheDroppedFileMakesTheRowDropItAgain) {
    MessageRecorder owner([](const Message&) -> LRESULT { return E_FAIL; });
    m_row.SetNotify(&owner, 1);
    m_row.OnDropFiles(std::vector<std::string>{File(0), File(1), File(2)});

    // The refusal concerns only the selected f2. The other two dropped files were added before the
    // owner was asked, and they stay.
    EXPECT_EQ(Paths(), (std::vector<std::string>{File(0), File(1)}));
    EXPECT_EQ(m_row.GetCurSel(), -1);
}

TEST_F(FileRow, ChoosingAnEntryTellsTheOwnerWhichMayRefuseIt) {
    // Both variables are captured by reference, so the test can change the owner's answer between
    // two choices and read what the owner saw.
    LRESULT answer = 0;
    std::string seen;
    MessageRecorder owner([&](const Message&) -> LRESULT {
        // The owner reads the chosen path while it is told.
        m_row.GetFile(m_row.GetCurSel(), seen);
        return answer;
    });
    for (int i = 0; i < 3; ++i) {
        m_row.AddFile(File(i));
    }
    m_row.SetNotify(&owner, 4);

    // The selection must be set before the message goes out. If it were still -1 while the owner
    // asks, GetFile would fail and leave seen empty.
    m_row.OnSelChange(1);
    EXPECT_EQ(seen, File(1));
    EXPECT_EQ(m_row.GetCurSel(), 1);
    EXPECT_EQ(m_row.GetCount(), 3);

    answer = E_FAIL;
    // Refusing a choice costs the entry its place in the list: f0 is removed although it was there
    // before, and nothing stays selected.
    m_row.OnSelChange(0);
    EXPECT_EQ(Paths(), (std::vector<std::string>{File(1), File(2)}));
    EXPECT_EQ(m_row.GetCurSel(), -1);

    const auto messages = owner.Messages();
    // One message for each choice; removing the refused entry sends no further one.
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& message : messages) {
        EXPECT_EQ(message.id, WM_USER + 1);
        EXPECT_EQ(message.wParam, 4u);
        EXPECT_EQ(message.lParam, 2);
    }
}

TEST_F(FileRow, WithoutAnOwnerNothingIsSentAndTheChoiceStays) {
    // SetNotify was not called, so nobody can refuse. The row treats that as consent and keeps
    // both the entry and the selection.
    m_row.OnDropFiles(std::vector<std::string>{File(0)});
    m_row.OnSelChange(0);
    EXPECT_EQ(m_row.GetCurSel(), 0);
    EXPECT_EQ(m_row.GetCount(), 1);
}

TEST_F(FileRow, TakesPathsFarLongerThanAFixedBuffer) {
    std::filesystem::path folder = m_dir.Path();
    // Eight folders of 200 characters, each with a separator, make 1608 characters, so the path
    // exceeds 1600 however short the temporary folder is. Each single name stays below the usual
    // limit of 255 bytes.
    for (int level = 0; level < 8; ++level) {
        folder /= std::string(200, static_cast<char>('a' + level));
    }
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "deep.bin").string();
    std::ofstream(path) << "x";
    ASSERT_GT(path.size(), 1600u);

    MessageRecorder owner;
    m_row.SetNotify(&owner, 1);
    m_row.OnDropFiles(std::vector<std::string>{path});
    std::string got;
    ASSERT_EQ(m_row.GetFile(0, got), 1);
    EXPECT_EQ(got, path);

    // Shortened for display, the file name still shows in full.
    m_row.SetDisplayWidth(60, CountCharacters);
    std::string text;
    // CompactPath takes no width of its own; it uses the width and the measure last given to
    // SetDisplayWidth.
    ASSERT_EQ(m_row.CompactPath(path, text), 1);
    EXPECT_LE(CountCharacters(text), 60);
    EXPECT_TRUE(text.ends_with("/deep.bin")) << text;
    EXPECT_NE(text.find("..."), std::string::npos) << text;
}

TEST_F(FileRow, EntriesShowTheirPathShortenedToTheDisplayWidth) {
    const std::string path = File(7);
    m_row.SetDisplayWidth(20, CountCharacters);
    m_row.AddFile(path);
    const std::vector<std::string> texts = m_row.GetItemTexts();
    ASSERT_EQ(texts.size(), 1u);
    // CountCharacters gives each character a width of 1, so a longer path can be cut to fill the
    // 20 exactly. Seven of them go to "/f7.bin" and three to the dots; the rest is shared between
    // the two ends of the folder.
    EXPECT_EQ(CountCharacters(texts[0]), 20);
    EXPECT_TRUE(texts[0].starts_with(path.substr(0, 2))) << texts[0];
    EXPECT_TRUE(texts[0].ends_with("/f7.bin")) << texts[0];
    EXPECT_NE(texts[0].find("..."), std::string::npos) << texts[0];

    std::string text = "kept";
    // On failure CompactPath leaves the output as it was, unlike GetFile, which empties it.
    EXPECT_EQ(m_row.CompactPath(m_dir / "missing.bin", text), 0);
    EXPECT_EQ(text, "kept");
}

// Files of one name read apart however long the folder they share: what differs stays shown,
// for every length of the temporary folder the test runs in.
TEST_F(FileRow, FilesOfOneNameKeepWhatTellsThemApart) {
    struct Case {
        const char* name;
        std::vector<std::string> folders; // under a shared folder of 60 characters
    };
    // 30 + 1 + 29 = 60 characters, more than the display width of 40 used below. The shared folder
    // can therefore never be shown whole, and each text has to be cut.
    const std::string shared = std::string(30, 's') + "/" + std::string(29, 't');
    const Case cases[] = {
        {"last folder", {"build-1", "build-2", "build-3"}},
        {"first folder", {"a1/" + shared, "b2/" + shared, "c3/" + shared}},
        {"one inside the other", {"x", "x/y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_row.Clear();
        // Takes back the width and measure of the previous case, so that each case adds its files
        // first and gets its display width afterwards.
        m_row.SetDisplayWidth(-1, {});
        // In the "first folder" case the folder texts already carry the shared part behind the
        // name that differs, so it is not put in front again. The string_view makes this a
        // comparison of text and not of pointers.
        const bool atEnd = std::string_view(c.name) != "first folder";
        std::vector<std::string> paths;
        for (const std::string& folder : c.folders) {
            const std::string under = atEnd ? shared + "/" + folder : folder;
            paths.push_back(m_dir.Write(under + "/aprom.bin", "x"));
            m_row.AddFile(paths.back());
        }
        m_row.SetDisplayWidth(40, CountCharacters);
        const std::vector<std::string> texts = m_row.GetItemTexts();
        ASSERT_EQ(texts.size(), paths.size());
        for (size_t n = 0; n < texts.size(); ++n) {
            EXPECT_LE(CountCharacters(texts[n]), 40) << texts[n];
            EXPECT_TRUE(texts[n].ends_with("/aprom.bin")) << texts[n];
            // Compares each text with those before it, which covers each pair once.
            for (size_t other = 0; other < n; ++other) {
                EXPECT_NE(texts[n], texts[other]);
            }
        }
    }
}

// A window lays its rows out many times while it opens, each time at another width: a row of
// ten long remembered paths shortens none of them until one is shown, and then only that one,
// once for its width. (Shortening all ten at every width held the window up for seconds.)
TEST_F(FileRow, AResizedRowShortensOnlyTheEntryItShows) {
    std::vector<std::string> paths;
    const std::string folder = std::string(80, 'p') + "/" + std::string(80, 'q');
    for (int n = 0; n < 10; ++n) {
        paths.push_back(m_dir.Write(folder + "/build-" + std::to_string(n) + "/aprom.bin", "x"));
        m_row.AddFile(paths.back());
    }
    int measured = 0;
    // The counter is captured by reference, so it counts each call of the measure even if the row
    // works with a copy of this function.
    const TextMeasure counting = [&measured](std::string_view text) {
        ++measured;
        return CountCharacters(text);
    };
    // Only the last width, 40, matters for the texts read below. The earlier ones must leave no
    // work behind.
    for (const int width : {1, 131, 906, 60, 942, 40}) {
        m_row.SetDisplayWidth(width, counting);
    }
    EXPECT_EQ(measured, 0) << "entries shortened while nothing shows them";

    const std::string shown = m_row.GetItemText(3);
    const int once = measured;
    EXPECT_GT(once, 0);
    // Each path has more than 160 characters, so measuring once per character would already break
    // this bound. The cut has to be found in fewer steps.
    EXPECT_LT(once, 100) << "more shortened than the one entry shown";
    EXPECT_EQ(m_row.GetItemText(3), shown);
    EXPECT_EQ(measured, once) << "the same entry shortened again at the same width";
    // The expected text is built with the same free functions from the whole list. The stretch to
    // keep depends on all entries, so a remembered text is valid only for one width and one set of
    // files.
    EXPECT_EQ(shown, CompactPathText(paths[3], 40, CountCharacters, DifferingFolderPart(paths[3], paths)));

    // Another width, or another entry coming, and it is shortened anew.
    m_row.SetDisplayWidth(50, counting);
    EXPECT_EQ(m_row.GetItemText(3), CompactPathText(paths[3], 50, CountCharacters, DifferingFolderPart(paths[3], paths)));
    const std::string other = m_dir.Write(folder + "/build-30/aprom.bin", "x");
    m_row.AddFile(other);
    // The list was full, so adding build-30 pushed out build-0. The expectation follows, and the
    // file that stood at index 3 is now at index 2.
    paths.erase(paths.begin());
    paths.push_back(other);
    EXPECT_EQ(m_row.GetItemTexts()[2],
              CompactPathText(paths[2], 50, CountCharacters, DifferingFolderPart(paths[2], paths)));
}

// Keeps the file name whole and cuts the folder in its middle: a third of the width for its
// start, the rest for the folders nearest the file.
TEST(CompactPathText, CutsTheFolderInItsMiddle) {
    struct Case {
        const char* path;
        int width;
        const char* expected;
    };
    // The start of the folder and the dots share a third of the width. For 21 that is 7, which
    // gives "/dat..."; "/file.bin" takes 9, and the remaining 5 hold "cts/x". For 16 it is 5,
    // giving "C:...", then 2 for "\\p" and 9 for the name. The dots are the least that is
    // returned, so at width 2 the result is wider than asked.
    const Case cases[] = {
        {"/data/file.bin", 14, "/data/file.bin"},                      // fits as it is
        {"/data/projects/x/file.bin", 21, "/dat...cts/x/file.bin"},     // both ends of the folder
        {"/data/projects/file.bin", 12, ".../file.bin"},               // no folder fits
        {"/data/projects/file.bin", 11, "file.bi..."},                 // the name itself gives way
        {"/data/projects/file.bin", 2, "..."},                         // nothing fits at all
        {"C:\\work\\p\\file.bin", 16, "C:...\\p\\file.bin"},
        {"averyveryverylongname.bin", 10, "averyve..."}, // no folder at all
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompactPathText(c.path, c.width, CountCharacters), c.expected) << c.path << " in " << c.width;
    }
}

// What tells a path apart stays whole: the cut goes before it, or after it when it lies at the
// folder's start.
TEST(CompactPathText, KeepsTheStretchItIsToldToKeep) {
    const std::string path = "/home/user/projects/release-40k/output/aprom.bin";
    const size_t begin = path.find("release-40k");
    // A half-open range of byte offsets, here 20 to 31. The usual split of 36 would give 12 to the
    // start with its dots and 10 to "/aprom.bin", leaving 14 for the folder's end.
    // "release-40k/output" needs 18, so without the range the cut would fall inside the name to be
    // kept.
    const sPathKeep keep{begin, begin + 11};
    const std::string text = CompactPathText(path, 36, CountCharacters, keep);
    EXPECT_LE(CountCharacters(text), 36);
    EXPECT_NE(text.find("release-40k/output/aprom.bin"), std::string::npos) << text;

    const std::string first = "/a1/" + std::string(40, 'm') + "/aprom.bin";
    // Offsets 1 to 3 cover "a1". Forty characters lie between it and the file name, too many for a
    // width of 30, so the end of the text cannot reach back to it and the cut has to follow it.
    const std::string kept = CompactPathText(first, 30, CountCharacters, sPathKeep{1, 3});
    EXPECT_TRUE(kept.starts_with("/a1")) << kept;
    EXPECT_TRUE(kept.ends_with("/aprom.bin")) << kept;
}

TEST(CompactPathText, NeverCutsInsideACharacter) {
    // "ü" is two bytes; widths count characters.
    const std::string u = "\xC3\xBC";
    const std::string path = "/" + u + u + u + u + u + u + "/f";
    ASSERT_EQ(CountCharacters(path), 9);
    // A third of 8 is 2, too little even for the dots, so the folder's start is dropped. Three
    // dots and "/f" take 5, which leaves room for three whole characters, six bytes, of the
    // folder's end.
    const std::string text = CompactPathText(path, 8, CountCharacters);
    EXPECT_EQ(CountCharacters(text), 8);
    EXPECT_EQ(text, "..." + u + u + u + "/f");
}

TEST(DifferingFolderPart, WholeFolderNamesWhereFilesOfOneNameDiffer) {
    const std::vector<std::string> others = {"/w/release-8k/out/a.bin", "/w/debug/out/a.bin", "/w/x/b.bin"};
    const std::string path = "/w/release-40k/out/a.bin";
    const sPathKeep keep = DifferingFolderPart(path, others);
    // The two release folders differ only in "40" against "8", but the range is widened to the
    // whole folder name. "/w/x/b.bin" has no say, as its file name is different.
    EXPECT_EQ(path.substr(keep.begin, keep.end - keep.begin), "release-40k");
    // An empty range means there is nothing to protect.
    EXPECT_TRUE(DifferingFolderPart("/w/x/c.bin", others).Empty()) << "no other of its name";
}
