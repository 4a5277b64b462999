#include "XServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kWindowManager = "/usr/bin/fluxbox";
constexpr const char* kXprop = "/usr/bin/xprop";

// The window manager's toolbar takes a strip at the top of the screen, as a desktop's panel. Every
// window opens 50 pixels in from the left and 40 below the toolbar, as a cascading window manager
// places them, and is not kept inside the screen, neither there nor when it grows: a window left
// to the window manager stands partly off the screen, as on some desktops. It also ignores a move
// or a size a window asks for just after it shows. (The version keeps it from rewriting the file
// as an old one.)
constexpr const char* kWindowManagerInit = R"(session.configVersion: 13
session.appsFile: @FOLDER@/apps
session.screen0.toolbar.tools: workspacename
session.screen0.toolbar.visible: true
session.screen0.toolbar.placement: TopCenter
session.screen0.toolbar.widthPercent: 100
session.screen0.toolbar.autoHide: false
session.screen0.windowPlacement: CascadePlacement
)";
constexpr const char* kWindowManagerApps = R"([app] (name=.*)
  [Position] (UPPERLEFT) {50 40}
[end]
)";

// Whether a server listens on the socket: its file may be there before it takes connections.
bool Accepts(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return accepted;
}

// Whether the display's lock names the process.
bool LockedBy(int display, pid_t pid) {
    std::ifstream in("/tmp/.X" + std::to_string(display) + "-lock");
    long locked = 0;
    in >> locked;
    return locked == pid;
}

} // namespace

XServer::~XServer() {
    if (m_windowManager) {
        m_windowManager->Kill(SIGTERM);
        m_windowManager->Wait();
    }
    if (m_server) {
        m_server->Kill(SIGTERM);
        m_server->Wait();
    }
}

bool XServer::Available() {
    return fs::exists(kXvfb);
}

std::optional<std::string> XServer::Start(int width, int height) {
    // Tests that run side by side each open several servers: each looks from a number of its
    // own up, far above the numbers xvfb-run takes (from 99 up), so that a test's server never
    // takes the number of a display that a run of the suite is about to start.
    constexpr int kFirst = 1000, kCount = 8000;
    const int start = static_cast<int>(::getpid() % kCount);
    for (int step = 0; step < kCount; ++step) {
        const int display = kFirst + (start + step * 7) % kCount;
        if (!ClaimDisplay(display)) {
            continue;
        }
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // The server never resets: one that resets as its last client leaves drops a connection
        // that comes meanwhile, so on a busy machine a test's next window, opened as its last one
        // closed, would find no display.
        m_server.emplace(kXvfb, std::vector<std::string>{":" + std::to_string(display), "-screen", "0", screen,
                                                         "-nolisten", "tcp", "-noreset"});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            // Another process may have claimed the same number at the same moment: the server
            // that answers is ours only when the lock names it (the other one gives up).
            if (Accepts("/tmp/.X11-unix/X" + std::to_string(display)) && LockedBy(display, m_server->Pid())) {
                m_display = ":" + std::to_string(display);
                return m_display;
            }
            // A server that lost the display to another ends at once.
            if (ProcessEnded(m_server->Pid())) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_server->Kill(SIGTERM);
        m_server->Wait();
        m_server.reset();
    }
    return std::nullopt;
}

bool XServer::WindowManagerAvailable() {
    return fs::exists(kWindowManager) && fs::exists(kXprop);
}

bool XServer::StartWindowManager(const std::string& folder) {
    if (!m_server || m_windowManager) {
        return false;
    }
    // Its home is the folder: it keeps its files in .fluxbox there, and writes its own defaults
    // over a configuration it finds anywhere else.
    const fs::path config = fs::path(folder) / ".fluxbox";
    fs::create_directories(config);
    std::string init = kWindowManagerInit;
    for (size_t at = init.find("@FOLDER@"); at != std::string::npos; at = init.find("@FOLDER@")) {
        init.replace(at, 8, config.string());
    }
    std::ofstream(config / "init") << init;
    std::ofstream(config / "apps") << kWindowManagerApps;
    // It runs no program of its own: its style's wallpaper setter, finding no program to set one
    // with, would put up a message window that outlives the server.
    m_windowManager.emplace("/usr/bin/env", std::vector<std::string>{"DISPLAY=" + m_display, "HOME=" + folder,
                                                                     "PATH=/nonexistent", kWindowManager,
                                                                     "-rc", (config / "init").string()});
    // It manages the screen once it tells a work area that leaves out its toolbar.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        HelperProcess probe("/usr/bin/env", {"DISPLAY=" + m_display, kXprop, "-root", "_NET_WORKAREA"});
        probe.CloseInput();
        const std::optional<std::string> line = probe.ReadLine(std::chrono::seconds(5));
        probe.Wait();
        constexpr std::string_view kWorkArea = "_NET_WORKAREA(CARDINAL) =";
        if (line && line->starts_with(kWorkArea)) {
            std::istringstream values(line->substr(kWorkArea.size()));
            long x = 0, y = 0;
            char comma = 0;
            if (values >> x >> comma >> y && y > 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool XServer::ClaimDisplay(int display) {
    // A lock a killed server left behind is taken over by the next server itself, which checks
    // and replaces it in one step; clearing it here could remove the lock and socket of a server
    // that started meanwhile.
    std::ifstream in("/tmp/.X" + std::to_string(display) + "-lock");
    if (!in) {
        return true;
    }
    long pid = 0;
    in >> pid;
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace testsupport
