// Takes both kinds of waits over for a test: each is recorded in its own list and returns at once
// (or goes where the test says), and the previous hooks come back at the end of the scope. A test
// reads from the lists which waits are the boxes' protocol pauses and which the program's own.
#pragma once

#include "Platform/Sleep.h"

#include <mutex>
#include <vector>

namespace testsupport {

class RecordedWaits {
public:
    RecordedWaits() {
        m_previousPause = platform::SetProtocolPauseHook([this](DWORD ms) { Add(m_pauses, ms); });
        m_previousWait = platform::SetProgramWaitHook([this](DWORD ms) { Add(m_waits, ms); });
    }
    ~RecordedWaits() {
        platform::SetProtocolPauseHook(m_previousPause);
        platform::SetProgramWaitHook(m_previousWait);
    }
    RecordedWaits(const RecordedWaits&) = delete;
    RecordedWaits& operator=(const RecordedWaits&) = delete;

    std::vector<DWORD> Pauses() const {
        std::lock_guard guard(m_lock);
        return m_pauses;
    }
    std::vector<DWORD> Waits() const {
        std::lock_guard guard(m_lock);
        return m_waits;
    }
    void Clear() {
        std::lock_guard guard(m_lock);
        m_pauses.clear();
        m_waits.clear();
    }

private:
    void Add(std::vector<DWORD>& list, DWORD ms) {
        std::lock_guard guard(m_lock);
        list.push_back(ms);
    }

    mutable std::mutex m_lock;
    std::vector<DWORD> m_pauses;
    std::vector<DWORD> m_waits;
    platform::SleepHook m_previousPause;
    platform::SleepHook m_previousWait;
};

} // namespace testsupport
