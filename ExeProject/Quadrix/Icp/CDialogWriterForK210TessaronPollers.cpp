// The two pollers through which another process stops a console run.
#include "Icp/CDialogWriterForK210Tessaron.h"

#include "Links/StopFlagPoller.h"
#include "Platform/StopSource.h"
#include "Platform/PrivateProfile.h"
#include "Settings/ProgramHelpers.h"
#include "Settings/sGlobalSetting.h"
#include "Settings/sInterruptRecord.h"

#include "Common/Log/GetAppLogger.h"

#include <chrono>
#include <thread>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(1000);
// A stop is heard within this slice of the poll interval.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

// Sleeps one poll interval in slices; false as soon as the thread is told to stop.
bool WaitInterval(const std::function<bool()>& keepRunning) {
    const auto end = std::chrono::steady_clock::now() + kPollInterval;
    while (std::chrono::steady_clock::now() < end) {
        if (!keepRunning()) {
            return false;
        }
        std::this_thread::sleep_for(kWaitSlice);
    }
    return keepRunning();
}

// The outside flag, once polled set, becomes the process's one stop request, so that every wait
// of the run hears it at once, not only the flows' own tests between pieces.
void HearOutsideFlag() {
    if (g_GlobalSetting.EnableInterrupt == 1 &&
        (g_InterruptRecord.StopByte.load() == 1 || g_InterruptRecord.FileInterrupt.load() == 1)) {
        platform::StopSource::Process().Request(platform::StopCause::OutsideFlag);
    }
}

} // namespace

void CDialogWriterForK210Tessaron::StartPollers() {
    // The key is reset here, before the run goes on, not when the poller's thread gets to run:
    // on a busy machine that may be after a supervisor already asked this run to stop.
    const std::string& path = g_GlobalSetting.InterruptIniPath;
    if (!WritePrivateProfileStringA("Interrupt", "IsInterrupt", "0", path.c_str()) &&
        !m_bInterruptKeyUnwritable.exchange(true)) {
        // A file that refuses the write keeps its key, which is still read there.
        GetAppLogger()->LogAt("CDialogWriterForK210Tessaron::StartPollers, cannot reset IsInterrupt in %s", 1,
                              __FILE__, __LINE__, path.c_str());
    }
    m_ShareMemoryThread.Start();
    m_InterruptThread.Start();
}

void CDialogWriterForK210Tessaron::ShareMemoryPoller(const std::function<bool()>& keepRunning) {
    StopFlagPoller poller(m_ShareMemory, g_InterruptRecord.StopByte);
    std::string error;
    // Asked between polls, so a byte the poll copied is heard within the poller's stop check.
    const int result = poller.Run(
        [&keepRunning] {
            HearOutsideFlag();
            return keepRunning();
        },
        error);
    if (result != 0) {
        GetAppLogger()->LogAt("CDialogWriterForK210Tessaron::ShareMemoryPoller, %s", 1, __FILE__, __LINE__,
                              error.c_str());
        // The name is one for all users: another user's block of that name leaves the stop byte
        // deaf, and whoever relies on it must hear so.
        ConsolePrint(std::string(kConsoleWarning) + "outside interruption through shared memory is not available: " +
                     error + kConsoleLineEnd);
    }
    m_ShareMemory.Close();
}

void CDialogWriterForK210Tessaron::InterruptFilePoller(const std::function<bool()>& keepRunning) {
    const std::string& path = g_GlobalSetting.InterruptIniPath;
    while (keepRunning()) {
        const UINT value = GetPrivateProfileIntA("Interrupt", "IsInterrupt", 0, path.c_str());
        g_InterruptRecord.FileInterrupt.store(value == 1 ? 1 : 0);
        HearOutsideFlag();
        if (!WaitInterval(keepRunning)) {
            break;
        }
    }
}
