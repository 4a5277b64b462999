// Test seam for file failures.
//
// CI runs as root, where permissions cannot make a file unreadable or unwritable, so tests arm a
// one-shot fault instead: the next matching step on that path fails with EIO, as a full disk or a
// lost network share would make it fail. Only the file code of this folder consults it.
#pragma once

#include <string_view>

namespace platform {

enum class FileFault {
    Read,   // reading a whole file (ReadWholeFile)
    Create, // creating the temporary file of a safe write
    Write,  // writing to it
    Flush,  // flushing and closing it
    Rename, // renaming it over the target
};

// Arms a fault for the next `step` on `path` (compared after "\" -> "/" and lexical normalising).
void InjectFileFault(std::string_view path, FileFault step);

// Disarms every fault (tests call it in their tear-down).
void ClearFileFaults();

// True, and disarmed, when a fault is armed for this path and step.
bool TakeFileFault(std::string_view path, FileFault step);

} // namespace platform
