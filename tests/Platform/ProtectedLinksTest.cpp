// What another user plants where this program writes: a link of theirs is never followed, wherever
// it stands; a file of theirs in a shared sticky folder is never written. Whatever the machine's
// fs.protected_* settings say.
#include "Platform/ProtectedLinks.h"
#include "Platform/SafeFileWriter.h"
#include "Platform/UniqueTempFile.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;
using testsupport::ReadAll;
using testsupport::TempDir;

namespace {

namespace fs = std::filesystem;

constexpr uid_t kFolderOwner = 54321;
constexpr uid_t kStranger = 65534;

// A socket bound at `path`, its descriptor closed: the name stays.
void MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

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

// What stands where a file is written in place and must not be written: a hard link (whoever made
// it, wherever it stands), a FIFO, socket or device of another user's, another user's file below a
// folder of theirs. The one output open refuses each, naming it, and leaves it as it was; a FIFO
// with a reader waiting (which the open alone would not stop) included.
TEST_F(ProtectedLinksTest, TheOneOutputOpenWritesNothingInPlaceThatIsNotPlainlyTheWriters) {
    struct Case {
        const char* name;
        const char* reason; // what the refusal says
        // Plants the thing at `path`; returns the file that must keep its bytes ("" for none).
        std::function<std::string(const std::string& path)> plant;
    };
    const auto hardLink = [this](mode_t folderMode, uid_t folderOwner) {
        return [=, this](const std::string& path) {
            EXPECT_EQ(::chmod(fs::path(path).parent_path().c_str(), folderMode), 0);
            EXPECT_EQ(::chown(fs::path(path).parent_path().c_str(), folderOwner, folderOwner), 0);
            const std::string secret = dir.Write("secret-" + fs::path(path).parent_path().filename().string(),
                                                      "root only");
            EXPECT_EQ(::chmod(secret.c_str(), 0600), 0);
            EXPECT_EQ(::link(secret.c_str(), path.c_str()), 0) << path;
            return secret;
        };
    };
    const std::vector<Case> cases = {
        {"a hard link in the writer's own folder", "2 hard links", hardLink(0755, ::geteuid())},
        {"a hard link in a sticky shared folder", "2 hard links", hardLink(01777, 0)},
        {"a stranger's FIFO with a reader, in a folder only root may write", "is a pipe or FIFO",
         [](const std::string& path) {
             EXPECT_EQ(::mkfifo(path.c_str(), 0666), 0);
             EXPECT_EQ(::chown(path.c_str(), kStranger, kStranger), 0);
             return std::string();
         }},
        {"a stranger's socket", "is a socket",
         [](const std::string& path) {
             MakeSocket(path);
             EXPECT_EQ(::chown(path.c_str(), kStranger, kStranger), 0);
             return std::string();
         }},
        {"a stranger's 0666 file in the stranger's own folder", "the folder",
         [](const std::string& path) {
             EXPECT_EQ(::chown(fs::path(path).parent_path().c_str(), kStranger, kStranger), 0);
             std::ofstream(path) << "theirs";
             EXPECT_EQ(::chown(path.c_str(), kStranger, kStranger), 0);
             EXPECT_EQ(::chmod(path.c_str(), 0666), 0);
             return path;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Folder("in" + std::to_string(&c - cases.data()), 0755, 0);
        const std::string path = folder + "/run.log";
        const std::string kept = c.plant(path);
        const std::string before = kept.empty() ? std::string() : ReadAll(kept);
        // A reader waits on a FIFO: the open alone would go through.
        const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        for (const int flags : {O_WRONLY | O_CREAT | O_APPEND, O_WRONLY | O_CREAT | O_TRUNC}) {
            std::string refusal;
            const int fd = OpenOutput(path, flags, 0666, refusal);
            EXPECT_LT(fd, 0) << "opened for writing";
            if (fd >= 0) {
                ::close(fd);
            }
            EXPECT_NE(refusal.find(path), std::string::npos) << refusal;
            EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
        }
        if (reader >= 0) {
            ::close(reader);
        }
        if (!kept.empty()) {
            EXPECT_EQ(ReadAll(kept), before);
        }
    }
    // Beside them the writer's own files are written as ever, in its folder and in a shared one.
    for (const std::string& own : {Folder("own", 0755, 0) + "/run.log", Folder("tmp", 01777, 0) + "/run.log"}) {
        std::string refusal;
        for (int round = 0; round < 2; ++round) {
            const int fd = OpenOutput(own, O_WRONLY | O_CREAT | O_APPEND, 0666, refusal);
            ASSERT_GE(fd, 0) << refusal;
            EXPECT_EQ(::write(fd, "ours", 4), 4);
            ::close(fd);
        }
        EXPECT_EQ(ReadAll(own), "oursours");
    }
}

// A file replaced whole takes its old mode only from a file of the writer's own: another user's
// 0666 file must not lend it to the writer's output. A hard link at the name is replaced, never
// written through.
TEST_F(ProtectedLinksTest, TheSafeWriterGivesANewFileTheWritersOwnMode) {
    const mode_t mask = ::umask(022);
    const std::string theirs = Folder("theirs", 0755, 0) + "/project.ini";
    std::ofstream(theirs) << "theirs";
    ASSERT_EQ(::chown(theirs.c_str(), kStranger, kStranger), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
    const std::string ours = Folder("ours", 0755, 0) + "/project.ini";
    std::ofstream(ours) << "old";
    ASSERT_EQ(::chmod(ours.c_str(), 0640), 0);
    const std::string linked = dir / "ours/linked.ini";
    ASSERT_EQ(::link(victim.c_str(), linked.c_str()), 0);
    std::string error;
    EXPECT_TRUE(SafeFileWriter::WriteFile(theirs, "ours", &error)) << error;
    EXPECT_TRUE(SafeFileWriter::WriteFile(ours, "ours", &error)) << error;
    EXPECT_TRUE(SafeFileWriter::WriteFile(linked, "ours", &error)) << error;
    ::umask(mask);
    struct stat written {};
    ASSERT_EQ(::stat(theirs.c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, 0644u);
    EXPECT_EQ(written.st_uid, ::geteuid());
    ASSERT_EQ(::stat(ours.c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadAll(linked), "ours");
    EXPECT_EQ(ReadAll(victim), "theirs");
}

// Replacing a file whole never takes away a node that is no file: run as root, a rename onto
// /dev/full made it a plain file. The node stays what it was and the refusal names it.
TEST_F(ProtectedLinksTest, TheSafeWriterReplacesNoDeviceFifoOrSocket) {
    struct Case {
        const char* name;
        const char* reason;
        mode_t type;
        std::function<void(const std::string& path)> make;
    };
    const std::vector<Case> cases = {
        {"a FIFO", "is a pipe or FIFO", S_IFIFO,
         [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
        {"a socket", "is a socket", S_IFSOCK, MakeSocket},
        // The kind of /dev/full; making one needs root, as the fixture's other rows do.
        {"a character device", "is a character device", S_IFCHR,
         [](const std::string& path) { ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Folder("node" + std::to_string(&c - cases.data()), 0755, 0) + "/out.bin";
        c.make(path);
        std::string error;
        EXPECT_FALSE(SafeFileWriter::WriteFile(path, "data", &error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, c.type);
    }
}

// Temporary files are new names made through the one open: a folder reached through another
// user's link is refused as any output's.
TEST_F(ProtectedLinksTest, TemporaryFilesAreMadeUnderTheSameRule) {
    const std::string away = Planted("tmpway", 0777, kStranger, kStranger, Folder("elsewhere", 0755, 0));
    std::string error;
    EXPECT_FALSE(UniqueTempFile::Create(away, "flashpress", ".tmp", &error));
    EXPECT_NE(error.find("refusing to follow the symbolic link " + away), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(dir.Path() / "elsewhere"));
    auto made = UniqueTempFile::Create(Folder("mine", 0755, 0), "flashpress", ".tmp", &error);
    ASSERT_TRUE(made) << error;
    struct stat info {};
    ASSERT_EQ(::fstat(made->Descriptor(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

} // namespace
