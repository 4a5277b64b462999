// The read and write calls under the whole-file functions and the step files.
//
// A test replaces them to see what a file cut short while it is read, or a disk that fills up
// while it is written, does to the callers; CI runs as root, so permissions cannot make either
// happen. Nothing else replaces them.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace links {

using ReadCall = ssize_t (*)(int fd, void* buffer, size_t count);
using WriteCall = ssize_t (*)(int fd, const void* buffer, size_t count);

// A null call restores the system's read or write.
void SetFileReadCall(ReadCall call);
void SetFileWriteCall(WriteCall call);

// Reads until `count` bytes are in, the file ends or a read fails; returns the bytes read and
// sets `failed` (errno kept) when a read failed.
size_t ReadFull(int fd, void* buffer, size_t count, bool& failed);

// Writes until all `count` bytes are out or a write fails or writes nothing; returns the bytes
// written and sets `failed` (errno kept) when a write failed.
size_t WriteFull(int fd, const void* buffer, size_t count, bool& failed);

} // namespace links
