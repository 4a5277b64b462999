/*
 * Checks the path text helpers with tables of inputs and results, then the ones that touch the
 * disk or the loaded module. The text helpers accept both slash kinds and answer with "/", and
 * none of their cases needs a file to exist. ResolvePath builds on the same joining rules but also
 * checks the result according to a path type, and reports failures in the caller's box mode. The
 * module folder tests depend on the global g_hInstance, which they set themselves before asking.
 */
#include "Common/FileIO/PathHelpers.h"

#include "Common/Lists/C_CUStringList.h"
#include "FileIOFixture.h"
#include "Platform/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Two inputs and a result, shared by the joining and the relative path tables. Which input is the
// base is fixed by the loop that uses the table: a is the folder, b the path applied to it.
struct PathCase {
    const char* a;
    const char* b;
    const char* expected;
};

// Leading "." and ".." steps of the second path are consumed against the end of the base, then the
// rest is joined with a single "/". For "/a/b/" and "../../c.txt" the two steps remove b and a,
// which leaves "/c.txt". Steps beyond the top are dropped, and null counts as empty.
TEST(PathHelpers, CombinePathClimbsTheBaseAndJoinsWithOneSlash) {
    const PathCase cases[] = {
        {"/a/b/", "../../c.txt", "/c.txt"},
        {"/a", "./x/y", "/a/x/y"},
        {"/a", ".\\x/y", "/a/x/y"},
        {"\\a\\b", "..\\c", "/a/c"},
        {"", "../x", "/x"}, // nothing left to climb: the ".." goes
        {"/a/b", "../../../x", "/x"},
        {"/a//", "//x", "/a/x"},
        {"/a/b", "x/../y", "/a/b/x/../y"}, // only leading steps are taken
        {"/a", "", "/a/"},
        {nullptr, nullptr, "/"},
    };
    for (const auto& c : cases) {
        // The last row streams null pointers. That is fine here because gtest's message class
        // prints a null pointer as "(null)".
        EXPECT_EQ(CombinePath(c.a, c.b).str(), c.expected) << c.a << " + " << c.b;
    }
}

// The argument list is variadic and must end with nullptr, which is how the callee finds its end.
// Dots are resolved part by part: "/a/b" with "../c" gives "/a/c", and "./d" then gives "/a/c/d".
// An empty part adds nothing, not even the slash that CombinePath would leave.
TEST(PathHelpers, AppendPathAppendsEachPartAndResolvesDots) {
    EXPECT_EQ(AppendPath("/a", "b", "c.txt", nullptr).str(), "/a/b/c.txt");
    EXPECT_EQ(AppendPath("/a/", "/b/", "\\c", nullptr).str(), "/a/b/c");
    EXPECT_EQ(AppendPath("/a/b", "../c", "./d", nullptr).str(), "/a/c/d");
    EXPECT_EQ(AppendPath("/a", "", nullptr).str(), "/a");
    EXPECT_EQ(AppendPath("rel", "x", nullptr).str(), "rel/x");
}

// The folder runs up to and including the last slash, and the extension starts at the last dot
// after it. Each part keeps its separator, so folder, name and extension put together give the
// path again, with its backslashes turned into "/".
TEST(PathHelpers, SplitPathPartsTable) {
    const struct {
        const char* path;
        const char* folder;
        const char* name;
        const char* extension;
    } cases[] = {
        {"/dir/name.ext", "/dir/", "name", ".ext"},
        {"\\dir\\sub\\name.tar.gz", "/dir/sub/", "name.tar", ".gz"},
        {"name", "", "name", ""},
        {"sub/name.bin", "sub/", "name", ".bin"}, // a relative folder stays relative
        {"/d.x/name", "/d.x/", "name", ""},       // a dot in a folder is no extension
        {"/dir/", "/dir/", "", ""},
        {"/a:b/c.d", "/a:b/", "c", ".d"}, // ':' is an ordinary character
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        // Non-empty starting texts prove that a part missing from the path is cleared in the
        // output.
        C_CUString folder("old");
        C_CUString name("old");
        C_CUString extension("old");
        EXPECT_EQ(SplitPathParts(c.path, &folder, &name, &extension), 1) << c.path;
        EXPECT_EQ(folder.str(), c.folder) << c.path;
        EXPECT_EQ(name.str(), c.name) << c.path;
        EXPECT_EQ(extension.str(), c.extension) << c.path;
    }
    // A name of 5000 characters guards against a fixed-size buffer inside the splitter, and the
    // null arguments show that a caller may ask for just one part.
    const std::string longName(5000, 'n');
    C_CUString name;
    EXPECT_EQ(SplitPathParts(("/x/" + longName + ".bin").c_str(), nullptr, &name, nullptr), 1);
    EXPECT_EQ(name.str(), longName);
}

// The count n is in pieces, and a leading slash is a piece of its own: "/A/B" gives "/" for 1,
// "/A" for 2 and "/A/B" for 3. Asking for more pieces than there are gives an empty text, not the
// whole path, and so does zero or a negative count.
TEST(PathHelpers, GetPathHeadTable) {
    const struct {
        const char* path;
        int n;
        const char* expected;
    } cases[] = {
        {"/A/B", 1, "/"}, {"/A/B", 2, "/A"}, {"\\A\\B", 3, "/A/B"}, {"/A/B", 4, ""}, {"/A/B", 0, ""},
        {"/A/B", -1, ""}, {"a/b", 1, "a"},   {"a/b", 2, "a/b"},     {"", 1, ""},     {"ab/c", 1, "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetPathHead(c.path, c.n).str(), c.expected) << c.path << " " << c.n;
    }
}

// Only a slash or backslash in first place makes a path rooted. A drive letter does not, so "C:x"
// would be treated as relative.
TEST(PathHelpers, IsRootedPath) {
    EXPECT_TRUE(IsRootedPath("/a"));
    EXPECT_TRUE(IsRootedPath("\\a"));
    EXPECT_FALSE(IsRootedPath("a/b"));
    EXPECT_FALSE(IsRootedPath("C:x"));
    EXPECT_FALSE(IsRootedPath(""));
    EXPECT_FALSE(IsRootedPath(nullptr));
}

// The common leading folders are dropped, and each base folder left over becomes one "..". From
// "/a/b/c/" to "/x/f.bin" nothing is shared, so three steps up precede "x/f.bin". Folders must
// match as whole names, which is why "/a/b/" and "/a/bb/" share only "/a/".
TEST(PathHelpers, MakeRelativePathTable) {
    const PathCase cases[] = {
        {"/a/b/", "/a/c/f.bin", "../c/f.bin"},
        {"/a/b/", "/a/b/f.bin", "f.bin"},
        {"/a/b/", "/a/b/s/t/f.bin", "s/t/f.bin"},
        {"/a/b/", "/a/f.bin", "../f.bin"},
        {"/a/b/c/", "/x/f.bin", "../../../x/f.bin"},
        {"/a/b/", "/a/bb/f.bin", "../bb/f.bin"}, // a longer name is another folder
        {"/a/b/", "/a/b", "../b"},
        {"\\a\\b\\", "\\a\\c\\f.bin", "../c/f.bin"},
        {"/a/b", "/a/b/f.bin", "f.bin"}, // a base without its last "/" is still the folder
        // Case counts: "/d/proj" is not the folder "/d/Proj".
        {"/d/Proj/", "/d/proj/f.bin", "../proj/f.bin"},
        {"/a/b/", "rel/f.bin", "rel/f.bin"}, // nothing to be relative to
        {"/a/b/", "f.bin", "f.bin"},
    };
    for (const auto& c : cases) {
        // The path is rewritten in place, so each row needs its own copy.
        C_CUString path(c.b);
        MakeRelativePath(c.a, path);
        EXPECT_EQ(path.str(), c.expected) << c.a << " / " << c.b;
    }
}

// An empty text ends the input, so "/a/b/z" behind it is never converted. The output is cleared
// first, which the "stale" entry proves.
TEST(PathHelpers, MakeRelativePathListStopsAtTheFirstEmptyText) {
    C_CUStringList input;
    input.Add("/a/b/x");
    input.Add("/a/y");
    input.Add("");
    input.Add("/a/b/z");
    C_CUStringList output;
    output.Add("stale");
    MakeRelativePathList("/a/b/", &input, &output);
    ASSERT_EQ(output.GetCount(), 2);
    EXPECT_STREQ(output.GetAt(0), "x");
    EXPECT_STREQ(output.GetAt(1), "../y");
}

class ResolvePathTest : public FileIOFixture {};

// The path is rewritten even when the check fails, so each row compares the resolved text as well
// as the result. "..", for instance, is joined to the "d" folder and comes out as its parent.
TEST_F(ResolvePathTest, RelativePathsAreJoinedAndCanonicalisedThenChecked) {
    m_dir.Write("d/f.bin", "x");
    const std::string base = Dir() + "d/";
    const struct {
        const char* path;
        int type;
        std::string resolved;
        int result;
    } cases[] = {
        {"f.bin", kPathTypeFile, base + "f.bin", 1},
        {".\\sub\\..\\f.bin", kPathTypeFile, base + "f.bin", 1},
        {"../d/f.bin", kPathTypeOptionalFile, base + "f.bin", 1},
        {"", kPathTypeFolder, base, 1}, // empty: the folder itself
        {"..", kPathTypeOptionalFolder, Dir(), 1},
        {"f.bin", kPathTypeFolder, base + "f.bin", 0}, // a file is not a folder
        {".", kPathTypeFile, base, 0},                 // nor a folder a file
        {"missing.bin", kPathTypeFile, base + "missing.bin", 0},
        {"missing.bin", 1, base + "missing.bin", 1}, // other types only resolve
        {"missing.bin", kPathTypeText, base + "missing.bin", 1},
        {"/abs/../x", kPathTypeText, "/abs/../x", 1}, // a rooted path stays as it is
        {"\\abs\\x", kPathTypeText, "/abs/x", 1},
    };
    for (const auto& c : cases) {
        C_CUString path(c.path);
        EXPECT_EQ(ResolvePath(base.c_str(), path, c.type, 0), c.result) << c.path << " type " << c.type;
        // A folder given with a trailing "/" resolves with one; compare without it.
        std::string expected = c.resolved;
        std::string got = path.str();
        // The slash is dropped from the expected text only when the result has none, so both
        // spellings of a folder pass. The size test keeps a bare "/" from becoming empty.
        if (expected.size() > 1 && expected.back() == '/' && got.back() != '/') {
            expected.pop_back();
        }
        EXPECT_EQ(got, expected) << c.path;
    }
    EXPECT_TRUE(Boxes().empty()); // mode 0 is silent
}

// The optional types differ from the plain ones only for callers that build lists; ResolvePath
// itself reports their failures just the same. The messages name the full resolved path, not the
// relative text passed in.
TEST_F(ResolvePathTest, AFailedCheckShowsItsMessageInTheGivenMode) {
    C_CUString file("nofile.bin");
    EXPECT_EQ(ResolvePath(Dir().c_str(), file, kPathTypeFile, 1), 0);
    C_CUString folder("nodir");
    EXPECT_EQ(ResolvePath(Dir().c_str(), folder, kPathTypeOptionalFolder, 1), 0);

    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "The file '" + Dir() + "nofile.bin' does not exist.");
    EXPECT_EQ(boxes[1].text, "The folder '" + Dir() + "nodir' does not exist.");
    EXPECT_EQ(boxes[0].style, 0u);
}

// There is no mode argument, so a missing file shows its box by default. The entry is kept all the
// same and the call returns 1; 0 is the answer for an empty input, which still clears the output.
TEST_F(ResolvePathTest, ResolvePathListKeepsEveryEntryAndAsksWithBoxes) {
    m_dir.Write("a.bin", "x");
    C_CUStringList input;
    input.Add("a.bin");
    input.Add("b.bin");
    C_CUStringList output;
    output.Add("stale");
    EXPECT_EQ(ResolvePathList(Dir().c_str(), &input, &output, kPathTypeFile), 1);
    ASSERT_EQ(output.GetCount(), 2);
    EXPECT_EQ(std::string(output.GetAt(0)), Dir() + "a.bin");
    EXPECT_EQ(std::string(output.GetAt(1)), Dir() + "b.bin");
    EXPECT_EQ(Boxes().size(), 1u);

    C_CUStringList empty;
    EXPECT_EQ(ResolvePathList(Dir().c_str(), &empty, &output, kPathTypeFile), 0);
    EXPECT_EQ(output.GetCount(), 0);
}

class ModuleDirectoryTest : public FileIOFixture {};

TEST_F(ModuleDirectoryTest, IsTheExecutablesFolderWhileTheHandleIsUnset) {
    // With no handle to look up, the folder has to come from the running program, which
    // /proc/self/exe names on Linux.
    g_hInstance = nullptr;
    const std::string folder = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    EXPECT_EQ(GetModuleDirectory(0).str(), folder);
    EXPECT_EQ(GetModuleDirectory(1).str(), folder + "/");
}

TEST_F(ModuleDirectoryTest, IsTheFolderOfTheHandlesModuleInItsOwnCase) {
    // A shared object in a folder of mixed case stands for the driver library.
    const std::filesystem::path folder = m_dir.Path() / "Opt" / "FlashPress";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(FLASHPRESS_OSTREL_FULL, folder / "Halcyd.so");
    platform::DynamicLibrary module((folder / "Halcyd.so").string());
    ASSERT_TRUE(module.IsLoaded()) << module.Error();
    // The address of an exported function serves as the handle, since any address inside a loaded
    // library identifies its module. The library object must stay alive until the folder has been
    // asked for.
    g_hInstance = module.Symbol("GetFileLen");

    const std::string expected = std::filesystem::canonical(folder).string();
    EXPECT_EQ(GetModuleDirectory(0).str(), expected);
    EXPECT_EQ(GetModuleDirectory(1).str(), expected + "/");
    // Points the global back at this module, because the handle set above belongs to a library
    // that lives only as long as this test.
    g_hInstance = platform::ThisModule();
}

} // namespace
