// The body of the ICP page's shared-memory poller thread: it creates the stop block and, while
// the page's worker runs, copies the block's data byte 0 into the program's stop byte once a
// second. An outside process stops the run by writing 1 there; the flows stop when the stop byte
// is 1 (and the interrupt option is on).
#pragma once

#include "Links/CShareMemory.h"
#include "Platform/WinTypes.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

class StopFlagPoller {
public:
    // Create is tried this many times more after a first failure, 100 ms apart (11 in all).
    static constexpr int kCreateRetries = 10;
    static constexpr std::chrono::milliseconds kPollInterval{1000};

    // Both must outlive the poller; the block is the program's one CShareMemory.
    StopFlagPoller(CShareMemory& block, std::atomic<BYTE>& stopByte);

    // Creates the block (kCreateRetries) and clears its data bytes. The last Create result.
    int Prepare(std::string& errorText);
    // Copies data byte 0 into the stop byte; false (the stop byte untouched) without a block.
    bool Poll();
    // Prepare, then Poll every kPollInterval while keepRunning answers true (asked every few
    // milliseconds, so a stop is heard at once). The Prepare result.
    int Run(const std::function<bool()>& keepRunning, std::string& errorText);

private:
    CShareMemory& m_block;
    std::atomic<BYTE>& m_stopByte;
};
