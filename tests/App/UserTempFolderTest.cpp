/*
 * Puts a plain file where UserTempFolder expects its folder under TMPDIR and checks the
 * replacement it picks. TMPDIR has to point at the temporary directory before the first call. The
 * result of that call then serves as the reference for three more calls, for the count of folders
 * on disk and for the permission check.
 */
#include "App/UserTempFolder.h"

#include "Platform/ScopedEnvironment.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ScopedEnvironment;
using testsupport::TempDir;

namespace {

std::vector<std::string> StandIns(const fs::path& parent, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(parent)) {
        // A match at position 0 means that the name starts with the prefix.
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// When the usual folder is taken by something else, runs share one stand-in rather than each
// leave a new one behind; a stand-in that is no longer private is passed over.
TEST(UserTempFolder, RunsShareOneStandInForARefusedFolder) {
    TempDir temp;
    ScopedEnvironment env;
    env.Set("TMPDIR", temp.Path().string());
    const std::string name = "flashpress-" + std::to_string(::geteuid());
    temp.Write(name, "a file in the way");
    const std::string opened = temp / (name + "-AAAAAA");
    ASSERT_EQ(::mkdir(opened.c_str(), 0700), 0);
    // chmod ignores the umask, which could have trimmed a mode of 0777 given to mkdir.
    ASSERT_EQ(::chmod(opened.c_str(), 0777), 0);

    std::string reason;
    const std::string first = UserTempFolder(&reason);
    EXPECT_NE(reason.find(temp / name), std::string::npos) << reason;
    EXPECT_NE(first, opened);
    EXPECT_EQ(fs::path(first).parent_path(), temp.Path());
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(UserTempFolder(nullptr), first);
    }
    // The trailing dash keeps the blocking file itself out of the count.
    EXPECT_EQ(StandIns(temp.Path(), name + "-").size(), 2u) << "the open one and a single stand-in";
    struct stat info {};
    ASSERT_EQ(::lstat(first.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

} // namespace
