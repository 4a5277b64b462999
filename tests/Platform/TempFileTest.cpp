/*
 * Checks that temporary files and folders are private to their user, get removed with the object
 * that made them, and that removing a tree does not follow links out of it. Each case works inside
 * its own temporary folder and looks at the file system after the owning objects have left their
 * scope.
 */
#include "Platform/RemoveTree.h"
#include "Platform/UniqueTempFile.h"
#include "Platform/UniqueTempFolder.h"

#include "Support/FileMode.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace platform;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

using testsupport::ModeOf;

} // namespace

TEST(UniqueTempFile, PrivateUniqueAndRemovedUnlessReleased) {
    TempDir dir;
    std::string kept;
    std::string removed;
    {
        // Both calls get the same prefix and ending, so only the generated part can keep the paths
        // apart.
        auto a = UniqueTempFile::Create(dir.Path().string(), "DecCi", ".tmp");
        auto b = UniqueTempFile::Create(dir.Path().string(), "DecCi", ".tmp");
        ASSERT_TRUE(a && b);
        EXPECT_NE(a->Path(), b->Path());
        const std::string name = fs::path(a->Path()).filename().string();
        EXPECT_EQ(name.rfind("DecCi", 0), 0u) << name;
        EXPECT_EQ(fs::path(name).extension(), ".tmp");
        EXPECT_EQ(fs::path(a->Path()).parent_path(), dir.Path());
        EXPECT_EQ(ModeOf(a->Path()), 0600u);
        EXPECT_GE(a->Descriptor(), 0);

        UniqueTempFile moved = std::move(*a); // the moved-from object must not remove it
        removed = moved.Path();
        // Release hands over the path and gives up the removal, so this file outlives the scope
        // while the one in moved does not.
        kept = b->Release();
    }
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_TRUE(fs::exists(kept));

    std::string error;
    // A prefix with a path in it is refused, since the file would otherwise land outside the given
    // folder.
    EXPECT_FALSE(UniqueTempFile::Create(dir.Path().string(), "../x", "", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(UniqueTempFile::Create(dir / "missing", "x", "", &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

TEST(UniqueTempFolder, RemovedWithItsContentButNeverThroughALink) {
    TempDir outside;
    const std::string precious = outside.Write("keep/precious.txt", "mine");
    std::string path;
    {
        auto folder = UniqueTempFolder::Create(outside.Path().string(), "OTP");
        ASSERT_TRUE(folder);
        path = folder->Path();
        EXPECT_EQ(ModeOf(path), 0700u);
        fs::create_directories(fs::path(path) / "a/b");
        std::ofstream(fs::path(path) / "a/b/file.bin") << "x";
        fs::create_symlink(precious, fs::path(path) / "a/link-to-file");
        // The dangerous kind of link: a removal that walked into it would delete precious.txt in
        // the folder behind it.
        fs::create_directory_symlink(outside.Path() / "keep", fs::path(path) / "link-to-folder");
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(precious));
    EXPECT_TRUE(fs::exists(outside.Path() / "keep"));
}

TEST(RemoveTree, RemovesALinkItselfAndTakesMissingAsDone) {
    TempDir dir;
    const std::string target = dir.Write("target/inside.txt", "x");
    const std::string link = dir / "link";
    fs::create_directory_symlink(dir.Path() / "target", link);
    EXPECT_TRUE(RemoveTree(link));
    // symlink_status looks at the link itself; a plain exists would follow it and answer for the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(target));

    EXPECT_TRUE(RemoveTree(dir / "never-there"));
    EXPECT_TRUE(RemoveTree(dir / "target"));
    EXPECT_FALSE(fs::exists(dir.Path() / "target"));
}
