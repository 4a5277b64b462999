// The outside stop of a console run that has no ICP page to poll for it (the KVD5 box's runs, the
// tool pages' checks and the tools' pass-through): with /EnableInterrupt it creates the shared stop
// block and watches it and the interrupt key of "ZoInterrupt.ini" once a second, and a 1 in either
// becomes the process's stop request, which every wait of the run hears.
#pragma once

#include "Links/CShareMemory.h"

#include <condition_variable>
#include <mutex>
#include <thread>

class COutsideStopWatch {
public:
    // Watches only when `enabled` (the interrupt option of the command line).
    explicit COutsideStopWatch(bool enabled);
    // Stops watching and lets the block go.
    ~COutsideStopWatch();
    COutsideStopWatch(const COutsideStopWatch&) = delete;
    COutsideStopWatch& operator=(const COutsideStopWatch&) = delete;

    // The watcher of a console run: on when the command line gave /EnableInterrupt.
    static bool Wanted();
    // True once the block was created and cleared (the watcher runs).
    bool Watching() const;

private:
    void Run();
    // Waits one poll interval; false when told to end.
    bool WaitInterval();

    CShareMemory m_block;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bEnd = false;
    bool m_bWatching = false;
    bool m_bPrepared = false;
    std::thread m_thread;
};
