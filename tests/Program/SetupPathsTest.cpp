/*
 * Checks where SetupPaths puts the program's files and folders for a given executable path. Before
 * each test the fixture points TMPDIR and XDG_STATE_HOME into a temporary folder of its own, so
 * this has to happen before SetupPaths is called. The tests then pass an executable path and
 * compare the strings left in m_setting, along with the modes and contents of the folders on disk.
 * The executable itself is never created; its path matters only as text and for the folder it
 * names.
 */
#include "App/SetupPaths.h"
#include "Platform/ScopedEnvironment.h"
#include "Settings/sGlobalSetting.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class SetupPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_dir / "tmp");
        m_env.Set("TMPDIR", m_dir / "tmp");
        m_env.Set("XDG_STATE_HOME", m_dir / "state");
    }

    // For effective uid 1000 this gives "tmp/flashpress-1000" under the test's folder.
    std::string PrivateTemp() const { return (m_dir / "tmp/flashpress-") + std::to_string(::geteuid()); }

    // lstat reports a link itself rather than its target. The mask keeps the setuid, setgid and
    // sticky bits, so a comparison with 0700 also fails when one of them is set.
    static unsigned ModeOf(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    // Declared before m_env, so it is destroyed after it and outlives the variables that point
    // into it.
    testsupport::TempDir m_dir;
    testsupport::ScopedEnvironment m_env;
    sGlobalSetting m_setting;
};

TEST_F(SetupPathsTest, FilesBesideTheExecutableAndFoldersInThePrivateTemporaryFolder) {
    fs::create_directories(m_dir / "opt");
    const std::string folder = m_dir / "opt";
    SetupPaths(m_setting, folder + "/Flashpress");
    EXPECT_EQ(m_setting.ExePath, folder + "/Flashpress");
    EXPECT_EQ(m_setting.ExeFolder, folder);
    EXPECT_EQ(m_setting.ExeTitle, "Flashpress");
    EXPECT_EQ(m_setting.IceIniPath, folder + "/Diag/mUsbIce.ini");
    EXPECT_EQ(m_setting.LogIniPath, folder + "/ZoLog.ini");
    EXPECT_EQ(m_setting.InterruptIniPath, folder + "/ZoInterrupt.ini");
    EXPECT_EQ(m_setting.SettingIniPath, folder + "/Flashpress.ini");
    EXPECT_EQ(m_setting.LogPath, folder + "/Flashpress.log");
    EXPECT_EQ(m_setting.StoreDataFolder, PrivateTemp() + "/StoreData/");
    EXPECT_EQ(m_setting.ImportFolder, PrivateTemp() + "/QuadrixImport/");
    EXPECT_EQ(ModeOf(PrivateTemp()), 0700u);
    EXPECT_EQ(ModeOf(m_setting.StoreDataFolder), 0700u);
    // With a writable program folder, the state folder is not even created.
    EXPECT_FALSE(fs::exists(m_dir / "state"));
}

// A folder the program cannot write (an installed one; here one that is not there) keeps what it
// reads, while the files the program writes there go to the user's state folder.
TEST_F(SetupPathsTest, WrittenFilesOfAFolderWeCannotWriteGoToTheStateFolder) {
    // An absent folder is unwritable for root too, whom permission bits would not stop.
    SetupPaths(m_setting, "/opt/flashpress-absent/Flashpress");
    EXPECT_EQ(m_setting.IceIniPath, "/opt/flashpress-absent/Diag/mUsbIce.ini");
    EXPECT_EQ(m_setting.LogIniPath, "/opt/flashpress-absent/ZoLog.ini");
    EXPECT_EQ(m_setting.SettingIniPath, "/opt/flashpress-absent/Flashpress.ini");
    EXPECT_EQ(m_setting.InterruptIniPath, m_dir / "state/flashpress/ZoInterrupt.ini");
    EXPECT_EQ(m_setting.LogPath, m_dir / "state/flashpress/Flashpress.log");
    EXPECT_EQ(ModeOf(m_dir / "state/flashpress"), 0700u);
}

TEST_F(SetupPathsTest, OnlyTheFileNamesExtensionIsReplaced) {
    struct Case {
        const char* exe;
        const char* title;
        const char* ini;
        const char* log;
    };
    // Only the last dot of the file name counts: "Quadrix.v2.bin" gives "Quadrix.v2", while the
    // dot in "/opt/f.p" is left alone.
    const Case cases[] = {
        {"/opt/fp/Flash.press", "Flash", "/opt/fp/Flash.ini", "Flash.log"},
        {"/opt/f.p/Flashpress", "Flashpress", "/opt/f.p/Flashpress.ini", "Flashpress.log"},
        {"/opt/fp/Quadrix.v2.bin", "Quadrix.v2", "/opt/fp/Quadrix.v2.ini", "Quadrix.v2.log"},
        {"/Flashpress", "Flashpress", "/Flashpress.ini", "Flashpress.log"},
    };
    for (const Case& test : cases) {
        SetupPaths(m_setting, test.exe);
        EXPECT_EQ(m_setting.ExeTitle, test.title) << test.exe;
        EXPECT_EQ(m_setting.SettingIniPath, test.ini) << test.exe;
        // Only the name is compared, because the log's folder depends on whether the program
        // folder can be written.
        EXPECT_EQ(fs::path(m_setting.LogPath).filename(), test.log) << test.exe;
    }
    // m_setting still holds the last case, "/Flashpress": its folder is empty, so adding
    // "/ZoLog.ini" gives a path in the root.
    EXPECT_EQ(m_setting.ExeFolder, "");
    EXPECT_EQ(m_setting.LogIniPath, "/ZoLog.ini");
}

TEST_F(SetupPathsTest, AnOpenFolderOfOursIsMadePrivate) {
    // The umask can narrow the mode of a new folder, so chmod sets 0777 explicitly.
    fs::create_directory(PrivateTemp());
    ::chmod(PrivateTemp().c_str(), 0777);
    SetupPaths(m_setting, "/opt/flashpress/Flashpress");
    EXPECT_EQ(m_setting.StoreDataFolder, PrivateTemp() + "/StoreData/");
    EXPECT_EQ(ModeOf(PrivateTemp()), 0700u);
}

TEST_F(SetupPathsTest, APlantedLinkIsNotFollowed) {
    // Someone else's folder reached through a link in the shared temporary folder.
    fs::create_directories(m_dir / "elsewhere");
    fs::create_directory_symlink(m_dir / "elsewhere", PrivateTemp());
    SetupPaths(m_setting, "/opt/flashpress/Flashpress");

    // "/StoreData/" is 11 characters long; cutting it off leaves the folder chosen in place of the
    // link.
    const std::string folder = m_setting.StoreDataFolder.substr(0, m_setting.StoreDataFolder.size() - 11);
    EXPECT_EQ(m_setting.StoreDataFolder.substr(folder.size()), "/StoreData/");
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(folder.rfind(PrivateTemp() + "-", 0), 0u) << folder;
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_TRUE(fs::is_directory(m_setting.StoreDataFolder));
    EXPECT_TRUE(fs::is_empty(m_dir / "elsewhere"));
    EXPECT_EQ(m_setting.ImportFolder, folder + "/QuadrixImport/");
}

} // namespace
