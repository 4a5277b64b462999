#include "Sim/ProcessMutex.h"

#include "Sim/SimError.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <sys/file.h>

namespace sim {
namespace {

// Written last when the place is filled: "FPSIMLK1".
constexpr uint64_t kFilled = 0x314B4C4D49535046;

std::atomic_ref<uint64_t> Marker(uint8_t* place) {
    return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(place));
}

} // namespace

ProcessMutex::ProcessMutex(void* place, int fd, std::string path)
    : m_place(static_cast<uint8_t*>(place)), m_path(std::move(path)) {
    static_assert(sizeof(uint64_t) + sizeof(pthread_mutex_t) <= kSize);
    if (Marker(m_place).load(std::memory_order_acquire) == kFilled) {
        return;
    }
    // Two first takers at once: the flock lets one fill the place and the other find it filled.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw SimError("cannot lock " + m_path + ": " + std::strerror(errno));
        }
    }
    int error = 0;
    if (Marker(m_place).load(std::memory_order_acquire) != kFilled) {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        // A second take by the holding thread is an error at once, not a wait for itself.
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
        error = pthread_mutex_init(Mutex(), &attributes);
        pthread_mutexattr_destroy(&attributes);
        if (error == 0) {
            Marker(m_place).store(kFilled, std::memory_order_release);
        }
    }
    ::flock(fd, LOCK_UN);
    if (error != 0) {
        throw SimError("cannot make the lock in " + m_path + ": " + std::strerror(error));
    }
}

pthread_mutex_t* ProcessMutex::Mutex() const {
    return reinterpret_cast<pthread_mutex_t*>(m_place + sizeof(uint64_t));
}

bool ProcessMutex::Lock(std::chrono::milliseconds wait) {
    int error = pthread_mutex_trylock(Mutex());
    if (error == EBUSY) {
        timespec deadline{};
        ::clock_gettime(CLOCK_MONOTONIC, &deadline);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
        deadline.tv_sec += static_cast<time_t>(seconds.count());
        deadline.tv_nsec += static_cast<long>(std::chrono::nanoseconds(wait - seconds).count());
        if (deadline.tv_nsec >= 1'000'000'000) {
            ++deadline.tv_sec;
            deadline.tv_nsec -= 1'000'000'000;
        }
        error = pthread_mutex_clocklock(Mutex(), CLOCK_MONOTONIC, &deadline);
    }
    if (error == EOWNERDEAD) {
        // The holder died during its work: what it left stands, as when the kernel let go of a
        // dead holder's flock.
        error = pthread_mutex_consistent(Mutex());
    }
    if (error == ETIMEDOUT) {
        return false;
    }
    if (error != 0) {
        throw SimError("cannot lock " + m_path + ": " + std::strerror(error));
    }
    return true;
}

void ProcessMutex::Unlock() {
    pthread_mutex_unlock(Mutex());
}

} // namespace sim
