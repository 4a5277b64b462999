#include "XServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";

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

} // namespace

XServer::~XServer() {
    if (m_server) {
        m_server->Kill(SIGTERM);
        m_server->Wait();
    }
}

bool XServer::Available() {
    return fs::exists(kXvfb);
}

std::optional<std::string> XServer::Start(int width, int height) {
    for (int display = 80; display < 100; ++display) {
        if (!ClaimDisplay(display)) {
            continue;
        }
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        m_server.emplace(kXvfb, std::vector<std::string>{":" + std::to_string(display), "-screen", "0", screen,
                                                         "-nolisten", "tcp"});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (Accepts("/tmp/.X11-unix/X" + std::to_string(display))) {
                return ":" + std::to_string(display);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_server->Kill(SIGTERM);
        m_server->Wait();
        m_server.reset();
    }
    return std::nullopt;
}

bool XServer::ClaimDisplay(int display) {
    const fs::path lock = "/tmp/.X" + std::to_string(display) + "-lock";
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
    if (std::ifstream in(lock); in) {
        long pid = 0;
        in >> pid;
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
            return false;
        }
        std::error_code ignored;
        fs::remove(lock, ignored);
        fs::remove(socket, ignored);
    }
    return !fs::exists(lock) && !fs::exists(socket);
}

} // namespace testsupport
