/*
 * Runs a thread that checks a shared stop byte and an ini key at each poll interval and turns a 1
 * in either into a stop request for the whole process. The constructor prepares both sources
 * before it starts the thread. The destructor joins the thread before it resets the key and closes
 * the block, because Run uses both without holding the lock.
 */
#include "Links/COutsideStopWatch.h"

#include "Common/Log/GetAppLogger.h"
#include "Links/StopFlagPoller.h"
#include "Platform/PrivateProfile.h"
#include "Platform/StopSource.h"
#include "Settings/sGlobalSetting.h"
#include "Settings/sInterruptRecord.h"

COutsideStopWatch::COutsideStopWatch(bool enabled) : m_bEnabled(enabled) {
    if (!enabled) {
        return;
    }
    m_strIniPath = g_GlobalSetting.InterruptIniPath;
    // Both places are made ready here, before the run's first step: a stop written right after
    // the run's first line is never lost to the block's clearing or the key's reset.
    StopFlagPoller poller(m_block, g_InterruptRecord.StopByte);
    m_bWatching = poller.Prepare(m_strBlockError) == 0;
    if (m_bWatching) {
        m_strBlockError.clear();
    } else {
        GetAppLogger()->LogAt("COutsideStopWatch, %s", 1, __FILE__, __LINE__, m_strBlockError.c_str());
    }
    g_InterruptRecord.StopByte.store(0);
    g_InterruptRecord.FileInterrupt.store(0);
    ResetKey();
    m_thread = std::thread([this] { Run(); });
}

COutsideStopWatch::~COutsideStopWatch() {
    if (!m_bEnabled) {
        return;
    }
    {
        // Set under the lock so the wake-up cannot fall between the waiter's test of m_bEnd and
        // its sleep, which would delay the join by a whole interval.
        std::lock_guard<std::mutex> lock(m_lock);
        m_bEnd = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    ResetKey();
    m_block.Close();
}

bool COutsideStopWatch::Wanted() {
    return g_GlobalSetting.EnableInterrupt != 0;
}

void COutsideStopWatch::ResetKey() const {
    if (!m_strIniPath.empty() &&
        !WritePrivateProfileStringA("Interrupt", "IsInterrupt", "0", m_strIniPath.c_str())) {
        GetAppLogger()->LogAt("COutsideStopWatch, cannot reset IsInterrupt in %s", 1, __FILE__, __LINE__,
                              m_strIniPath.c_str());
    }
}

bool COutsideStopWatch::WaitInterval() {
    std::unique_lock<std::mutex> lock(m_lock);
    return !m_wake.wait_for(lock, StopFlagPoller::kPollInterval, [this] { return m_bEnd; });
}

// The first check comes before the first wait. Without a prepared block the key is the only
// source. FileInterrupt follows the key back to 0, but a request already made is not withdrawn
// here.
void COutsideStopWatch::Run() {
    StopFlagPoller poller(m_block, g_InterruptRecord.StopByte);
    do {
        const bool byte = m_bWatching && poller.Poll() && g_InterruptRecord.StopByte.load() == 1;
        const bool key = !m_strIniPath.empty() &&
                         GetPrivateProfileIntA("Interrupt", "IsInterrupt", 0, m_strIniPath.c_str()) == 1;
        g_InterruptRecord.FileInterrupt.store(key ? 1 : 0);
        if (byte || key) {
            platform::StopSource::Process().Request(platform::StopCause::OutsideFlag);
        }
    } while (WaitInterval());
}
