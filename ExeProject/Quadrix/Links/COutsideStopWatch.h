// The outside stop of a console run with /EnableInterrupt, watched in one place for the whole
// run, whatever the road: the console runner makes one before the run's first step. It creates
// the shared stop block (its signature written, its data cleared) and resets the interrupt key
// of "ZoInterrupt.ini" before the run goes on, then watches both once a second; a 1 in either
// becomes the process's stop request, which every wait of the run hears. At the end the key is
// reset again and the block let go.
#pragma once

#include "Links/CShareMemory.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class COutsideStopWatch {
public:
    // Watches only when `enabled` (the interrupt option of the command line).
    explicit COutsideStopWatch(bool enabled);
    // Stops watching, resets the key and lets the block go.
    ~COutsideStopWatch();
    COutsideStopWatch(const COutsideStopWatch&) = delete;
    COutsideStopWatch& operator=(const COutsideStopWatch&) = delete;

    // The watcher of a console run: on when the command line gave /EnableInterrupt.
    static bool Wanted();
    // True once the block was created and cleared (the byte is watched).
    bool Watching() const { return m_bWatching; }
    // Why the block could not be made; empty when it was, or when nothing is watched.
    const std::string& BlockError() const { return m_strBlockError; }

private:
    void Run();
    // Waits one poll interval; false when told to end.
    bool WaitInterval();
    // Writes 0 to the key; a file that refuses the write keeps its key, which is still read.
    void ResetKey() const;

    CShareMemory m_block;
    std::string m_strIniPath;
    std::string m_strBlockError;
    bool m_bEnabled = false;
    bool m_bWatching = false;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bEnd = false;
    std::thread m_thread;
};
