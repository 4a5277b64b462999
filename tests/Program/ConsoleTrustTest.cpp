// What another user of the machine can do to a console run: take the shared run-time folder's
// name first, or hand the run a simulation folder of theirs. The run goes on through a folder of
// its own in the first case and refuses the folder in the second.
#include "Support/ProgramModule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramModule;
using testsupport::ProgramResult;

constexpr const char* kKVD5Box = "[KVD5]\nKind=kvd5\nFaces=hid,bulk\nHidProduct=0x8223\nHidInputLength=65\n"
                                 "HidOutputLength=65\nHidFeatureLength=65\nFlash1Id=EF 40 01\nFlash1Size=64K\n"
                                 "Status=0x40\n";
constexpr const char* kChips = "[ICPToolSpeech]\nAvailableSeries = {KVD5 Series}\n"
                               "[KVD5 Series]\nAvailableChips = {KVD5336}\n"
                               "[KVD5336]\nApRomSize = 65536\nChipPID = 0x00533600\nSeriesEnum = 0x900012\n";
constexpr const char* kSettings = "[Main]\nVersion=1.00.000\n[DEFAULT_UI_SHOW]\nMode=1\nUIStyle=1\nSupportWriter=0\n";
constexpr uid_t kOtherUid = 54321;

std::vector<std::string> LinesOf(const ProgramResult& result, std::string_view prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : result.Lines()) {
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

class ConsoleTrust : public ::testing::Test {
protected:
    ConsoleTrust() : module(FLASHPRESS_PROGRAM) {
        module.Write("Flashpress.ini", kSettings);
        module.Write("ChipProperty.cfg", kChips);
        fs::create_directories(SimFolder());
        std::ofstream(SimFolder() + "/boxes.ini") << "[Simulation]\nKeepPauses=0\n" << kKVD5Box;
        module.SetEnvironment("FLASHPRESS_SIM", SimFolder());
    }
    std::string SimFolder() const { return (module.Root() / "sim").string(); }

    ProgramModule module;
};

// Another user made /tmp/flashpress-<uid> first. The run sees a /tmp of its own (a private mount
// namespace) holding that folder, with the test's folders mounted back in, and must still get
// its locks.
TEST_F(ConsoleTrust, ARunTimeFolderTakenByAnotherUserLeavesTheRunWorking) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can make a folder that another user owns";
    }
    const std::string root = module.Root().string();
    const std::string taken = "/tmp/flashpress-" + std::to_string(::geteuid());
    module.SetEnvironment("FLASHPRESS_RUNTIME_DIR", std::nullopt);
    module.SetEnvironment("XDG_RUNTIME_DIR", std::nullopt);
    const std::string script = "exec 3<\"$0\" && mount -t tmpfs tmpfs /tmp && mkdir -p \"$0\" && "
                               "mount -c --bind /proc/self/fd/3 \"$0\" && exec 3<&- && "
                               "mkdir -m 0700 " + taken + " && chown " + std::to_string(kOtherUid) + " " + taken +
                               " && exec \"$@\"";
    module.SetLauncher({"unshare", "-m", "--propagation", "private", "sh", "-c", script, root});

    const ProgramResult result = module.Run({"/Device:KVD5336"});
    if (result.exitCode == 126 || result.output.find("unshare: ") != std::string::npos) {
        GTEST_SKIP() << "no private mount namespace here: " << result.output;
    }
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(LinesOf(result, "Error: ").empty()) << Describe(result);
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const fs::path fallback = module.Root() / "home" / ".cache" / "flashpress" / (std::string("run-") + host);
    struct stat info {};
    ASSERT_EQ(::lstat(fallback.c_str(), &info), 0) << fallback;
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::is_empty(fallback)) << "the run's locks live there";
}

// A simulation folder others may write to could be turned on the user's files: refused with an
// error line, and nothing is made in it.
TEST_F(ConsoleTrust, ASimulationFolderOthersMayWriteIsRefused) {
    fs::permissions(SimFolder(), fs::perms::all);
    const ProgramResult result = module.Run({"/Device:KVD5336"});
    EXPECT_EQ(result.exitCode, 1) << Describe(result);
    EXPECT_EQ(LinesOf(result, "Error: simulation folder "),
              std::vector<std::string>{"Error: simulation folder " + SimFolder() +
                                       " is writable by group or others (mode 0777); refusing it"})
        << Describe(result);
    EXPECT_FALSE(fs::exists(SimFolder() + "/state"));
    EXPECT_FALSE(fs::exists(SimFolder() + "/commands.log"));
}

} // namespace
