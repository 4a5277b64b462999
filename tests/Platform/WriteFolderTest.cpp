/*
 * Checks which folder a written file goes to: the module folder when it can be written, else a
 * user folder chosen by the kind of file, and the module folder again when that user folder cannot
 * be made. The fixture points HOME into a temporary folder and clears the XDG variables, so each
 * test starts from the home defaults.
 */
#include "Platform/WriteFolder.h"

#include "Platform/ScopedEnvironment.h"
#include "Support/FileMode.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace platform;

namespace {

namespace fs = std::filesystem;

using testsupport::ModeOf;

class WriteFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named but not created, so a test can see whether the code makes it.
        m_env.Set("HOME", m_dir / "home");
        for (const char* name : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            m_env.Unset(name);
        }
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnvironment m_env;
};

TEST_F(WriteFolderTest, AWritableModuleFolderKeepsItsFiles) {
    fs::create_directories(m_dir / "module");
    // The trailing slash is dropped from the result.
    EXPECT_EQ(WriteFolder(m_dir / "module/", WrittenFileKind::State), m_dir / "module");
    EXPECT_EQ(WritePath(m_dir / "module", "ZoInterrupt.ini", WrittenFileKind::State), m_dir / "module/ZoInterrupt.ini");
    EXPECT_FALSE(fs::exists(m_dir / "home")) << "no user folder is made for nothing";
}

// A module folder this process cannot write (here: one that is not there) sends each kind to its
// own user folder, from the variable when it is absolute, else from the home folder; every
// missing level is private.
TEST_F(WriteFolderTest, OtherwiseEachKindGoesToItsUserFolder) {
    const std::string module = m_dir / "absent/module";
    struct Case {
        WrittenFileKind kind;
        const char* variable;
        const char* homeDefault;
    };
    const Case cases[] = {
        {WrittenFileKind::State, "XDG_STATE_HOME", "home/.local/state/flashpress"},
        {WrittenFileKind::Config, "XDG_CONFIG_HOME", "home/.config/flashpress"},
        {WrittenFileKind::Cache, "XDG_CACHE_HOME", "home/.cache/flashpress"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.variable);
        // The first row finds no home folder, so this call creates every level down to flashpress.
        EXPECT_EQ(WriteFolder(module, test.kind), m_dir / test.homeDefault);
        EXPECT_EQ(ModeOf(m_dir / test.homeDefault), 0700u);
        EXPECT_EQ(ModeOf(m_dir / "home"), 0700u);

        // A relative value counts as unset and gives the same default folder.
        m_env.Set(test.variable, "relative/ignored");
        EXPECT_EQ(WriteFolder(module, test.kind), m_dir / test.homeDefault);
        const fs::path xdg = m_dir.Path() / "xdg" / test.variable;
        // The trailing slash must not double in the path, and flashpress is added below the folder
        // the variable names.
        m_env.Set(test.variable, xdg.string() + "/");
        EXPECT_EQ(WritePath(module, "Flashpress.log", test.kind), (xdg / "flashpress/Flashpress.log").string());
        EXPECT_EQ(ModeOf(xdg), 0700u);
    }
    EXPECT_FALSE(fs::exists(module));
}

TEST_F(WriteFolderTest, AUserFolderThatCannotBeMadeLeavesTheModuleFolder) {
    const std::string module = m_dir / "absent";
    m_env.Set("XDG_STATE_HOME", m_dir / "file/below");
    // "file" is a regular file, so "file/below" cannot be created. The module folder is returned
    // although it does not exist either.
    std::ofstream(m_dir / "file") << "a file where a folder should be";
    EXPECT_EQ(WriteFolder(module, WrittenFileKind::State), module);
}

} // namespace
