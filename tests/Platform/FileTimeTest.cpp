/*
 * Checks the conversions between Unix times and FILETIME, which counts ticks of 100 ns since 1601,
 * and the reading of a file's times by path and by descriptor. Fixed stamps from 2001 are used in
 * both tests, so the expected tick counts can be worked out by hand.
 */
#include "Platform/FileTime.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testsupport::TempDir;

TEST(FileTime, ConvertsFromTheUnixClockToTicksSince1601) {
    // Nanoseconds are divided by 100 and cut: 99 ns give no tick, and 1 s 500 ns give 10,000,000 +
    // 5. Times out of range stop at 0 or at the largest value.
    struct Case {
        timespec time;
        uint64_t ticks;
    } cases[] = {
        {{0, 0}, kUnixEpochInFileTimeTicks},
        {{0, 99}, kUnixEpochInFileTimeTicks}, // below one tick
        {{1, 500}, kUnixEpochInFileTimeTicks + 10'000'005},
        {{-1, 0}, kUnixEpochInFileTimeTicks - 10'000'000},
        {{-11'644'473'600, 0}, 0}, // 1601-01-01
        {{-11'644'473'601, 0}, 0}, // before it: clamped, not wrapped
        {{std::numeric_limits<time_t>::max(), 999'999'999}, std::numeric_limits<uint64_t>::max()},
        {{981'173'106, 789'000'000}, 126'256'467'067'890'000ull}, // 2001-02-03 04:05:06.789
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileTimeTicks(FileTimeFromTimespec(c.time)), c.ticks) << c.time.tv_sec;
    }
    // The two halves differ, so swapped words would show.
    const FILETIME split = FileTimeFromTicks(0x0123456789ABCDEFull);
    EXPECT_EQ(split.dwHighDateTime, 0x01234567u);
    EXPECT_EQ(split.dwLowDateTime, 0x89ABCDEFu);

    const timespec back = TimespecFromFileTime(FileTimeFromTicks(126'256'467'067'890'000ull));
    EXPECT_EQ(back.tv_sec, 981'173'106);
    EXPECT_EQ(back.tv_nsec, 789'000'000);
    // from_time_t carries whole seconds, so the 7,890,000 ticks of the .789 are missing here.
    EXPECT_EQ(FileTimeTicks(FileTimeFromSystemClock(std::chrono::system_clock::from_time_t(981'173'106))),
              126'256'467'060'000'000ull);
}

TEST(FileTime, ReadsTheTimesOfAFile) {
    TempDir dir;
    const std::string file = dir.Write("f.bin", "x");
    const timespec times[2] = {{981'173'000, 0}, {981'173'106, 789'000'000}}; // access, write
    // Both stamps are set explicitly and differ, so access and write time cannot be mistaken for
    // each other below.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    const auto read = ReadFileTimes(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(FileTimeTicks(read->lastWrite), 126'256'467'067'890'000ull);
    EXPECT_EQ(FileTimeTicks(read->lastAccess), 126'256'466'000'000'000ull);
    // Birth or change time: either way it is now-ish, long after the stamps set above.
    EXPECT_GT(FileTimeTicks(read->creation), FileTimeTicks(read->lastWrite));
    // The standard library's file clock may have another epoch; converted, it must meet the same
    // tick, fraction included.
    EXPECT_EQ(FileTimeTicks(FileTimeFromFsTime(std::filesystem::last_write_time(file))),
              FileTimeTicks(read->lastWrite));

    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto byFd = ReadFileTimes(fd);
    ::close(fd);
    ASSERT_TRUE(byFd);
    EXPECT_EQ(FileTimeTicks(byFd->lastWrite), FileTimeTicks(read->lastWrite));

    // Neither a missing path nor a bad descriptor throws; both give an empty result.
    EXPECT_FALSE(ReadFileTimes(dir / "missing"));
    EXPECT_FALSE(ReadFileTimes(-1));
}
