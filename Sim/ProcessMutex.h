// A lock every process that maps one file shares: a robust, process-shared mutex at a fixed place
// in the file. Taken while free it costs a few instructions, where a flock cost two system calls
// (take and release) in every simulated command, the most of what such a command cost. As with a
// flock, the kernel lets it go for a holder that dies (the next taker goes on with what the dead
// holder left), and a wait for it is bounded: a stopped holder ends the wait, not the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <string>

namespace sim {

class ProcessMutex {
public:
    // The bytes it takes at its place in the file; the place must be 8-aligned.
    static constexpr size_t kSize = 64;

    // `place` lies in a shared mapping of the open file `fd` (`path` names it in errors); both
    // outlive the object. The first object ever made on a file fills the place, under a flock of
    // the file that only that moment takes. Throws SimError when the place cannot be filled.
    ProcessMutex(void* place, int fd, std::string path);
    ProcessMutex(const ProcessMutex&) = delete;
    ProcessMutex& operator=(const ProcessMutex&) = delete;

    // Takes the lock; false when another holder kept it for all of `wait`. Throws SimError when
    // it cannot be taken at all (e.g. this thread holds it already).
    bool Lock(std::chrono::milliseconds wait);
    void Unlock();

private:
    pthread_mutex_t* Mutex() const;

    uint8_t* m_place;
    std::string m_path;
};

} // namespace sim
