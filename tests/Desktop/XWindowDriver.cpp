/*
 * Acts on windows by running xdotool once per step and reading what it prints; a run that fails
 * gives nothing, which the methods turn into false, zero or another try. The waits ask first and
 * look at the clock afterwards, so even a zero time-out gets one attempt. Window ids come from
 * WaitForWindow and go back into Focus and Width, while keys and clicks carry no id and land where
 * the focus or the pointer is.
 */
#include "XWindowDriver.h"

#include "ProgramOutput.h"

#include <cstdlib>
#include <thread>

namespace testsupport {

std::optional<std::string> XWindowDriver::Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return ProgramOutput(argv);
}

bool XWindowDriver::Available() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0' && Run({"version"}).has_value();
}

std::optional<std::string> XWindowDriver::WaitForWindow(pid_t process, const std::string& titlePattern,
                                                        std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        // With --all a window must meet the process and the title condition together; xdotool's
        // default is to accept either one.
        if (const auto found = Run({"search", "--all", "--onlyvisible", "--pid", std::to_string(process),
                                    "--name", titlePattern})) {
            // Several matches come one id to a line and the first is taken. An empty answer counts
            // as not found yet.
            const size_t newline = found->find('\n');
            const std::string first = found->substr(0, newline);
            if (!first.empty()) {
                return first;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

// A window that has not opened yet also counts as gone, so wait for it to show before waiting for
// it to go.
bool XWindowDriver::WaitUntilGone(pid_t process, const std::string& titlePattern,
                                  std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        if (!Run({"search", "--all", "--onlyvisible", "--pid", std::to_string(process), "--name",
                  titlePattern})) {
            return true; // xdotool fails when nothing matches
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::optional<int> XWindowDriver::Width(const std::string& window) {
    const auto geometry = Run({"getwindowgeometry", "--shell", window});
    const size_t at = geometry ? geometry->find("WIDTH=") : std::string::npos;
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // Skips the six characters of the key; atoi stops at the line's end, so WIDTH=640 gives 640.
    return std::atoi(geometry->c_str() + at + 6);
}

size_t XWindowDriver::VisibleWindows(pid_t process) {
    const auto found = Run({"search", "--all", "--onlyvisible", "--pid", std::to_string(process), "--name", ""});
    if (!found) {
        return 0; // xdotool fails when nothing matches
    }
    size_t count = 0;
    for (const char c : *found) {
        count += c == '\n' ? 1 : 0;
    }
    return count;
}

// Compares totals, so take the count before the action that opens a window; one that closes
// meanwhile cancels out one that opens.
bool XWindowDriver::WaitForMoreWindows(pid_t process, size_t count, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        if (VisibleWindows(process) > count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

bool XWindowDriver::Focus(const std::string& window) {
    // No window manager on the test display: the input focus is set directly.
    return Run({"windowfocus", "--sync", window}).has_value();
}

bool XWindowDriver::Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"key", "--delay", "60"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return Run(arguments).has_value();
}

bool XWindowDriver::Type(const std::string& text) {
    return Run({"type", "--delay", "30", text}).has_value();
}

} // namespace testsupport

namespace testsupport {

namespace {

// Moves the pointer and waits until it is there ("mousemove --sync" waits for seconds for a
// pointer that is there already).
bool MovePointer(int x, int y) {
    if (!XWindowDriver::Run({"mousemove", std::to_string(x), std::to_string(y)})) {
        return false;
    }
    // The newline after Y keeps a wait for Y=20 from ending at Y=200.
    const std::string there = "X=" + std::to_string(x) + "\nY=" + std::to_string(y) + "\n";
    // The pauses add up to two seconds; a point outside the screen is not reached and ends as
    // false.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto at = XWindowDriver::Run({"getmouselocation", "--shell"});
        if (at && at->find(there) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

bool XWindowDriver::Click(int x, int y) {
    return MovePointer(x, y) && Run({"click", "1"}).has_value();
}

// The pointer is moved once for both presses, and the 800 ms between them keep a toolkit from
// joining them into a double click.
bool XWindowDriver::ClickTwice(int x, int y) {
    return MovePointer(x, y) && Run({"click", "--repeat", "2", "--delay", "800", "1"}).has_value();
}

} // namespace testsupport
