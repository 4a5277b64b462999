#include "App/Update/InstallerScript.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::TempDir;

namespace {

// A process named like the program that runs until it is killed.
pid_t StartStandInProgram(const std::string& program) {
    std::string path = program;
    std::string seconds = "60";
    char* arguments[] = {path.data(), seconds.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, arguments, environ), 0);
    return pid;
}

void EndProcess(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool WaitForFile(const std::string& path, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The processes this thread started that are not yet reaped, ended or not.
std::set<pid_t> Children() {
    std::ifstream list("/proc/self/task/" + std::to_string(::gettid()) + "/children");
    std::set<pid_t> children;
    for (pid_t pid = 0; list >> pid;) {
        children.insert(pid);
    }
    return children;
}

// The one process that `start` started on this thread.
pid_t StartedBy(const std::function<bool()>& start) {
    const std::set<pid_t> before = Children();
    EXPECT_TRUE(start());
    std::vector<pid_t> started;
    std::ranges::set_difference(Children(), before, std::back_inserter(started));
    EXPECT_EQ(started.size(), 1u);
    return started.empty() ? 0 : started.front();
}

// The wait status of child `pid` once it ended; none when it still runs after `timeout` (it is
// killed then).
std::optional<int> EndOf(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            EndProcess(pid);
            return std::nullopt;
        }
        std::this_thread::sleep_for(5ms);
    }
    return ended == pid ? std::optional<int>(status) : std::nullopt;
}

// Until the running script `script` is in the pause of its wait for the program, which it takes
// only after it found the program running, or `path` exists.
bool WaitForPauseOrFile(pid_t script, const std::string& path, std::chrono::milliseconds timeout) {
    const std::string children =
        "/proc/" + std::to_string(script) + "/task/" + std::to_string(script) + "/children";
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(path)) {
        std::ifstream list(children);
        for (pid_t pid = 0; list >> pid;) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "sleep") {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class InstallerScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.Path() / "program");
        fs::copy_file("/bin/sleep", program);
    }

    // An installer that leaves a mark, checks that the one before it left its own, and exits
    // with the given code.
    std::string Installer(const std::string& name, const std::string& previous, int exitCode) {
        std::string text = "#!/bin/sh\n";
        if (!previous.empty()) {
            text += "[ -f \"" + previous + "\" ] || exit 9\n";
        }
        text += ": > \"$0.ran\"\nexit " + std::to_string(exitCode) + "\n";
        const std::string path = dir.Write("in'st dir/" + name, text);
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    TempDir dir;
    std::string program = dir / "program/Flashpress";
};

TEST_F(InstallerScriptTest, WaitsForThisProgramOnlyThenRunsTheInstallersInOrder) {
    const pid_t ours = StartStandInProgram(program);
    const pid_t other = StartStandInProgram(program);
    const std::string first = Installer("first.sh", "", 0);
    const std::string second = Installer("second.sh", first + ".ran", 0);
    const std::string script = dir / "AutoRun.bat";
    std::string error;
    ASSERT_TRUE(WriteInstallerScript(script, ours, {first, second}, error)) << error;
    const pid_t started = StartedBy([&] { return StartInstallerScript(script); });
    ASSERT_NE(started, 0);

    ASSERT_TRUE(WaitForPauseOrFile(started, first + ".ran", 10s));
    EXPECT_FALSE(fs::exists(first + ".ran")) << "nothing runs while the program does";
    EndProcess(ours);
    EXPECT_TRUE(WaitForFile(second + ".ran", 10s));
    EXPECT_TRUE(fs::exists(first + ".ran"));
    EXPECT_EQ(::kill(other, 0), 0) << "another instance is left running";
    EndProcess(other);
}

TEST_F(InstallerScriptTest, AFailedInstallerStopsTheOnesAfterIt) {
    const std::string first = Installer("first.sh", "", 3);
    const std::string second = Installer("second.sh", "", 0);
    const std::string script = dir / "AutoRun.bat";
    std::string error;
    // A process id that has ended already: the installers start at once.
    const pid_t gone = StartStandInProgram(program);
    EndProcess(gone);
    ASSERT_TRUE(WriteInstallerScript(script, gone, {first, second}, error)) << error;
    const pid_t started = StartedBy([&] { return StartInstallerScript(script); });
    ASSERT_NE(started, 0);
    const std::optional<int> status = EndOf(started, 30s);
    ASSERT_TRUE(status.has_value()) << "the script did not end";
    EXPECT_TRUE(fs::exists(first + ".ran"));
    EXPECT_FALSE(fs::exists(second + ".ran"));
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 3) << "the script ends with the failed installer's code";
}

TEST_F(InstallerScriptTest, OnlyARegularFileIsStarted) {
    EXPECT_FALSE(StartInstallerScript(dir / "missing.bat"));
    EXPECT_FALSE(StartInstallerScript(dir.Path().string()));
}

} // namespace
