// Links another user plants in a shared sticky folder such as /tmp are not followed, whatever the
// machine's fs.protected_symlinks says; links of the user or of the folder's owner are.
#include "Platform/ProtectedLinks.h"
#include "Platform/SafeFileWriter.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testsupport::ReadAll;
using testsupport::TempDir;

namespace {

namespace fs = std::filesystem;

constexpr uid_t kFolderOwner = 54321;
constexpr uid_t kStranger = 65534;

class ProtectedLinksTest : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root can make links that other users own";
        }
        victim = dir.Write("victim.txt", "theirs");
    }

    // A folder of `mode` owned by `owner`, holding "link" (owned by `linkOwner`) to the victim.
    std::string Planted(const std::string& name, mode_t mode, uid_t owner, uid_t linkOwner) {
        const fs::path folder = dir / name;
        fs::create_directory(folder);
        EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
        EXPECT_EQ(::chown(folder.c_str(), owner, owner), 0);
        const fs::path link = folder / "link";
        fs::create_symlink(victim, link);
        EXPECT_EQ(::lchown(link.c_str(), linkOwner, linkOwner), 0);
        return link.string();
    }

    TempDir dir;
    std::string victim;
};

// Runs the scope from `folder`, as a user who gives a relative output path from there would.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : m_previous(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(m_previous); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path m_previous;
};

TEST_F(ProtectedLinksTest, OnlyAStrangersLinkInAStickyWorldWritableFolderIsRefused) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool passes;
    };
    const Case cases[] = {
        {"stranger's link in a sticky shared folder", 01777, 0, kStranger, false},
        {"stranger's link in another user's sticky shared folder", 01777, kFolderOwner, kStranger, false},
        {"own link in a sticky shared folder", 01777, kFolderOwner, ::geteuid(), true},
        {"the folder owner's link", 01777, kFolderOwner, kFolderOwner, true},
        {"stranger's link in a shared folder without the sticky bit", 0777, 0, kStranger, true},
        {"stranger's link in a sticky folder others may not write", 01755, 0, kStranger, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::to_string(&c - cases);
        const std::string link = Planted(name, c.mode, c.folderOwner, c.linkOwner);
        std::string reason;
        EXPECT_EQ(PassesLinkRule(link, &reason), c.passes);
        // The link is named, as well as its owner, when it is refused.
        EXPECT_EQ(reason.find(link) != std::string::npos, !c.passes) << reason;
        EXPECT_EQ(reason.find("uid " + std::to_string(c.linkOwner)) != std::string::npos, !c.passes) << reason;
        // The same link given relative to where the run stands: from the folder itself, from the
        // one above it, and through "..".
        const struct {
            fs::path from;
            std::string path;
        } relatives[] = {
            {fs::path(link).parent_path(), "link"},
            {fs::path(link).parent_path(), "./link"},
            {dir.Path(), name + "/link"},
            {dir.Path() / "0", "../" + name + "/link"},
        };
        for (const auto& relative : relatives) {
            SCOPED_TRACE(relative.path + " from " + relative.from.string());
            const WorkingFolder there(relative.from);
            EXPECT_EQ(PassesLinkRule(relative.path), c.passes);
        }
    }
    // A link on the way to the file, not only the last name.
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    fs::create_symlink(dir.Path(), shared / "away");
    ::lchown((shared / "away").c_str(), kStranger, kStranger);
    EXPECT_FALSE(PassesLinkRule((shared / "away" / "victim.txt").string()));
    // Names that do not exist yet are no links.
    EXPECT_TRUE(PassesLinkRule((shared / "new.log").string()));
    const WorkingFolder there(shared);
    EXPECT_FALSE(PassesLinkRule("away/victim.txt"));
    EXPECT_TRUE(PassesLinkRule("new.log"));
}

// Given whole or relative to the shared folder the run stands in (an output named "touch.bin"
// run from /tmp).
TEST_F(ProtectedLinksTest, TheSafeWriterLeavesAPlantedLinkAndItsTargetAlone) {
    const std::string link = Planted("tmp", 01777, 0, kStranger);
    const WorkingFolder there(fs::path(link).parent_path());
    for (const std::string& path : {link, std::string("link")}) {
        for (const auto links : {SafeFileWriter::Links::Follow, SafeFileWriter::Links::Refuse}) {
            SCOPED_TRACE(path);
            std::string error;
            EXPECT_FALSE(SafeFileWriter::WriteFile(path, "ours", &error, links));
            EXPECT_NE(error.find(path), std::string::npos) << error;
            EXPECT_EQ(ReadAll(victim), "theirs");
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(link).parent_path()), {}), 1)
                << "no temporary left";
        }
    }
}

} // namespace
