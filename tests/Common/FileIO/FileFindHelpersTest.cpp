#include "Common/FileIO/FileFindHelpers.h"

#include "Common/Lists/C_CUStringList.h"
#include "FileIOFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class FileFindTest : public FileIOFixture {
protected:
    FileFindTest() {
        m_dir.Write("one/a.bin", "x");
        m_dir.Write("two/a.bin", "x");
        m_dir.Write("two/b.hex", "x");
        m_dir.Write("two/c.obj", "x");
        m_folders.Add((Dir() + "none/").c_str());
        m_folders.Add((Dir() + "one/").c_str());
        m_folders.Add((Dir() + "two/").c_str());
    }

    C_CUStringList m_folders;
};

TEST_F(FileFindTest, FindInFolderListTakesTheFirstFolderThatHoldsThePath) {
    C_CUString found;
    EXPECT_TRUE(FindInFolderList(found, &m_folders, "a.bin"));
    EXPECT_EQ(found.str(), Dir() + "one/a.bin");
    EXPECT_TRUE(FindInFolderList(found, &m_folders, "b.hex"));
    EXPECT_EQ(found.str(), Dir() + "two/b.hex");

    found = "unchanged";
    EXPECT_FALSE(FindInFolderList(found, &m_folders, "z.bin"));
    EXPECT_EQ(found.str(), "unchanged");

    // A rooted path is only looked for where it points.
    const std::string rooted = Dir() + "two/a.bin";
    EXPECT_TRUE(FindInFolderList(found, &m_folders, rooted.c_str()));
    EXPECT_EQ(found.str(), rooted);
    EXPECT_FALSE(FindInFolderList(found, &m_folders, "/no/such/a.bin"));
}

TEST_F(FileFindTest, FindFileInFoldersTable) {
    C_CUStringList endings;
    endings.Add(".hex");
    endings.Add(".bin");
    endings.Add(".obj");
    const struct {
        std::string path;
        int result;
        std::string found;
    } cases[] = {
        {"a.bin", 1, Dir() + "one/a.bin"},
        {"a", 1, Dir() + "one/a.bin"}, // folders first, then endings
        {"c", 1, Dir() + "two/c.obj"},
        {"b", 1, Dir() + "two/b.hex"},
        {"b.bin", 0, ""},     // an extension of its own is not replaced
        {"two/b.hex", 0, ""}, // a folder part: only the path itself
        {Dir() + "two/b.hex", 1, Dir() + "two/b.hex"},
        {"zz", 0, ""},
    };
    for (const auto& c : cases) {
        C_CUString found;
        EXPECT_EQ(FindFileInFolders(c.path.c_str(), &m_folders, &endings, found), c.result) << c.path;
        EXPECT_EQ(found.str(), c.found) << c.path;
    }
    // The folders need not end with "/".
    C_CUStringList bare;
    bare.Add((Dir() + "two").c_str());
    C_CUString found;
    EXPECT_EQ(FindFileInFolders("c.obj", &bare, nullptr, found), 1);
    EXPECT_EQ(found.str(), Dir() + "two/c.obj");
}

TEST_F(FileFindTest, FindAlternativePathTriesEachAlternativeInPlaceOfTheFirstPart) {
    C_CUString found;
    EXPECT_EQ(FindAlternativePath(found, (Dir() + "one/").c_str(), "a", ".bin", nullptr), 1);
    EXPECT_EQ(found.str(), Dir() + "one/a.bin");

    const std::string alternatives = Dir() + "none/, " + Dir() + "two/";
    EXPECT_EQ(FindAlternativePath(found, (Dir() + "x/").c_str(), "b", ".hex", alternatives.c_str()), 1);
    EXPECT_EQ(found.str(), Dir() + "two/b.hex");

    // None exists: the first candidate comes back, still with 1.
    EXPECT_EQ(FindAlternativePath(found, (Dir() + "x/").c_str(), "q", ".hex", alternatives.c_str()), 1);
    EXPECT_EQ(found.str(), Dir() + "x/q.hex");
    // Without alternatives a missing candidate is 0.
    EXPECT_EQ(FindAlternativePath(found, (Dir() + "x/").c_str(), "q", ".hex", nullptr), 0);
    EXPECT_EQ(found.str(), Dir() + "x/q.hex");
}

} // namespace
