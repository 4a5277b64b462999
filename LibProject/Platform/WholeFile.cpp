/*
 * Loads a regular file into a string in chunks, up to a size limit. InputFile opens and measures
 * it, then the loop reads until end of file. Any result but Ok leaves the content empty, so
 * partial data never reaches the caller.
 */
#include "Platform/WholeFile.h"

#include "Platform/FileFault.h"
#include "Platform/InputFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform {
namespace {

ReadStatus Fail(std::string* error, const std::string& what, const std::string& path, int code) {
    if (error != nullptr) {
        *error = what + " " + path + ": " + std::strerror(code);
    }
    return ReadStatus::Failed;
}

} // namespace

ReadStatus ReadWholeFile(const std::string& path, std::string& content, std::string* error, uint64_t limit) {
    content.clear();
    if (TakeFileFault(path, FileFault::Read)) {
        return Fail(error, "cannot read", path, EIO);
    }
    InputFile file;
    if (!file.Open(path, limit)) {
        if (file.GetStatus() == InputFile::Status::Missing) {
            return ReadStatus::Missing;
        }
        if (error != nullptr) {
            *error = file.Error();
        }
        return ReadStatus::Failed;
    }
    const int fd = file.Handle();
    // The measured size only saves reallocations; the loop, not this number, decides where the
    // file ends.
    content.reserve(static_cast<size_t>(file.Size()));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            // A signal arrived before any byte was read, so the read is simply repeated.
            if (errno == EINTR) {
                continue;
            }
            // Saved first, because the calls that follow may change errno.
            const int code = errno;
            content.clear();
            return Fail(error, "cannot read", path, code);
        }
        content.append(chunk, static_cast<size_t>(n));
        // A file that grew after it was measured is still held to the bound.
        if (content.size() > limit) {
            // Reached only above the limit: with a limit of 10, ten bytes pass and eleven fail.
            // The size is kept for the text before the content is cleared.
            const uint64_t size = content.size();
            content.clear();
            if (error != nullptr) {
                *error = TooLargeFileText(path, size, limit);
            }
            return ReadStatus::Failed;
        }
    }
    return ReadStatus::Ok;
}

} // namespace platform
