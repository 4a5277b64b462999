// A second process for the platform tests: it takes named locks, claims single instances and
// opens shared memory on command, reporting one line per step on stdout. Commands that hold
// something keep it until their stdin reaches its end (the test closes the pipe or dies).
//
//   lock NAME                      take the lock (no time limit), "locked", hold
//   trylock NAME MS                "acquired ELAPSED_MS" / "timedout ELAPSED_MS" / "failed ..."
//   instance NAME                  "first" / "already" / "failed ...", hold
//   window NAME TITLE [ignore-close]  as instance, with a top-level window of that title shown
//                                  that takes requests: raise says "raised"; close says
//                                  "closing", closes the window and ends (with ignore-close it
//                                  says "kept" and stays)
//   fds                            the target of every open descriptor, one per line
//   devlock PATH                   hold PATH as an open box's owner: "held" / "busy TEXT" /
//                                  "failed TEXT", hold
//   shm-create NAME SIZE           "created" / "existed" / "failed ...", hold, then "byte0=N"
//   shm-write NAME MIN OFFSET VAL  "opened" / "notfound" / "toosmall" / "failed ..."; writes VAL
#include "Platform/DeviceOwnerLock.h"
#include "Platform/NamedMutex.h"
#include "Platform/SharedMemory.h"
#include "Platform/SingleInstanceLock.h"
#include "Platform/TopLevelWindows.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

using namespace platform;

namespace {

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void HoldUntilStdinEnds() {
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

int Lock(const std::string& name) {
    NamedMutex mutex(name);
    std::string error;
    if (mutex.Lock(NamedMutex::kForever, &error) != WaitResult::Acquired) {
        Say("failed " + error);
        return 2;
    }
    Say("locked");
    HoldUntilStdinEnds();
    mutex.Unlock();
    return 0;
}

int DeviceLock(const std::string& path) {
    bool busy = false;
    std::string error;
    const auto owner = DeviceOwnerLock::Acquire(path, false, busy, error);
    if (!owner) {
        Say((busy ? "busy " : "failed ") + error);
        return 2;
    }
    Say("held");
    HoldUntilStdinEnds();
    return 0;
}

int TryLock(const std::string& name, long milliseconds) {
    NamedMutex mutex(name);
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    const WaitResult result = mutex.Lock(std::chrono::milliseconds(milliseconds), &error);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    switch (result) {
    case WaitResult::Acquired:
        Say("acquired " + std::to_string(elapsed));
        mutex.Unlock();
        return 0;
    case WaitResult::TimedOut:
        Say("timedout " + std::to_string(elapsed));
        return 1;
    case WaitResult::Failed:
        break;
    }
    Say("failed " + error);
    return 2;
}

// Holds until stdin ends or a byte arrives on `wake`; true for the byte.
bool HoldUntilStdinEndsOr(int wake) {
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {wake, POLLIN, 0}};
    char buffer[64];
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            continue;
        }
        if ((watched[1].revents & POLLIN) != 0) {
            return true;
        }
        if ((watched[0].revents & (POLLIN | POLLHUP)) != 0 &&
            ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            return false;
        }
    }
}

int Instance(const std::string& name, const char* windowTitle = nullptr, bool ignoreClose = false) {
    SingleInstanceLock claim(name);
    std::optional<TopLevelWindowRegistration> window;
    int closeRequested[2] = {-1, -1};
    if (windowTitle != nullptr) {
        window.emplace(windowTitle);
        if (!window->Registered() || ::pipe2(closeRequested, O_CLOEXEC) != 0) {
            Say("failed to register the window");
            return 2;
        }
        std::string error;
        const bool taking = window->TakeRequests(
            [&](WindowRequest request) {
                if (request == WindowRequest::Raise) {
                    Say("raised");
                    return TopLevelWindowRegistration::CloseAnswer::Now;
                }
                if (ignoreClose) {
                    Say("kept");
                    return TopLevelWindowRegistration::CloseAnswer::Now;
                }
                Say("closing");
                const char byte = 1;
                [[maybe_unused]] const ssize_t written = ::write(closeRequested[1], &byte, 1);
                return TopLevelWindowRegistration::CloseAnswer::WhenGone;
            },
            &error);
        if (!taking) {
            Say("failed " + error);
            return 2;
        }
    }
    switch (claim.GetStatus()) {
    case SingleInstanceLock::Status::First:
        Say("first");
        break;
    case SingleInstanceLock::Status::AlreadyExists:
        Say("already");
        break;
    case SingleInstanceLock::Status::Failed:
        Say("failed " + claim.Error());
        return 2;
    }
    if (window) {
        HoldUntilStdinEndsOr(closeRequested[0]);
        window.reset(); // the window goes: a close request is answered
        return 0;
    }
    HoldUntilStdinEnds();
    return 0;
}

int Descriptors() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        Say(std::filesystem::read_symlink(entry.path(), ignored).string());
    }
    return 0;
}

int ShmCreate(const std::string& name, size_t size) {
    SharedMemory memory;
    switch (memory.Create(name, size)) {
    case SharedMemory::CreateResult::Created:
        Say("created");
        break;
    case SharedMemory::CreateResult::AlreadyExisted:
        Say("existed");
        break;
    case SharedMemory::CreateResult::Failed:
        Say("failed " + memory.LastError());
        return 2;
    }
    HoldUntilStdinEnds();
    Say("byte0=" + std::to_string(memory.Data()[0]));
    return 0;
}

int ShmWrite(const std::string& name, size_t minimumSize, size_t offset, int value) {
    SharedMemory memory;
    switch (memory.Open(name, minimumSize)) {
    case SharedMemory::OpenResult::Opened:
        break;
    case SharedMemory::OpenResult::NotFound:
        Say("notfound");
        return 1;
    case SharedMemory::OpenResult::TooSmall:
        Say("toosmall");
        return 1;
    case SharedMemory::OpenResult::Failed:
        Say("failed " + memory.LastError());
        return 2;
    }
    if (offset >= memory.Size()) {
        Say("failed offset past the end");
        return 2;
    }
    memory.Data()[offset] = static_cast<uint8_t>(value);
    Say("opened");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    const auto number = [&](int index) { return index < argc ? std::strtol(argv[index], nullptr, 0) : 0L; };
    if (command == "lock" && argc == 3) {
        return Lock(argv[2]);
    }
    if (command == "trylock" && argc == 4) {
        return TryLock(argv[2], number(3));
    }
    if (command == "instance" && argc == 3) {
        return Instance(argv[2]);
    }
    if (command == "window" && (argc == 4 || (argc == 5 && std::string(argv[4]) == "ignore-close"))) {
        return Instance(argv[2], argv[3], argc == 5);
    }
    if (command == "devlock" && argc == 3) {
        return DeviceLock(argv[2]);
    }
    if (command == "fds" && argc == 2) {
        return Descriptors();
    }
    if (command == "shm-create" && argc == 4) {
        return ShmCreate(argv[2], static_cast<size_t>(number(3)));
    }
    if (command == "shm-write" && argc == 6) {
        return ShmWrite(argv[2], static_cast<size_t>(number(3)), static_cast<size_t>(number(4)),
                        static_cast<int>(number(5)));
    }
    std::fprintf(stderr, "usage: see the top of PlatformTestHelper.cpp\n");
    return 64;
}
