#include "Platform/Descendants.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kSpareSlots = 16;
std::atomic<pid_t> g_spared[kSpareSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free);

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t session = 0;
    bool live = false; // neither a zombie nor dead
};

bool IsSpared(pid_t session) {
    for (const std::atomic<pid_t>& slot : g_spared) {
        if (slot.load() == session && session > 0) {
            return true;
        }
    }
    return false;
}

// "/proc/<pid>/stat" into `path`, without the C library's formatting.
void StatPath(pid_t pid, char (&path)[32]) {
    char digits[16];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + pid % 10);
        pid /= 10;
    } while (pid > 0 && count < 15);
    const char prefix[] = "/proc/";
    int at = 0;
    for (const char c : prefix) {
        if (c != '\0') {
            path[at++] = c;
        }
    }
    while (count > 0) {
        path[at++] = digits[--count];
    }
    for (const char c : "/stat") {
        path[at++] = c;
    }
}

// Reads the decimal number at `text`, moving past it and one blank.
long long NextNumber(const char*& text, const char* end) {
    bool negative = false;
    if (text < end && *text == '-') {
        negative = true;
        ++text;
    }
    long long value = 0;
    while (text < end && *text >= '0' && *text <= '9') {
        value = value * 10 + (*text - '0');
        ++text;
    }
    if (text < end) {
        ++text;
    }
    return negative ? -value : value;
}

bool ReadEntry(pid_t pid, ProcessEntry& entry) {
    char path[32];
    StatPath(pid, path);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    if (got <= 0) {
        return false;
    }
    // "pid (name) state ppid pgrp session ...": the name may hold anything, the last ')' ends it.
    const char* end = text + got;
    const char* close = nullptr;
    for (const char* at = text; at < end; ++at) {
        if (*at == ')') {
            close = at;
        }
    }
    if (close == nullptr || close + 4 >= end) {
        return false;
    }
    const char state = close[2];
    const char* fields = close + 4;
    entry.pid = pid;
    entry.parent = static_cast<pid_t>(NextNumber(fields, end));
    NextNumber(fields, end); // the process group
    entry.session = static_cast<pid_t>(NextNumber(fields, end));
    entry.live = state != 'Z' && state != 'X' && state != 'x';
    return true;
}

// Calls `visit` with each process of the table; false when /proc cannot be read.
template <class Visit> bool ForEachProcess(Visit&& visit) {
    const int folder = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return false;
    }
    alignas(8) char buffer[4096];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (long offset = 0; offset < got;) {
            // struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
            unsigned short length = 0;
            __builtin_memcpy(&length, buffer + offset + 16, sizeof length);
            const char* name = buffer + offset + 19;
            offset += length;
            pid_t pid = 0;
            bool number = *name != '\0';
            for (const char* c = name; *c != '\0'; ++c) {
                if (*c < '0' || *c > '9') {
                    number = false;
                    break;
                }
                pid = pid * 10 + (*c - '0');
            }
            ProcessEntry entry;
            if (number && ReadEntry(pid, entry)) {
                visit(entry);
            }
        }
    }
    ::close(folder);
    return true;
}

long long NowMs() {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

bool AdoptOrphans() {
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

bool SpareSession(pid_t session) {
    for (std::atomic<pid_t>& slot : g_spared) {
        pid_t expected = 0;
        if (slot.compare_exchange_strong(expected, session)) {
            return true;
        }
    }
    return false;
}

int EndDescendants(int limitMs) {
    const int saved = errno;
    const pid_t self = ::getpid();
    const long long giveUp = NowMs() + limitMs;
    int killed = 0;
    // Our children are killed first; their own children then come back to us (we are their
    // subreaper) and go in the next round. A process that forks meanwhile only adds a round.
    for (;;) {
        bool left = false;
        ForEachProcess([&](const ProcessEntry& entry) {
            if (entry.parent == self && entry.live && !IsSpared(entry.session)) {
                left = true;
                if (::kill(entry.pid, SIGKILL) == 0) {
                    ++killed;
                }
            }
        });
        if (!left || NowMs() >= giveUp) {
            break;
        }
        const timespec pause{0, 2 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    errno = saved;
    return killed;
}

} // namespace platform
