/*
 * Checks that SafeFileWriter leaves a file either wholly old or wholly new, over real files in a
 * temporary folder. Most tests use the one-call WriteFile; one drives a writer object through Open
 * and Write and drops it without a commit. File contents show which version survived, and the
 * number of folder entries shows whether a temporary stayed behind. Failures come from faults
 * injected for the target's path.
 */
#include "Platform/SafeFileWriter.h"
#include "Platform/FileFault.h"

#include "Support/FileMode.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace platform;
using testsupport::ReadAll;
using testsupport::TempDir;

namespace {

using testsupport::ModeOf;

// Walks the folder once, without descending; the empty braces are the end iterator. Hidden names
// count while "." and ".." are skipped, so a leftover temporary shows whatever its name.
size_t EntriesIn(const std::filesystem::path& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

class SafeFileWriterTest : public testing::Test {
protected:
    // Faults are kept outside the fixture. TearDown also runs after a failed ASSERT, so an armed
    // fault can't reach the next test.
    void TearDown() override { ClearFileFaults(); }
    TempDir dir;
};

} // namespace

TEST_F(SafeFileWriterTest, AnyFailingStepLeavesTheOriginalAndNoTemporary) {
    const std::string file = dir.Write("target.bin", "old content");
    for (const FileFault step : {FileFault::Create, FileFault::Write, FileFault::Flush, FileFault::Rename}) {
        // The fault is registered under the target's name, so the test needn't know the
        // temporary's.
        InjectFileFault(file, step);
        std::string error;
        EXPECT_FALSE(SafeFileWriter::WriteFile(file, "new content", &error)) << static_cast<int>(step);
        EXPECT_NE(error.find("target.bin"), std::string::npos) << error;
        EXPECT_EQ(ReadAll(file), "old content");
        EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "temporary left after step " << static_cast<int>(step);
    }
    // No ClearFileFaults comes before this write: the test counts on a fault being spent once it
    // has fired.
    EXPECT_TRUE(SafeFileWriter::WriteFile(file, "new content"));
    EXPECT_EQ(ReadAll(file), "new content");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST_F(SafeFileWriterTest, AWriterDroppedBeforeCommitChangesNothing) {
    const std::string file = dir.Write("target.bin", "old");
    {
        SafeFileWriter writer(file);
        ASSERT_TRUE(writer.Open());
        ASSERT_TRUE(writer.Write("half"));
        EXPECT_TRUE(std::filesystem::exists(writer.TempPath()));
        // A rename replaces a file in one step only within a file system; a temporary in the
        // target's own folder keeps to that.
        EXPECT_EQ(std::filesystem::path(writer.TempPath()).parent_path(), dir.Path()) << "same folder";
    }
    // The closing brace above has destroyed the writer, so the temporary must be gone by now.
    EXPECT_EQ(ReadAll(file), "old");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);

    std::string error;
    EXPECT_FALSE(SafeFileWriter::WriteFile(dir / "missing/folder/x", "x", &error));
    EXPECT_NE(error.find("missing/folder/x"), std::string::npos) << error;
}

TEST_F(SafeFileWriterTest, RewriteKeepsTheModeAndANewFileFollowsTheUmask) {
    const std::string old = dir.Write("old.cfg", "1");
    // Common umasks don't give 0604 to a new file, so finding it after the rewrite shows that the
    // old mode was carried over.
    ASSERT_EQ(::chmod(old.c_str(), 0604), 0);
    ASSERT_TRUE(SafeFileWriter::WriteFile(old, "2"));
    EXPECT_EQ(ModeOf(old), 0604u);

    const mode_t previous = ::umask(027);
    EXPECT_EQ(CurrentUmask(), 027u);
    // Kept in a variable so that the umask is back before an ASSERT can leave the test.
    const bool written = SafeFileWriter::WriteFile(dir / "new.cfg", "1");
    ::umask(previous);
    ASSERT_TRUE(written);
    // 0666 without the bits of 027 is 0640.
    EXPECT_EQ(ModeOf(dir / "new.cfg"), 0640u);
}

TEST_F(SafeFileWriterTest, ALinkedTargetIsWrittenThroughTheLink) {
    const std::string real = dir.Write("real.ini", "old");
    const std::string link = dir / "link.ini";
    std::filesystem::create_symlink(real, link);
    // Links are followed by default. Renaming onto the link's own path would put a plain file in
    // its place and leave real.ini old.
    ASSERT_TRUE(SafeFileWriter::WriteFile(link, "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadAll(real), "new");
}

TEST_F(SafeFileWriterTest, AWriterThatRefusesLinksLeavesTheLinkAndItsTargetAlone) {
    const std::string real = dir.Write("real.ini", "old");
    const std::string link = dir / "link.ini";
    std::filesystem::create_symlink(real, link);
    std::string error;
    EXPECT_FALSE(SafeFileWriter::WriteFile(link, "new", &error, SafeFileWriter::Links::Refuse));
    EXPECT_NE(error.find(link), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadAll(real), "old");
    // The two entries are real.ini and the link itself.
    EXPECT_EQ(EntriesIn(dir.Path()), 2u) << "no temporary left";
    // A plain file is still written.
    EXPECT_TRUE(SafeFileWriter::WriteFile(real, "new", &error, SafeFileWriter::Links::Refuse)) << error;
    EXPECT_EQ(ReadAll(real), "new");
}
