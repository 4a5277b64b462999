// An X server of a test's own with one screen of a given size (a real screen of that size, not a
// size the toolkit is told), on a free display number from 1000 up; ended as a user would end
// it, so that it removes its own lock and socket. A window manager may run on it, as on a desktop:
// it frames the windows, places them where its policy says and tells the work area, which its
// toolbar leaves out.
#pragma once

#include "Platform/HelperProcess.h"

#include <optional>
#include <string>

namespace testsupport {

class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Whether Xvfb is there to start.
    static bool Available();
    // Starts the server; its DISPLAY value (":81"), or nothing when none started.
    std::optional<std::string> Start(int width, int height);

    // Whether the window manager is there to start.
    static bool WindowManagerAvailable();
    // Starts the window manager on the started server, with its configuration in `folder`; true
    // once it manages the screen.
    bool StartWindowManager(const std::string& folder);

private:
    // A display is free when no live server holds its lock.
    static bool ClaimDisplay(int display);

    std::string m_display;
    std::optional<HelperProcess> m_server;
    std::optional<HelperProcess> m_windowManager;
};

} // namespace testsupport
