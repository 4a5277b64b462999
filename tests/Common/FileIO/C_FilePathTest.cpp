#include "Common/FileIO/C_FilePath.h"

#include "FileIOFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(C_FilePath, SplitTable) {
    const struct {
        const char* path;
        const char* folder;
        const char* name;
        const char* extension;
    } cases[] = {
        {"/dir/name.ext", "/dir/", "name", ".ext"},
        {"\\dir\\name.ext", "/dir/", "name", ".ext"},
        {"name", "", "name", ""},
        {"sub/.hidden", "sub/", "", ".hidden"},
        {"/a.b/c", "/a.b/", "c", ""},
        {"/d:/x.y", "/d:/", "x", ".y"}, // no drive letters: ':' is part of a name
        {"", "", "", ""},
        {nullptr, "", "", ""},
    };
    C_FilePath path;
    for (const auto& c : cases) {
        path.Split("/before/old.txt");
        path.Split(c.path);
        const char* shown = c.path != nullptr ? c.path : "(null)";
        EXPECT_EQ(path.GetPath().str(), c.path != nullptr ? c.path : "") << shown;
        EXPECT_EQ(path.GetDrive().str(), "") << shown;
        EXPECT_EQ(path.GetFolder().str(), c.folder) << shown;
        EXPECT_EQ(path.GetName().str(), c.name) << shown;
        EXPECT_EQ(path.GetExtension().str(), c.extension) << shown;
        EXPECT_EQ(path.GetDriveNumber(), -30) << shown;
    }
    const std::string deep = "/" + std::string(300, 'f') + "/" + std::string(300, 'n') + ".bin";
    path.Split(deep.c_str());
    EXPECT_EQ(path.GetFolder().str(), deep.substr(0, 302));
    EXPECT_EQ(path.GetName().str(), std::string(300, 'n'));
}

class C_FilePathShortTest : public FileIOFixture {};

TEST_F(C_FilePathShortTest, ShortFormsCreateTheFolderAndAreThePathItself) {
    C_FilePath path;
    path.Split((Dir() + "a/b/name.ext").c_str());
    EXPECT_EQ(path.GetShortFolder().str(), Dir() + "a/b/");
    EXPECT_TRUE(std::filesystem::is_directory(Dir() + "a/b"));
    // The file name stands for a folder of its own, without the extension.
    EXPECT_EQ(path.GetShortPath().str(), Dir() + "a/b/name");
    EXPECT_TRUE(std::filesystem::is_directory(Dir() + "a/b/name"));

    C_CUString out;
    EXPECT_EQ(MakeShortPath((Dir() + "a").c_str(), out), static_cast<int>((Dir() + "a").size()));
    EXPECT_EQ(out.str(), Dir() + "a");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(C_FilePathShortTest, AFolderThatCannotBeMadeIsReported) {
    const std::string file = m_dir.Write("f", "x");
    C_CUString out("old");
    EXPECT_EQ(MakeShortPath((file + "/sub").c_str(), out), 0);
    EXPECT_TRUE(out.IsEmpty());
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u); // the folder, then its short form
    for (const auto& box : boxes) {
        EXPECT_EQ(box.caption, "FilePath");
        EXPECT_EQ(box.style, static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(box.text, "Not a directory");
    }
}

} // namespace
