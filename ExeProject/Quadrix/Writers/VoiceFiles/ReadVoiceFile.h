// The one read both voice-chip update readers make: the whole file, opened once without blocking,
// its length taken from the handle (so a FIFO or folder in the file's place is refused before
// anything waits on it) and read in one go. Each reader words the outcome in its own texts.
#pragma once

#include "Platform/WinTypes.h"

#include <string_view>
#include <vector>

enum class eVoiceFileRead {
    Ok,
    // Nothing at the path (the readers' texts differ here).
    Missing,
    // Not a regular file, or it does not open.
    OpenFailed,
    // The file is larger than memory allows.
    NoMemory,
    // The read failed.
    ReadFailed,
    // Fewer bytes than the file's length.
    Short,
};

// `bytes` holds the file on Ok and is empty otherwise; the cause is logged.
eVoiceFileRead ReadVoiceFile(std::string_view path, std::vector<BYTE>& bytes);
