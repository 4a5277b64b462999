// What another user plants where this program writes: a link of theirs is never followed, wherever
// it stands; a file of theirs in a shared sticky folder is never written. Whatever the machine's
// fs.protected_* settings say.
#include "Platform/ProtectedLinks.h"
#include "Platform/SafeFileWriter.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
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

// Every way this library writes a file, each false when the rules refuse, with the reason.
struct Road {
    const char* name;
    bool (*write)(const std::string& path, std::string& reason);
};

const Road kRoads[] = {
    {"safe writer following links",
     [](const std::string& path, std::string& reason) {
         return SafeFileWriter::WriteFile(path, "ours", &reason, SafeFileWriter::Links::Follow);
     }},
    {"safe writer refusing links",
     [](const std::string& path, std::string& reason) {
         return SafeFileWriter::WriteFile(path, "ours", &reason, SafeFileWriter::Links::Refuse);
     }},
    {"open for appending",
     [](const std::string& path, std::string& reason) {
         const int fd = OpenOutput(path, O_WRONLY | O_APPEND | O_CREAT, 0666, reason);
         if (fd < 0) {
             return false;
         }
         const bool written = ::write(fd, "ours", 4) == 4;
         ::close(fd);
         return written;
     }},
};

class ProtectedLinksTest : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root can make links and files that other users own";
        }
        victim = dir.Write("victim.txt", "theirs");
    }

    std::string Folder(const std::string& name, mode_t mode, uid_t owner) {
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
        EXPECT_EQ(::chown(folder.c_str(), owner, owner), 0);
        return folder.string();
    }

    // A folder of `mode` owned by `owner`, holding "link" (owned by `linkOwner`) to `target`.
    std::string Planted(const std::string& name, mode_t mode, uid_t owner, uid_t linkOwner,
                        const std::string& target = {}) {
        const fs::path link = fs::path(Folder(name, mode, owner)) / "link";
        fs::create_symlink(target.empty() ? victim : target, link);
        EXPECT_EQ(::lchown(link.c_str(), linkOwner, linkOwner), 0);
        return link.string();
    }

    TempDir dir;
    std::string victim;
};

TEST_F(ProtectedLinksTest, OnlyTheWritersAndRootsLinksAreFollowedWhereverTheyStand) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool passes;
    };
    const Case cases[] = {
        {"stranger's link in a sticky shared folder", 01777, 0, kStranger, false},
        {"stranger's link in a shared folder without the sticky bit", 0777, kFolderOwner, kStranger, false},
        {"stranger's link in the stranger's own open folder", 0777, kStranger, kStranger, false},
        {"stranger's link in a folder others may not write", 0755, 0, kStranger, false},
        {"the folder owner's link in a sticky shared folder", 01777, kFolderOwner, kFolderOwner, false},
        {"own link in a sticky shared folder", 01777, kFolderOwner, ::geteuid(), true},
        {"root's link in another user's open folder", 0777, kStranger, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = Planted(std::to_string(&c - cases), c.mode, c.folderOwner, c.linkOwner);
        std::string reason;
        EXPECT_EQ(PassesLinkRule(link, &reason), c.passes);
        // The link is named, as well as its owner, when it is refused.
        EXPECT_EQ(reason.find("refusing to follow the symbolic link " + link + " of uid " +
                              std::to_string(c.linkOwner)) != std::string::npos,
                  !c.passes)
            << reason;
    }
    // A link on the way to the file decides the folder: the same rule.
    const std::string away = Planted("way", 0777, kStranger, kStranger, dir.Path().string());
    EXPECT_FALSE(PassesLinkRule(away + "/victim.txt"));
    EXPECT_FALSE(PassesLinkRule(away + "/new.log"));
    // A link of ours that leads to one of theirs: every hop is judged.
    const std::string theirs = Planted("hop", 0777, kStranger, kStranger);
    const std::string ours = dir / "ours.log";
    fs::create_symlink(theirs, ours);
    std::string reason;
    EXPECT_FALSE(PassesLinkRule(ours, &reason));
    EXPECT_NE(reason.find(theirs), std::string::npos) << reason;
    // Names that do not exist yet are no links.
    EXPECT_TRUE(PassesLinkRule(Folder("open", 0777, kStranger) + "/new.log"));
}

TEST_F(ProtectedLinksTest, ARelativePathIsJudgedFromTheCurrentFolder) {
    const std::string link = Planted("logs", 0777, kStranger, kStranger);
    const fs::path before = fs::current_path();
    fs::current_path(dir.Path());
    std::string reason;
    const bool passesDown = PassesLinkRule("logs/link", &reason);
    fs::current_path(dir.Path() / "logs");
    const bool passesHere = PassesLinkRule("./link");
    const bool passesUpAndDown = PassesLinkRule("../logs/link");
    fs::current_path(before);
    EXPECT_FALSE(passesDown);
    EXPECT_FALSE(passesHere);
    EXPECT_FALSE(passesUpAndDown);
    EXPECT_NE(reason.find(link), std::string::npos) << reason;
}

TEST_F(ProtectedLinksTest, AFileAnotherUserPlantedInASharedStickyFolderIsNotWritten) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t folderOwner;
        uid_t fileOwner;
        bool passes;
    };
    const Case cases[] = {
        {"stranger's file in a sticky shared folder", 01777, 0, kStranger, false},
        {"stranger's file in another user's sticky shared folder", 01777, kFolderOwner, kStranger, false},
        {"the folder owner's file", 01777, kFolderOwner, kFolderOwner, true},
        {"own file", 01777, kFolderOwner, ::geteuid(), true},
        {"stranger's file in a shared folder without the sticky bit", 0777, kFolderOwner, kStranger, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Folder("f" + std::to_string(&c - cases), c.mode, c.folderOwner) + "/run.log";
        std::ofstream(file) << "theirs";
        ASSERT_EQ(::chown(file.c_str(), c.fileOwner, c.fileOwner), 0);
        std::string reason;
        EXPECT_EQ(PassesOutputRules(file, &reason), c.passes);
        EXPECT_EQ(reason.find("refusing to write the file " + file + " of uid " + std::to_string(c.fileOwner)) !=
                      std::string::npos,
                  !c.passes)
            << reason;
    }
}

TEST_F(ProtectedLinksTest, EveryWriteRoadLeavesWhatWasPlantedAlone) {
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        const std::string tag = std::to_string(&road - kRoads);
        const std::string link = Planted("l" + tag, 0777, kStranger, kStranger);
        const std::string dangling =
            Planted("d" + tag, 0777, kStranger, kStranger, (dir.Path() / ("made" + tag)).string());
        const std::string file = Folder("p" + tag, 01777, 0) + "/run.log";
        std::ofstream(file) << "theirs";
        ASSERT_EQ(::chown(file.c_str(), kStranger, kStranger), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        for (const std::string& planted : {link, dangling, file}) {
            std::string reason;
            EXPECT_FALSE(road.write(planted, reason)) << planted;
            EXPECT_NE(reason.find(planted), std::string::npos) << reason;
            EXPECT_NE(reason.find("uid " + std::to_string(kStranger)), std::string::npos) << reason;
        }
        {
            // The same link named relative to the folder the run stands in ("touch.bin" from there).
            const fs::path before = fs::current_path();
            fs::current_path(fs::path(link).parent_path());
            std::string reason;
            const bool written = road.write("link", reason);
            fs::current_path(before);
            EXPECT_FALSE(written) << "the link given as \"link\" from its own folder";
        }
        EXPECT_EQ(ReadAll(victim), "theirs");
        EXPECT_FALSE(fs::exists(dir.Path() / ("made" + tag))) << "a dangling link made its target";
        EXPECT_EQ(ReadAll(file), "theirs");
        EXPECT_TRUE(fs::is_symlink(link));
        for (const char* folder : {"l", "d", "p"}) {
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / (folder + tag)), {}), 1)
                << "no temporary left in " << folder << tag;
        }
        // Beside them, a file of one's own is written as ever.
        std::string reason;
        EXPECT_TRUE(road.write(dir / ("own" + tag), reason)) << reason;
    }
}

} // namespace
