/*
 * Drives RuntimeDirectory against real folders in a temporary directory, steering it through the
 * override variable and XDG_RUNTIME_DIR. Prepare is judged by what it returns: the folder's path
 * when it is taken, or an empty string with the reason in the error text. The first tests cover
 * creation, defaults and a relative override; the last two walk tables in which a case builds one
 * folder layout and names the refusal it expects. The environment and the umask belong to the
 * whole process, so tests set or unset the override before calling and put a changed umask back.
 */
#include "Platform/RuntimeDirectory.h"
#include "Platform/NamedMutex.h"
#include "Platform/SingleInstanceLock.h"

#include "ScopedEnvironment.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testsupport::ScopedEnvironment;
using testsupport::TempDir;

namespace {

// Of the entry itself: a link is not followed.
mode_t EntryModeOf(const std::string& path) {
    // Zeroed first because a failed EXPECT doesn't return: after a failed lstat the function goes
    // on and gives mode 0 instead of garbage.
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    // Drops the file type bits but keeps set-id and sticky bits next to the permissions, so an
    // unexpected special bit fails a comparison with 0700 too.
    return info.st_mode & 07777;
}

// A failed ASSERT returns from this helper alone; the calling test goes on with the failure
// recorded.
void MakeFolder(const std::string& path, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    // The umask cuts the mode given to mkdir: under 022 a requested 0777 would come out as 0755.
    // chmod isn't cut, so the folder gets exactly the mode the case is about.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Members are destroyed in reverse order, so m_env goes before the folder its variables may point
// to.
class RuntimeDirectoryTest : public ::testing::Test {
protected:
    TempDir m_temp;
    ScopedEnvironment m_env;
};

} // namespace

TEST_F(RuntimeDirectoryTest, OverrideIsCreatedWithItsParentsAsPrivateFoldersWhateverTheUmask) {
    const std::string path = m_temp / "a/b/run";
    // The trailing slash is deliberate: the path expected back has none.
    m_env.Set(RuntimeDirectory::kOverrideVariable, path + "/");
    // Under this mask a plain mkdir with mode 0700 yields 0000, so 0700 below shows that the
    // result doesn't depend on the mask. Nothing between the two umask calls may return early, or
    // later tests would inherit the mask.
    const mode_t oldMask = ::umask(0777);
    std::string error;
    const std::string prepared = RuntimeDirectory::Prepare(&error);
    ::umask(oldMask);

    EXPECT_EQ(prepared, path) << error;
    EXPECT_EQ(EntryModeOf(path), 0700u);
    EXPECT_EQ(EntryModeOf(m_temp / "a"), 0700u);
    EXPECT_EQ(RuntimeDirectory::Prepare(&error), path) << "an existing private folder is fine: " << error;
}

TEST_F(RuntimeDirectoryTest, DefaultsFollowXdgRuntimeDirElseTmp) {
    // An override inherited from the caller's environment would hide the defaults under test.
    m_env.Unset(RuntimeDirectory::kOverrideVariable);
    // The fallback carries the effective uid, for example /tmp/flashpress-1000 for uid 1000, so
    // users don't share one folder.
    const std::string tmpFolder = "/tmp/flashpress-" + std::to_string(::geteuid());

    m_env.Set("XDG_RUNTIME_DIR", m_temp.Path().string());
    EXPECT_EQ(RuntimeDirectory::Locate(), m_temp / "flashpress");
    std::string error;
    EXPECT_EQ(RuntimeDirectory::Prepare(&error), m_temp / "flashpress") << error;
    EXPECT_EQ(EntryModeOf(m_temp / "flashpress"), 0700u);

    // A relative XDG_RUNTIME_DIR is passed over as if unset, while a relative override is an
    // error. Prepare isn't called for these two, since it would make a folder in the real /tmp.
    m_env.Set("XDG_RUNTIME_DIR", "relative/run");
    EXPECT_EQ(RuntimeDirectory::Locate(), tmpFolder);
    m_env.Unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(RuntimeDirectory::Locate(), tmpFolder);
}

TEST_F(RuntimeDirectoryTest, RelativeOverrideIsRefused) {
    m_env.Set(RuntimeDirectory::kOverrideVariable, "run/here");
    std::string error;
    EXPECT_EQ(RuntimeDirectory::Prepare(&error), "");
    EXPECT_NE(error.find("FLASHPRESS_RUNTIME_DIR must be an absolute path, not run/here"), std::string::npos)
        << error;
}

TEST_F(RuntimeDirectoryTest, UnsafeFoldersAreRefusedWithTheirPathNotReplaced) {
    // A row's make puts the bad entry at the path it is given; reason is the text that must follow
    // that path in the error.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* reason;
        bool needsRoot;
    };
    const std::vector<Case> cases = {
        {"world-writable", [](const std::string& p) { MakeFolder(p, 0777); },
         "is writable by group or others (mode 0777)", false},
        {"group-writable", [](const std::string& p) { MakeFolder(p, 0770); },
         "is writable by group or others (mode 0770)", false},
        {"symbolic link",
         [this](const std::string& p) {
             ::mkdir((m_temp / "target").c_str(), 0700);
             ::symlink((m_temp / "target").c_str(), p.c_str());
         },
         "is a symbolic link", false},
        {"plain file",
         [this](const std::string& p) { m_temp.Write(std::filesystem::path(p).filename().string(), "x"); },
         "is not a folder", false},
        {"foreign owner",
         [](const std::string& p) {
             MakeFolder(p, 0700);
             // The uid is spelled out again in the reason text, so the two must change together.
             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         },
         "belongs to uid 65534", true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) {
            continue; // only root can give a folder away
        }
        // Entries of earlier cases stay in place, so a new number keeps mkdir from failing on an
        // existing name. The path must lie directly in m_temp, because the plain file case writes
        // there by file name alone.
        const std::string path = m_temp / ("run" + std::to_string(index++));
        c.make(path);
        m_env.Set(RuntimeDirectory::kOverrideVariable, path);

        std::string error;
        EXPECT_EQ(RuntimeDirectory::Prepare(&error), "");
        EXPECT_NE(error.find("run-time folder " + path + " " + c.reason), std::string::npos) << error;

        // Nothing that keeps its lock files there may carry on.
        NamedMutex mutex("QuadrixK210");
        std::string lockError;
        // With a wait of zero the call can't block on a holder, and Failed is expected because
        // there is no usable folder for the lock.
        EXPECT_EQ(mutex.Lock(std::chrono::milliseconds(0), &lockError), WaitResult::Failed);
        EXPECT_NE(lockError.find(path), std::string::npos) << lockError;
        // The claim is made by the constructor, so its status and error can be read at once.
        SingleInstanceLock claim("UI_Flashpress_Mode_1");
        EXPECT_EQ(claim.GetStatus(), SingleInstanceLock::Status::Failed);
        EXPECT_NE(claim.Error().find(path), std::string::npos) << claim.Error();
    }
}

// The folders above decide as much as the folder: whoever may rename an entry in one of them may
// put a folder of their own in the place of ours. Nothing is made on the way to a refused one.
TEST_F(RuntimeDirectoryTest, TheFoldersAboveAreJudgedBeforeAnythingIsMadeThere) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give folders and links to another user";
    }
    constexpr uid_t kStranger = 65534;
    struct Case {
        const char* what;
        // Makes the parent at `parent` (elsewhere is a folder the test may use).
        std::function<void(const std::string& parent, const std::string& elsewhere)> make;
        const char* reason; // empty: the folder is taken
    };
    const std::vector<Case> cases = {
        {"another user's link",
         [](const std::string& parent, const std::string& elsewhere) {
             // The link leads to a good folder, leaving its owner as the one thing to object to.
             ASSERT_EQ(::symlink(elsewhere.c_str(), parent.c_str()), 0);
             // lchown changes the link itself; chown would follow it and give away the folder
             // behind.
             ASSERT_EQ(::lchown(parent.c_str(), kStranger, kStranger), 0);
         },
         "refusing to follow the symbolic link"},
        {"another user's folder",
         [](const std::string& parent, const std::string&) {
             // Mode 0755 lets nobody but the owner write, so the refusal must come from the
             // ownership.
             MakeFolder(parent, 0755);
             ASSERT_EQ(::chown(parent.c_str(), kStranger, kStranger), 0);
         },
         "of uid 65534"},
        {"another user's folder further up",
         [](const std::string& parent, const std::string&) {
             MakeFolder(parent, 0755);
             ASSERT_EQ(::chown(parent.c_str(), kStranger, kStranger), 0);
             // The nearest folder is root's own and in order; the foreign one sits a level higher.
             // A check of the direct parent alone would miss it.
             MakeFolder(parent + "/own", 0755);
         },
         "of uid 65534"},
        {"a folder all may write without the sticky bit",
         [](const std::string& parent, const std::string&) { MakeFolder(parent, 0777); },
         "without the sticky bit (mode 0777)"},
        {"a sticky folder all may write, as /tmp", [](const std::string& parent, const std::string&) {
             // The sticky bit keeps users from renaming or removing entries they don't own, which
             // is why 01777 passes where 0777 is refused.
             MakeFolder(parent, 01777);
         },
         ""},
        {"root's link to a folder of ours", [](const std::string& parent, const std::string& elsewhere) {
             ASSERT_EQ(::symlink(elsewhere.c_str(), parent.c_str()), 0);
         },
         ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(index++);
        const std::string elsewhere = m_temp / ("elsewhere" + tag);
        MakeFolder(elsewhere, 0755);
        const std::string parent = m_temp / ("parent" + tag);
        c.make(parent, elsewhere);
        // Picks out the case that made "own": its path becomes parent2/own/a/run, the others get
        // parentN/a/run. In both, "a" and "run" don't exist yet, so a folder made too early can be
        // noticed.
        const bool deeper = std::filesystem::is_directory(parent + "/own") && !std::filesystem::is_symlink(parent);
        const std::string path = parent + (deeper ? "/own/a/run" : "/a/run");
        m_env.Set(RuntimeDirectory::kOverrideVariable, path);
        std::string error;
        const std::string prepared = RuntimeDirectory::Prepare(&error);
        if (c.reason[0] == '\0') {
            EXPECT_EQ(prepared, path) << error;
            continue;
        }
        EXPECT_EQ(prepared, "");
        EXPECT_NE(error.find("run-time folder " + path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // For the link case this also catches a lone "a" made before the refusal, which the check
        // of the full path below would not see.
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "a folder was made through the link";
        EXPECT_FALSE(std::filesystem::exists(path)) << "the refused folder was made";
    }
}
