// Reading a whole file into memory, telling a missing file apart from one that cannot be read.
//
// The difference matters to writers: a missing file may be created from nothing, but a file that
// exists and cannot be read must never be replaced by an empty rewrite.
#pragma once

#include "Platform/InputFile.h"

#include <cstdint>
#include <string>

namespace platform {

enum class ReadStatus {
    Ok,
    Missing, // no such file (or a folder on the way is missing)
    Failed,  // it exists but could not be read; the error text says why
};

// Reads the file's bytes into `content` (cleared first). Only a regular file is read: anything
// else at the path (a folder, pipe, FIFO, socket or device) fails with a text naming it, without
// blocking, and so does a file of more than `limit` bytes, before anything is read. Honours the
// Read fault seam.
ReadStatus ReadWholeFile(const std::string& path, std::string& content, std::string* error = nullptr,
                         uint64_t limit = kTextInputLimit);

} // namespace platform
