/*
 * Runs CStoreTempFile against a real temporary folder and checks the files it leaves behind. A
 * store is built with a folder, a step name and an on/off value, takes bytes through Write, and
 * moves to another file through Open. Most tests end the store in an inner block before they read
 * the file back. The tests also pin down that a capture that cannot be opened still lets Write
 * return 1, while a write that fails on an open file returns 0 and fills the text.
 */
#include "Links/CStoreTempFile.h"

#include "Links/FileIoCalls.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ReadAll;
using testsupport::TempDir;

namespace {

// The disk takes this many more bytes, then is full.
size_t g_diskRoom = 0;

// Takes the place of the system write. With no room left it fails with ENOSPC; otherwise it writes
// what fits, lowers g_diskRoom by that amount and may so return less than count.
ssize_t WriteUntilFull(int fd, const void* buffer, size_t count) {
    if (g_diskRoom == 0) {
        errno = ENOSPC;
        return -1;
    }
    const size_t put = std::min(count, g_diskRoom);
    g_diskRoom -= put;
    return ::write(fd, buffer, put);
}

class CStoreTempFileTest : public ::testing::Test {
protected:
    // The write hook is global to the process, so it is cleared after each test; WriteUntilFull
    // would otherwise stay in force for the tests that follow.
    void TearDown() override { links::SetFileWriteCall(nullptr); }

    TempDir m_dir;
};

} // namespace

TEST_F(CStoreTempFileTest, CapturesEveryWriteOfTheStepInOrder) {
    std::string text = "untouched";
    {
        CStoreTempFile store(m_dir.Path().string(), "spi1_write", 1);
        EXPECT_EQ(store.Write("abc", 3, text), 1);
        EXPECT_EQ(store.Write("defg", 4, text), 1);
        // A write of zero bytes counts as a success and adds nothing to the file.
        EXPECT_EQ(store.Write("", 0, text), 1);
    }
    EXPECT_EQ(ReadAll(m_dir.Path() / "spi1_write.bin"), "abcdefg");
    EXPECT_EQ(text, "untouched");
}

TEST_F(CStoreTempFileTest, TakesAFolderWithATrailingSeparatorOrBackslashes) {
    const std::string folder = m_dir.Path().string() + "/";
    std::string backslashed = folder;
    // The replacement reaches the leading separator too, so the whole path arrives with
    // backslashes, the trailing one included.
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    std::string text;
    {
        CStoreTempFile a(folder, "flash_read", 1);
        CStoreTempFile b(backslashed, "config_read", 1);
        a.Write("1", 1, text);
        b.Write("2", 1, text);
    }
    EXPECT_EQ(ReadAll(m_dir.Path() / "flash_read.bin"), "1");
    EXPECT_EQ(ReadAll(m_dir.Path() / "config_read.bin"), "2");
}

TEST_F(CStoreTempFileTest, ANewStepEmptiesTheFileOfTheLastRun) {
    // The old content is longer than the new three bytes, so a file that was overwritten but not
    // cut would still show a stale tail.
    m_dir.Write("spi_read_2.bin", "stale data from an earlier run");
    std::string text;
    {
        CStoreTempFile store(m_dir.Path().string(), "spi_read_2", 1);
        store.Write("new", 3, text);
    }
    EXPECT_EQ(ReadAll(m_dir.Path() / "spi_read_2.bin"), "new");
}

TEST_F(CStoreTempFileTest, WithTheStoreOptionOffNothingIsWritten) {
    std::string text;
    {
        CStoreTempFile store(m_dir.Path().string(), "firmware", 0);
        EXPECT_EQ(store.Write("abc", 3, text), 1);
        EXPECT_EQ(store.Open("spi2_write"), 1);
        EXPECT_EQ(store.Write("abc", 3, text), 1);
    }
    EXPECT_TRUE(fs::is_empty(m_dir.Path()));
    EXPECT_TRUE(text.empty());
}

TEST_F(CStoreTempFileTest, AMissingFolderSwitchesCaptureOffAndTheStepGoesOn) {
    std::string text;
    CStoreTempFile store((m_dir.Path() / "gone").string(), "spi1_read", 1);
    EXPECT_EQ(store.Write("abc", 3, text), 1);
    EXPECT_EQ(store.Open("spi2_read"), 1);
    EXPECT_EQ(store.Write("abc", 3, text), 1);
    // The missing folder is not created on the way.
    EXPECT_FALSE(fs::exists(m_dir.Path() / "gone"));
    EXPECT_TRUE(text.empty());
}

TEST_F(CStoreTempFileTest, OpenMovesOnToTheNextFile) {
    std::string text;
    {
        CStoreTempFile store(m_dir.Path().string(), "offline_spi1_write", 1);
        store.Write("one", 3, text);
        EXPECT_EQ(store.Open("offline_spi2_write"), 1);
        store.Write("two", 3, text);
    }
    EXPECT_EQ(ReadAll(m_dir.Path() / "offline_spi1_write.bin"), "one");
    EXPECT_EQ(ReadAll(m_dir.Path() / "offline_spi2_write.bin"), "two");
}

TEST_F(CStoreTempFileTest, AFullDiskIsReportedUnderTheFirstName) {
    CStoreTempFile store(m_dir.Path().string(), "spi_write", 1);
    store.Open("spi_read"); // messages keep the name the step was built with
    links::SetFileWriteCall(&WriteUntilFull);
    std::string text;

    // With no room the first write call fails outright, and the message carries no byte counts.
    g_diskRoom = 0;
    EXPECT_EQ(store.Write("abcdef", 6, text), 0);
    EXPECT_EQ(text, "Write spi_write data to temp file fail");

    // Four of the six bytes fit, so the message gives both counts: 6 needed, 4 really written. The
    // room is then 0, and a further call would fail with ENOSPC.
    g_diskRoom = 4;
    EXPECT_EQ(store.Write("abcdef", 6, text), 0);
    EXPECT_EQ(text, "Write spi_write data to temp file fail. (Need:0x00000006, Real:0x00000004)");
}

TEST_F(CStoreTempFileTest, ACaptureFileIsPrivateAndALinkInItsPlaceIsNotFollowed) {
    std::string text;
    { CStoreTempFile store(m_dir.Path().string(), "flash_write", 1); }
    // The mask leaves only the permission bits, which must be exactly read and write for the owner
    // (0600).
    EXPECT_EQ(fs::status(m_dir.Path() / "flash_write.bin").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    const std::string victim = m_dir.Write("victim.txt", "keep me");
    fs::create_symlink(victim, m_dir.Path() / "flash_read.bin");
    {
        // The symbolic link already stands where the capture would go. Write still returns 1, so
        // only the victim's content can show whether the link was followed.
        CStoreTempFile store(m_dir.Path().string(), "flash_read", 1);
        EXPECT_EQ(store.Write("overwrite", 9, text), 1);
    }
    EXPECT_EQ(ReadAll(victim), "keep me");
}

// The capture goes through the one output open: a hard link in the capture's place (another name
// of a file the run may not know of) is never cut nor filled; capture is off for that step.
TEST_F(CStoreTempFileTest, AHardLinkInTheCapturesPlaceIsNotWritten) {
    const std::string victim = m_dir.Write("victim.txt", "keep me");
    // A hard link is an ordinary directory entry of the same file, so a check for symbolic links
    // alone would not notice it.
    ASSERT_EQ(::link(victim.c_str(), (m_dir.Path() / "flash_erase.bin").c_str()), 0);
    std::string text;
    {
        CStoreTempFile store(m_dir.Path().string(), "flash_erase", 1);
        EXPECT_EQ(store.Write("overwrite", 9, text), 1);
    }
    EXPECT_EQ(ReadAll(victim), "keep me");
}
