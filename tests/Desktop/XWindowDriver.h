// Drives windows of other processes on the test display as a user does, through X input events
// (the xdotool program): finds a window by its title, focuses it, presses keys and types text.
// Every wait polls with a time-out, so a loaded machine only makes a test slower.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class XWindowDriver {
public:
    // Whether a display and xdotool are there (GUI tests skip otherwise).
    static bool Available();

    // The first visible window of the process whose title matches the regular expression;
    // nothing on time-out. Other tests' programs may show windows of the same titles.
    std::optional<std::string> WaitForWindow(pid_t process, const std::string& titlePattern,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // True once no visible window of the process matches any more.
    bool WaitUntilGone(pid_t process, const std::string& titlePattern,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The window's width; nothing when it cannot be told.
    static std::optional<int> Width(const std::string& window);
    // How many windows the process shows: its menus and tooltips are windows of their own.
    static size_t VisibleWindows(pid_t process);
    // True once the process shows more than `count` windows.
    bool WaitForMoreWindows(pid_t process, size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool Focus(const std::string& window);
    // Keys as xdotool names them ("Tab", "space", "Return").
    bool Keys(const std::vector<std::string>& keys);
    bool Type(const std::string& text);
    // One click, and two single clicks (not a double click), at a point of the screen: the
    // middle of a control where the window's layout report puts it.
    static bool Click(int x, int y);
    static bool ClickTwice(int x, int y);

    // Runs xdotool; its output, or nothing when it failed.
    static std::optional<std::string> Run(const std::vector<std::string>& arguments);
};

} // namespace testsupport
