#include "Common/FileIO/FileHelpers.h"

#include "Common/Lists/C_CUStringList.h"
#include "FileIOFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

class FileHelpersTest : public FileIOFixture {
protected:
    // Sets a file's last-write time to `seconds` after the epoch.
    static void SetWriteTime(const std::string& path, time_t seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
};

TEST_F(FileHelpersTest, ExistenceTestsTellFilesFromFolders) {
    const std::string file = m_dir.Write("sub/f.bin", "x");
    const std::string folder = Dir() + "sub";
    std::string backslashed = file;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    const struct {
        std::string path;
        int file;
        int folder;
    } cases[] = {
        {file, 1, 0},           {backslashed, 1, 0}, {folder, 0, 1},      {folder + "/", 0, 1},
        {Dir() + "none", 0, 0}, {"", 0, 0},          {file + "/x", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileExists(c.path.c_str()), c.file) << c.path;
        EXPECT_EQ(IsExistingDirectory(c.path.c_str()) != 0, c.folder != 0) << c.path;
    }
    EXPECT_EQ(FileExists(nullptr), 0);
    EXPECT_EQ(IsExistingDirectory(nullptr), 0);
}

TEST_F(FileHelpersTest, DeleteFileIfExistsReportsWhatHappened) {
    const std::string file = m_dir.Write("f.bin", "x");
    EXPECT_EQ(DeleteFileIfExists(""), 0);
    EXPECT_EQ(DeleteFileIfExists(file.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(DeleteFileIfExists(file.c_str()), 2);
}

TEST_F(FileHelpersTest, AFileThatCannotBeDeletedIsNoSuccess) {
    // A kernel file exists but refuses deletion, even to root.
    ASSERT_EQ(FileExists("/proc/version"), 1);
    EXPECT_EQ(DeleteFileIfExists("/proc/version"), 0);
}

TEST_F(FileHelpersTest, CreateFolderTreeCreatesEveryMissingFolder) {
    const std::string deep = Dir() + "a/b/c/";
    EXPECT_EQ(CreateFolderTree(deep.c_str()), 1);
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_EQ(CreateFolderTree(deep.c_str()), 1); // existing: nothing to do

    std::string backslashed = Dir() + "x\\y";
    EXPECT_EQ(CreateFolderTreeLong(backslashed.c_str()), 1);
    EXPECT_TRUE(std::filesystem::is_directory(Dir() + "x/y"));
}

TEST_F(FileHelpersTest, CreateFolderTreeFailsWhereAPartIsAFile) {
    const std::string file = m_dir.Write("f", "x");
    EXPECT_EQ(CreateFolderTree((file + "/sub/deeper").c_str()), 0);
    EXPECT_EQ(CreateFolderTree(file.c_str()), 0);
    EXPECT_EQ(CreateFolderTree(""), 0);
    EXPECT_FALSE(std::filesystem::exists(file + "/sub"));
}

TEST_F(FileHelpersTest, EnsureFolderAsksWithABoxOnlyWhenItFails) {
    EXPECT_EQ(EnsureFolder((Dir() + "new/er").c_str()), 1);
    EXPECT_EQ(EnsureFolder((Dir() + "new").c_str()), 1);
    EXPECT_TRUE(Boxes().empty());

    const std::string file = m_dir.Write("f", "x");
    EXPECT_EQ(EnsureFolder((file + "/sub").c_str()), 0);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The folder '" + file + "/sub' could not be created.");
}

TEST_F(FileHelpersTest, MakeNumberedFileNameTakesTheFirstFreeNumber) {
    m_dir.Write("a[1].bin", "x");
    C_CUString numbered;
    EXPECT_TRUE(MakeNumberedFileName((Dir() + "a.bin").c_str(), numbered));
    EXPECT_EQ(numbered.str(), Dir() + "a[2].bin");

    for (int i = 1; i <= 99; ++i) {
        m_dir.Write("n[" + std::to_string(i) + "]", "");
    }
    numbered = "unchanged";
    EXPECT_FALSE(MakeNumberedFileName((Dir() + "n").c_str(), numbered));
    EXPECT_EQ(numbered.str(), "unchanged");
}

TEST_F(FileHelpersTest, IsElfFileLooksAtTheMagic) {
    EXPECT_TRUE(IsElfFile("/proc/self/exe"));
    EXPECT_FALSE(IsElfFile(m_dir.Write("text", "ELF is not it").c_str()));
    EXPECT_FALSE(IsElfFile(m_dir
                               .Write("short", "\x7f"
                                               "EL")
                               .c_str()));
    EXPECT_TRUE(IsElfFile(m_dir
                              .Write("fake", "\x7f"
                                             "ELF")
                              .c_str()));
    EXPECT_FALSE(IsElfFile((Dir() + "missing").c_str()));
}

TEST_F(FileHelpersTest, IsFileNewerComparesLastWriteTimes) {
    const std::string older = m_dir.Write("older", "x");
    const std::string newer = m_dir.Write("newer", "x");
    const std::string missing = Dir() + "missing";
    SetWriteTime(older, 1'000'000);
    SetWriteTime(newer, 2'000'000);
    EXPECT_EQ(IsFileNewer(newer.c_str(), older.c_str()), 1);
    EXPECT_EQ(IsFileNewer(older.c_str(), newer.c_str()), 0);
    EXPECT_EQ(IsFileNewer(older.c_str(), older.c_str()), 0);
    EXPECT_EQ(IsFileNewer(missing.c_str(), older.c_str()), 0);
    EXPECT_EQ(IsFileNewer(older.c_str(), missing.c_str()), 1);

    C_CUStringList list;
    list.Add(older.c_str());
    EXPECT_EQ(IsAnyFileNewer(&list, newer.c_str()), 0);
    list.Add(newer.c_str());
    EXPECT_EQ(IsAnyFileNewer(&list, older.c_str()), 1);
    EXPECT_EQ(IsAnyFileNewer(nullptr, older.c_str()), 0);
}

TEST_F(FileHelpersTest, ListsDifferNoCaseTable) {
    C_CUStringList ab;
    ab.Add("a.ini");
    ab.Add("B.ini");
    C_CUStringList abUpper;
    abUpper.Add("A.INI");
    abUpper.Add("b.INI");
    C_CUStringList ba;
    ba.Add("B.ini");
    ba.Add("a.ini");
    C_CUStringList empty;
    EXPECT_EQ(ListsDifferNoCase(&ab, &abUpper), 0);
    EXPECT_EQ(ListsDifferNoCase(&ab, &ba), 1); // order counts
    EXPECT_EQ(ListsDifferNoCase(&empty, nullptr), 0);
    EXPECT_EQ(ListsDifferNoCase(&ab, &empty), 1);
    EXPECT_EQ(ListsDifferNoCase(nullptr, &ab), 1);
}

TEST_F(FileHelpersTest, FileLengthAndTimesWithoutTheOutsideLibrary) {
    const std::string file = m_dir.Write("ten", "0123456789");
    SetWriteTime(file, 1'700'000'000);
    EXPECT_EQ(FileLength(file.c_str()), 10);
    EXPECT_EQ(FileLength(m_dir.Write("empty", "").c_str()), 0);
    EXPECT_EQ(FileLength((Dir() + "missing").c_str()), -1);
    EXPECT_EQ(FileLength(Dir().c_str()), -1); // a folder is no file

    FILETIME write{};
    EXPECT_NE(FileTimes(file.c_str(), nullptr, nullptr, &write), 0);
    EXPECT_EQ(platform::FileTimeTicks(write), (1'700'000'000ull + 11'644'473'600ull) * 10'000'000ull);
    FILETIME creation{};
    FILETIME access{};
    EXPECT_NE(FileTimes(file.c_str(), &creation, &access, nullptr), 0);
    EXPECT_EQ(FileTimes((Dir() + "missing").c_str(), &creation, &access, &write), 0);
}

TEST_F(FileHelpersTest, AFileTooLongFor31BitsHasNoLength) {
    // Cut to 32 bits, 4 GiB + 10 bytes would pass for a 10-byte file.
    const std::string file = m_dir.Write("sparse", "");
    ASSERT_EQ(::truncate(file.c_str(), (off_t{1} << 32) + 10), 0);
    EXPECT_EQ(FileLength(file.c_str()), -1);
    ASSERT_EQ(::truncate(file.c_str(), off_t{0x7FFFFFFF}), 0);
    EXPECT_EQ(FileLength(file.c_str()), 0x7FFFFFFF);
}

} // namespace
