/*
 * Gives each test a folder tree of its own, points the program at it through environment
 * variables, and supplies waits that watch the program from outside: its processor time in /proc,
 * the simulated boxes' command log, its layout report and its top-level windows. The waits written
 * here poll against the steady clock, so a change of the system time does not move their
 * deadlines. A test starts the program itself, once the constructor has set the environment, and
 * can end it with CloseProgram, which hands back the result of its Wait.
 */
#include "ProgramWindowTest.h"

#include "LayoutReport.h"
#include "Platform/TopLevelWindows.h"
#include "XWindowDriver.h"
#include "Sim/CommandLog.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

ProgramWindowTest::ProgramWindowTest() : m_module(FLASHPRESS_PROGRAM, "Flashpress") {
    m_module.Write("ZoLog.ini", "[Flashpress]\r\nType=1\r\nLevel=1\r\n");
    const fs::path root = m_module.Root();
    m_env.Set("FLASHPRESS_RUNTIME_DIR", (root / "run").string());
    m_env.Set("XDG_CONFIG_HOME", (root / "config").string());
    m_env.Set("TMPDIR", (root / "tmp").string());
    fs::create_directories(root / "tmp");
    m_sim = root / "sim";
    fs::create_directories(m_sim);
    m_env.Set("FLASHPRESS_SIM", m_sim.string());
    m_layoutReport = root / "layout.txt";
    m_env.Set("FLASHPRESS_LAYOUT_REPORT", m_layoutReport.string());
}

// The condition is tested before the clock, so it runs at least once even with a zero time-out. A
// slow condition can overrun the limit, since the clock is read only between calls.
bool ProgramWindowTest::PollFor(const std::function<bool()>& condition, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool ProgramWindowTest::WaitUntilIdle(pid_t process) {
    // The main thread's processor time, in clock ticks: fields 14 and 15 of its stat line, counted
    // after the command name, which may hold spaces.
    const auto ticks = [process]() -> long {
        std::ifstream in("/proc/" + std::to_string(process) + "/task/" + std::to_string(process) + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), {});
        // The last parenthesis, because the name may hold one itself: in "42 (a) b) S 1" it is the
        // one before S. Skipping two characters then makes the state, field 3, the first word
        // read.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            return -1;
        }
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        long user = 0, system = 0;
        for (int index = 3; index <= 15 && fields >> field; ++index) {
            if (index == 14) {
                user = std::stol(field);
            } else if (index == 15) {
                system = std::stol(field);
            }
        }
        return user + system;
    };
    // At rest: at most two ticks (20 ms) over a quarter of a second.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    long before = ticks();
    // A reading of -1 (no stat line) ends the wait at once instead of after a minute.
    while (before >= 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const long after = ticks();
        if (after >= 0 && after - before <= 2) {
            return true;
        }
        before = after;
    }
    return false;
}

void ProgramWindowTest::WriteProfile(const std::string& content) const {
    WriteAll(m_module.Root() / "config" / "Flashpress" / "Flashpress.ini", content);
}

std::string ProgramWindowTest::ProgramLog() const {
    return ReadAll(fs::path(m_module.Folder()) / "Flashpress.log");
}

size_t ProgramWindowTest::BoxCommands() const {
    return sim::CommandLog::Read(m_sim.string()).size();
}

// The lambda carries seen and quietSince from poll to poll, and a changed count restarts the
// second of quiet. With atLeast 1 and a single command at 5 s, the result turns true just after 6
// s; until that command the count of 0 holds it back, however long the quiet lasts.
bool ProgramWindowTest::WaitForQuietBox(size_t atLeast) const {
    size_t seen = BoxCommands();
    auto quietSince = std::chrono::steady_clock::now();
    return PollFor(
        [&] {
            const size_t now = BoxCommands();
            if (now != seen) {
                seen = now;
                quietSince = std::chrono::steady_clock::now();
            }
            return now >= atLeast && std::chrono::steady_clock::now() - quietSince > std::chrono::seconds(1);
        },
        std::chrono::seconds(60));
}

bool ProgramWindowTest::ClickControl(const std::string& name, bool twice) const {
    const std::optional<Rect> at = WaitForControl(m_layoutReport, name);
    if (!at) {
        ADD_FAILURE() << "the window's layout report does not place " << name;
        return false;
    }
    // Aims at the middle: x 10 and width 25 give 22.
    const int x = at->x + at->w / 2;
    const int y = at->y + at->h / 2;
    return twice ? XWindowDriver::ClickTwice(x, y) : XWindowDriver::Click(x, y);
}

int ProgramWindowTest::CloseProgram(HelperProcess& program) {
    std::vector<platform::TopLevelWindow> windows;
    // The assignment inside the condition leaves the last list in windows, so the emptiness test
    // below serves in place of PollFor's result.
    PollFor([&] { return !(windows = platform::EnumerateTopLevelWindows(program.Pid())).empty(); },
            std::chrono::seconds(60));
    if (windows.empty()) {
        ADD_FAILURE() << "the program shows no window";
        return -1;
    }
    const auto answer =
        platform::SendWindowRequest(windows[0], platform::WindowRequest::Close, std::chrono::seconds(120));
    // EXPECT records the failure and goes on, so that the kill below still runs before Wait.
    EXPECT_EQ(answer, platform::WindowRequestResult::Answered);
    if (answer != platform::WindowRequestResult::Answered) {
        // A program that does not answer (a box left open) would hold the test for ever.
        program.Kill(SIGKILL);
    }
    return program.Wait();
}

} // namespace testsupport
