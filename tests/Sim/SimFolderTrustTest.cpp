// A simulation folder is trusted with the run's writes: one that another user could plant files
// in is refused, and no file of it is written through a symbolic link.
#include "Sim/CommandLog.h"
#include "Sim/SimHost.h"
#include "SimTestSupport.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace simtest;
using testsupport::ReadAll;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr const char* kOneBox = R"([Gang]
Kind=testdisk
Faces=disk
Flash1Id=EF 40
Flash1Size=64K
)";

constexpr uid_t kOtherUid = 54321;

TEST(SimFolderTrust, AFolderOthersCouldWriteOrOwnIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
        const char* reason;
        bool needsRoot;
    };
    const std::vector<Case> cases{
        {"world-writable", [](const std::string& path) { ::chmod(path.c_str(), 0777); },
         "is writable by group or others (mode 0777); refusing it", false},
        {"group-writable", [](const std::string& path) { ::chmod(path.c_str(), 0770); },
         "is writable by group or others (mode 0770); refusing it", false},
        {"another user's", [](const std::string& path) { ASSERT_EQ(::chown(path.c_str(), kOtherUid, -1), 0); },
         "belongs to uid 54321", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.needsRoot && ::geteuid() != 0) {
            continue;
        }
        SimFolder folder(kOneBox);
        test.spoil(folder.Path());
        const sim::SimHost host(folder.Path());
        EXPECT_TRUE(host.Refused());
        EXPECT_TRUE(host.Boxes().empty());
        EXPECT_NE(host.Error().find("simulation folder " + folder.Path()), std::string::npos) << host.Error();
        EXPECT_NE(host.Error().find(test.reason), std::string::npos) << host.Error();
        EXPECT_TRUE(folder.Bus()->Enumerate().empty());
        EXPECT_FALSE(fs::exists(folder / "state")) << "nothing is made in a refused folder";
    }
    // The folder of our own, closed to others, is taken.
    SimFolder folder(kOneBox);
    const sim::SimHost host(folder.Path());
    EXPECT_FALSE(host.Refused()) << host.Error();
    EXPECT_EQ(host.Boxes().size(), 1u);
}

// A link put in place of the box state, the command log or a flash image is never written
// through: the file it names keeps its bytes.
TEST(SimFolderTrust, NoFileIsWrittenThroughALink) {
    for (const char* name :
         {"state/Gang/control", sim::CommandLog::kFileName, "commands.lock", "state/Gang/flash1.bin"}) {
        SCOPED_TRACE(name);
        TempDir victim;
        const std::string precious = victim.Write("profile", "precious");
        SimFolder folder(kOneBox);
        fs::create_directories(fs::path(folder / name).parent_path());
        fs::create_symlink(precious, folder / name);
        auto bus = folder.Bus();
        const auto devices = bus->Enumerate();
        if (!devices.empty()) {
            if (auto device = bus->Open(devices[0], nullptr)) {
                Write(*device, 0x32, {0x12, 0x34}, 0x100);
                Read(*device, 0x30, 4, 0x100);
            }
        }
        EXPECT_EQ(ReadAll(precious), "precious");
        EXPECT_TRUE(fs::is_symlink(folder / name));
    }
}

// The state is the user's own: another user can neither read a box's flash nor open its control
// file and hold the box's lock. A state folder an earlier run left open to all is closed as well.
TEST(SimFolderTrust, TheStateIsPrivate) {
    const mode_t umask = ::umask(022);
    for (const bool leftOpen : {false, true}) {
        SCOPED_TRACE(leftOpen ? "state folder left open" : "new state folder");
        SimFolder folder(kOneBox);
        if (leftOpen) {
            fs::create_directories(folder / "state/Gang");
            ::chmod((folder / "state").c_str(), 0755);
            ::chmod((folder / "state/Gang").c_str(), 0755);
            std::ofstream(folder / "commands.log") << "an earlier run's line\n";
            ::chmod((folder / "commands.log").c_str(), 0644);
        }
        auto bus = folder.Bus();
        auto device = OpenOnly(*bus);
        ASSERT_TRUE(device);
        ASSERT_TRUE(Write(*device, 0x32, {0x12, 0x34}, 0x100).result.requestOk);
        ASSERT_TRUE(Write(*device, 0x50, {0x01}).result.requestOk);
        ASSERT_TRUE(Write(*device, 0x52, {'h', 'i'}).result.requestOk);
        const struct {
            const char* name;
            mode_t mode;
        } expected[] = {
            {"state", 0700},
            {"state/Gang", 0700},
            {"state/Gang/control", 0600},
            {"state/Gang/owner.lock", 0600},
            {"state/Gang/flash1.bin", 0600},
            {"state/Gang/stored.bin", 0600},
            {"state/Gang/values.ini", 0600},
            {"commands.lock", 0600},
            {"commands.log", 0600},
        };
        for (const auto& file : expected) {
            struct stat status {};
            ASSERT_EQ(::lstat((folder / file.name).c_str(), &status), 0) << file.name;
            EXPECT_EQ(status.st_mode & 07777, file.mode) << file.name;
        }
    }
    ::umask(umask);
}

} // namespace
