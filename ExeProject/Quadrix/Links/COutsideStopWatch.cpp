#include "Links/COutsideStopWatch.h"

#include "Common/Log/GetAppLogger.h"
#include "Links/StopFlagPoller.h"
#include "Platform/PrivateProfile.h"
#include "Platform/StopSource.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"
#include "Settings/sInterruptRecord.h"

#include <string>

COutsideStopWatch::COutsideStopWatch(bool enabled) {
    if (!enabled) {
        return;
    }
    m_thread = std::thread([this] { Run(); });
    // The run begins only once the block is there to be set: a stop written right after the
    // run's first line is never lost to the block's clearing.
    std::unique_lock<std::mutex> lock(m_lock);
    m_wake.wait(lock, [this] { return m_bPrepared || m_bEnd; });
}

COutsideStopWatch::~COutsideStopWatch() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bEnd = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_block.Close();
}

bool COutsideStopWatch::Wanted() {
    return g_GlobalSetting.EnableInterrupt != 0;
}

bool COutsideStopWatch::Watching() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bWatching;
}

bool COutsideStopWatch::WaitInterval() {
    std::unique_lock<std::mutex> lock(m_lock);
    return !m_wake.wait_for(lock, StopFlagPoller::kPollInterval, [this] { return m_bEnd; });
}

void COutsideStopWatch::Run() {
    StopFlagPoller poller(m_block, g_InterruptRecord.StopByte);
    std::string error;
    const int prepared = poller.Prepare(error);
    const std::string& iniPath = g_GlobalSetting.InterruptIniPath;
    if (!iniPath.empty() && !WritePrivateProfileStringA("Interrupt", "IsInterrupt", "0", iniPath.c_str())) {
        // A file that refuses the write keeps its key, which is still read there.
        GetAppLogger()->LogAt("COutsideStopWatch, cannot reset IsInterrupt in %s", 1, __FILE__, __LINE__,
                              iniPath.c_str());
    }
    if (prepared != 0) {
        GetAppLogger()->LogAt("COutsideStopWatch, %s", 1, __FILE__, __LINE__, error.c_str());
        // Whoever relies on the stop block must hear that it is not there.
        ConsolePrint(std::string(kConsoleWarning) + "outside interruption through shared memory is not available: " +
                     error + kConsoleLineEnd);
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bPrepared = true;
        m_bWatching = prepared == 0;
    }
    m_wake.notify_all();
    do {
        const bool byte = prepared == 0 && poller.Poll() && g_InterruptRecord.StopByte.load() == 1;
        const bool key = !iniPath.empty() && GetPrivateProfileIntA("Interrupt", "IsInterrupt", 0, iniPath.c_str()) == 1;
        g_InterruptRecord.FileInterrupt.store(key ? 1 : 0);
        if (byte || key) {
            platform::StopSource::Process().Request(platform::StopCause::OutsideFlag);
        }
    } while (WaitInterval());
}
