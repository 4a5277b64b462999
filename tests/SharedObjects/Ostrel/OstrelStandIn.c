/* Stand-in for the outside file-attribute library Ostrel: the two entry points, answering as the
 * binding's own fallback does. Built twice: with both entries, and (OSTREL_LENGTH_ONLY) with only
 * "GetFileLen", as an older or broken copy of the library would be. */
#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#define OSTREL_EXPORT __attribute__((visibility("default")))

typedef struct {
    uint32_t low;
    uint32_t high;
} OstrelFileTime;

static int OpenRegular(const char* path, struct stat* info) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    if (fstat(fd, info) != 0 || S_ISDIR(info->st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

OSTREL_EXPORT int32_t GetFileLen(const char* path) {
    struct stat info;
    const int fd = OpenRegular(path, &info);
    if (fd < 0) {
        return -1;
    }
    close(fd);
    return info.st_size > INT32_MAX ? -1 : (int32_t)info.st_size;
}

#ifndef OSTREL_LENGTH_ONLY
static void ToFileTime(const struct timespec* time, OstrelFileTime* out) {
    /* 100 ns ticks since 1601-01-01 */
    const uint64_t ticks =
        ((uint64_t)time->tv_sec + 11644473600ull) * 10000000ull + (uint64_t)time->tv_nsec / 100u;
    out->low = (uint32_t)ticks;
    out->high = (uint32_t)(ticks >> 32);
}

OSTREL_EXPORT int GetFileTimes(const char* path, OstrelFileTime* creation, OstrelFileTime* lastAccess,
                               OstrelFileTime* lastWrite) {
    struct stat info;
    const int fd = OpenRegular(path, &info);
    if (fd < 0) {
        return 0;
    }
    close(fd);
    ToFileTime(&info.st_ctim, creation);
    ToFileTime(&info.st_atim, lastAccess);
    ToFileTime(&info.st_mtim, lastWrite);
    return 1;
}
#endif
