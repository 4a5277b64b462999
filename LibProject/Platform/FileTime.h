// File times as the system's interfaces carry them: a 64-bit count of 100 ns ticks since
// 1601-01-01 UTC, split into two 32-bit halves. The layout (8 bytes, two DWORDs) is what shared
// records and outside libraries exchange, so it stays a plain struct.
#pragma once

#include "Platform/WinTypes.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

namespace platform {

inline constexpr uint64_t kFileTimeTicksPerSecond = 10'000'000;
// 1970-01-01 00:00:00 UTC counted in ticks from 1601-01-01.
inline constexpr uint64_t kUnixEpochInFileTimeTicks = 116'444'736'000'000'000ull;

constexpr uint64_t FileTimeTicks(const FILETIME& time) {
    return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

constexpr FILETIME FileTimeFromTicks(uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// Times before 1601 become 0 and times past the last tick become the last tick (clamped, never
// wrapped, so an odd time stamp cannot turn into a "newer" one).
FILETIME FileTimeFromTimespec(const timespec& time);
timespec TimespecFromFileTime(const FILETIME& time);
FILETIME FileTimeFromSystemClock(std::chrono::system_clock::time_point time);
FILETIME FileTimeFromFsTime(std::filesystem::file_time_type time);

struct FileTimes {
    FILETIME creation; // birth time where the file system records it, else the change time
    FILETIME lastAccess;
    FILETIME lastWrite;
    bool creationIsBirth; // false when `creation` is the change time standing in
};

// The times of a file (links followed, as opening it would). Empty when it cannot be examined.
std::optional<FileTimes> ReadFileTimes(const std::string& path);
// The same for an open descriptor.
std::optional<FileTimes> ReadFileTimes(int fd);

} // namespace platform
