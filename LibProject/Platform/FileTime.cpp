/*
 * Converts between Unix times and FILETIME ticks and reads a file's times from the system. The
 * conversions to FILETIME end in FromUnix, which works in whole seconds, clamps to the range of
 * the tick count and then multiplies up. Both ReadFileTimes overloads go through Examine, which
 * asks statx first and turns to fstatat when statx is not available.
 */
#include "Platform/FileTime.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

namespace platform {
namespace {

FILETIME FromUnix(int64_t seconds, int64_t nanoseconds) {
    // Work in seconds since 1601 first so that the range check cannot overflow.
    constexpr int64_t kEpochSeconds =
        static_cast<int64_t>(kUnixEpochInFileTimeTicks / kFileTimeTicksPerSecond);
    // One second is held back so that adding the fraction cannot wrap: 1844674407370 full seconds
    // fit into 64 bits of ticks, but not with 9999999 more ticks on top.
    constexpr int64_t kMaxSeconds =
        static_cast<int64_t>(std::numeric_limits<uint64_t>::max() / kFileTimeTicksPerSecond) - 1;
    int64_t carry = nanoseconds / 1'000'000'000;
    nanoseconds %= 1'000'000'000;
    // The remainder takes the sign of the dividend, so a negative one borrows a second. For 0 s
    // and -1 ns this gives -1 s and 999999999 ns, which ends up as the last tick before 1970.
    if (nanoseconds < 0) {
        nanoseconds += 1'000'000'000;
        --carry;
    }
    if (__builtin_add_overflow(seconds, carry, &seconds)) {
        // The sum can overflow only in the direction of the carry, so the carry's sign picks the
        // end to clamp to.
        return FileTimeFromTicks(carry < 0 ? 0 : std::numeric_limits<uint64_t>::max());
    }
    if (seconds < -kEpochSeconds) {
        return FileTimeFromTicks(0);
    }
    if (seconds > kMaxSeconds - kEpochSeconds) {
        return FileTimeFromTicks(std::numeric_limits<uint64_t>::max());
    }
    const uint64_t since1601 = static_cast<uint64_t>(seconds + kEpochSeconds);
    return FileTimeFromTicks(since1601 * kFileTimeTicksPerSecond + static_cast<uint64_t>(nanoseconds / 100));
}

FILETIME FromStatx(const struct statx_timestamp& time) {
    return FromUnix(time.tv_sec, time.tv_nsec);
}

std::optional<FileTimes> FromStat(const struct stat& st) {
    FileTimes times{};
    times.creation = FileTimeFromTimespec(st.st_ctim);
    times.lastAccess = FileTimeFromTimespec(st.st_atim);
    times.lastWrite = FileTimeFromTimespec(st.st_mtim);
    times.creationIsBirth = false;
    return times;
}

std::optional<FileTimes> Examine(int dirFd, const char* path, int flags) {
    struct statx sx {};
    if (::statx(dirFd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        FileTimes times{};
        // statx can succeed without a birth time; the returned mask tells whether the field was
        // filled in.
        times.creationIsBirth = (sx.stx_mask & STATX_BTIME) != 0;
        times.creation = times.creationIsBirth ? FromStatx(sx.stx_btime) : FromStatx(sx.stx_ctime);
        times.lastAccess = FromStatx(sx.stx_atime);
        times.lastWrite = FromStatx(sx.stx_mtime);
        return times;
    }
    // Other errors, such as ENOENT, concern the file itself, and are reported as no result without
    // a second attempt.
    if (errno != ENOSYS && errno != EPERM) {
        return std::nullopt;
    }
    // statx not offered (old kernel, or a sandbox filtering it): plain stat has no birth time.
    struct stat st {};
    if (::fstatat(dirFd, path, &st, flags) != 0) {
        return std::nullopt;
    }
    return FromStat(st);
}

} // namespace

FILETIME FileTimeFromTimespec(const timespec& time) {
    return FromUnix(time.tv_sec, time.tv_nsec);
}

timespec TimespecFromFileTime(const FILETIME& time) {
    const uint64_t ticks = FileTimeTicks(time);
    // Both parts are made signed before subtracting, so times before 1970 come out negative: tick
    // 0 gives -11644473600 s. The fraction below stays between 0 and 999999900 ns, as timespec
    // wants it.
    const int64_t seconds = static_cast<int64_t>(ticks / kFileTimeTicksPerSecond) -
                            static_cast<int64_t>(kUnixEpochInFileTimeTicks / kFileTimeTicksPerSecond);
    timespec result{};
    result.tv_sec = static_cast<time_t>(seconds);
    result.tv_nsec = static_cast<long>((ticks % kFileTimeTicksPerSecond) * 100);
    return result;
}

FILETIME FileTimeFromSystemClock(std::chrono::system_clock::time_point time) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    // Before 1970 the remainder is negative; FromUnix puts that right.
    return FromUnix(since / 1'000'000'000, since % 1'000'000'000);
}

FILETIME FileTimeFromFsTime(std::filesystem::file_time_type time) {
    // The clocks differ by whole seconds; adding them in seconds cannot overflow.
    const auto offset =
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::file_clock::to_sys(std::filesystem::file_time_type{}).time_since_epoch())
            .count();
    // This counts from file_clock's own epoch; the offset is that epoch in Unix seconds.
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return FromUnix(since / 1'000'000'000 + offset, since % 1'000'000'000);
}

std::optional<FileTimes> ReadFileTimes(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    return Examine(AT_FDCWD, path.c_str(), 0);
}

std::optional<FileTimes> ReadFileTimes(int fd) {
    if (fd < 0) {
        return std::nullopt;
    }
    // With AT_EMPTY_PATH an empty path means the descriptor itself.
    return Examine(fd, "", AT_EMPTY_PATH);
}

} // namespace platform
