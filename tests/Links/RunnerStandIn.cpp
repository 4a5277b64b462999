#include "RunnerStandIn.h"

#include "Settings/RunOutcome.h"
#include "Settings/sGlobalSetting.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace runnertest {

fs::path StandInScript() {
    return fs::path(FLASHPRESS_TESTS_DIR) / "Links" / "tools" / "ToolStandIn.sh";
}

ModuleFolder::ModuleFolder() : m_path(m_temp.Path() / "Flash press") {
    for (const char* tool : {kZoLink, kTraskel, kPellock}) {
        const fs::path target = m_path / tool;
        fs::create_directories(target.parent_path());
        fs::copy_file(StandInScript(), target);
        // The rights are set outright, so the copy can be started whatever mode the script has in
        // the source tree.
        fs::permissions(target, fs::perms::owner_all);
    }
}

std::string ModuleFolder::ToolFolder(const std::string& relativeTool) const {
    // canonical follows symbolic links, so the result can be compared with the working folder a
    // tool logged; it throws if the folder does not exist.
    return fs::canonical((m_path / relativeTool).parent_path()).string();
}

// A "run" line opens a record and the lines after it fill the newest one. Without a log file the
// first getline fails and the result is empty, so a test may ask before the tool has started.
std::vector<sToolRun> ModuleFolder::Runs(const std::string& relativeTool) const {
    std::vector<sToolRun> runs;
    std::ifstream log(m_path / (relativeTool + ".log"));
    std::string line;
    while (std::getline(log, line)) {
        const size_t colon = line.find(':');
        const std::string key = line.substr(0, colon);
        // Only the first colon splits: "arg:/Device:7" gives the key "arg" and the value
        // "/Device:7". A line without a colon is all key.
        const std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
        if (key == "run") {
            runs.emplace_back();
            runs.back().Tool = value;
        } else if (runs.empty()) {
            // Lines ahead of the first "run" have no record to go to, and back() on an empty
            // vector is undefined.
            continue;
        } else if (key == "pid") {
            runs.back().Pid = static_cast<pid_t>(std::stol(value));
        } else if (key == "cwd") {
            runs.back().WorkingFolder = value;
        } else if (key == "arg") {
            runs.back().Args.push_back(value);
        } else if (key == "child") {
            runs.back().Children.push_back(static_cast<pid_t>(std::stol(value)));
        } else if (key == "end") {
            runs.back().Ended = true;
        }
    }
    return runs;
}

ScopedEnvironment::ScopedEnvironment(std::initializer_list<std::pair<const char*, std::string>> variables) {
    for (const auto& [name, value] : variables) {
        const char* old = std::getenv(name);
        // An empty optional marks a variable that was not set, which differs from one set to an
        // empty text.
        m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    // Backwards, so that a name given twice ends at its oldest value: the second entry saved what
    // the first had set.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second) {
            setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            unsetenv(it->first.c_str());
        }
    }
}

int RecordingHandler::OnMessage(const char* text) {
    Events.push_back(std::string("message:") + text);
    return 1;
}

int RecordingHandler::OnStatus(int colour) {
    if (colour == kColourSuccess) {
        Events.push_back("status:green");
    } else if (colour == kColourFailure) {
        Events.push_back("status:red");
    } else {
        Events.push_back("status:" + std::to_string(colour));
    }
    return 1;
}

int RecordingHandler::OnProgress(int percent) {
    Events.push_back("progress:" + std::to_string(percent));
    return 1;
}

int RecordingHandler::OnResult(int state) {
    Events.push_back("result:" + std::to_string(state));
    return 1;
}

namespace {

// Gone: no such process, or a zombie that is no longer ours to wait for.
bool ProcessIsGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return true;
    }
    // The state letter follows the name in parentheses, and the name may itself contain ")", so
    // the last one counts: in "12 (a)b) Z" the letter stands two characters after it.
    const size_t afterName = text.rfind(')');
    return afterName != std::string::npos && afterName + 2 < text.size() && text[afterName + 2] == 'Z';
}

} // namespace

void ExpectGone(pid_t pid) {
    // With 0, waitpid and kill would address the whole process group instead of one process.
    ASSERT_GT(pid, 0);
    int status = 0;
    errno = 0;
    // A child that was already waited for gives -1 with ECHILD. A leftover zombie would return its
    // pid and a running child 0, and WNOHANG keeps the latter from blocking the test.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1) << "process " << pid << " was not waited for";
    EXPECT_EQ(errno, ECHILD);
    errno = 0;
    // Signal 0 delivers nothing and only checks that the process exists.
    EXPECT_EQ(kill(pid, 0), -1) << "process " << pid << " is still there";
    EXPECT_EQ(errno, ESRCH);
}

// Meant for processes the tool started: they are not children of the test, so waitpid could tell
// nothing about them and /proc is polled instead.
bool BecomesGone(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!ProcessIsGone(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

ConsoleCapture::ConsoleCapture() : m_file(m_temp.Path() / "console.txt") {
    sCommandParam& param = g_GlobalSetting.CommandParam;
    // Opened before any setting is touched, so a failed open throws with the settings unchanged.
    std::FILE* file = std::fopen(m_file.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot open " + m_file.string());
    }
    param.LogFile.reset(file);
    param.LogToFile = 1;
    param.Console = 1;
    // A console run begins: what earlier runs of the suite printed holds nothing against it.
    RunOutcome::ConsoleRun().Begin();
}

ConsoleCapture::~ConsoleCapture() {
    sCommandParam& param = g_GlobalSetting.CommandParam;
    // The switches go off before the file is released. They become 0 rather than their earlier
    // values, so captures must not be nested.
    param.Console = 0;
    param.LogToFile = 0;
    param.LogFile.reset();
}

std::string ConsoleCapture::Text() const {
    // Output still in the stream's buffer would be missing from the file read next.
    std::fflush(g_GlobalSetting.CommandParam.LogFile.get());
    return testsupport::ReadAll(m_file);
}

} // namespace runnertest
