/*
 * Repeats read or write until the requested count has moved, because one call may move less. Both
 * loops use a replaceable function pointer, with null meaning the system's own call.
 */
#include "Links/FileIoCalls.h"

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace links {

namespace {

std::atomic<ReadCall> g_readCall{nullptr};
std::atomic<WriteCall> g_writeCall{nullptr};

} // namespace

void SetFileReadCall(ReadCall call) {
    g_readCall.store(call);
}

void SetFileWriteCall(WriteCall call) {
    g_writeCall.store(call);
}

size_t ReadFull(int fd, void* buffer, size_t count, bool& failed) {
    // Loaded once, so one transfer keeps the same call even if the setter runs meanwhile.
    const ReadCall call = g_readCall.load();
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    failed = false;
    while (done < count) {
        const ssize_t got =
            call != nullptr ? call(fd, bytes + done, count - done) : ::read(fd, bytes + done, count - done);
        if (got < 0) {
            // A signal came before any byte moved, so the same range is asked for again.
            if (errno == EINTR) {
                continue;
            }
            failed = true;
            break;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t WriteFull(int fd, const void* buffer, size_t count, bool& failed) {
    const WriteCall call = g_writeCall.load();
    const auto* bytes = static_cast<const char*>(buffer);
    size_t done = 0;
    failed = false;
    while (done < count) {
        const ssize_t put =
            call != nullptr ? call(fd, bytes + done, count - done) : ::write(fd, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            failed = true;
            break;
        }
        // Ends the loop with failed still false, so a caller must also compare the returned count
        // with the one it asked for.
        if (put == 0) {
            break;
        }
        done += static_cast<size_t>(put);
    }
    return done;
}

} // namespace links
