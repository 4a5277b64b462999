// Watches one of the files the main dialog shows and reports on it every 500 ms: its
// modification time, checksum, CRC-32 and length, or that it is missing, so the user sees at once
// when the file changes on disk. While the file is missing the watcher waits for a change in its
// folder instead of polling it.
//
// Reports are WM_USER+2, sent (not posted) to the target: wParam points to the text, valid only
// during the call (the message's payload holds a copy); lParam is the row. The texts:
//   "File %s not found"
//   "Modify Time:%s\tChecksum/CRC32:0x%s/0x%X\tLength:%s"  (last four hex digits of the sum)
//   "Modify Time:%s\tChecksum/CRC32:Fail\tLength:%s"       (a sum failed, e.g. an empty file)
//   ""                                                    (the row is cleared: a watch ended)
//
// StartWatch and the destructor may run on the target's own thread: while they wait for the
// watcher thread they deliver what it sends, so neither can deadlock. Neither may be called from
// the handler of a report (the watcher would wait for the handler and the handler for it).
#pragma once

#include "Links/CManageThread.h"
#include "Platform/MessageTarget.h"
#include "Platform/WinTypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include <sys/stat.h>

class CWatchFile {
public:
    static constexpr UINT kReportMessage = WM_USER + 2;
    static constexpr std::chrono::milliseconds kPollInterval{500};

    // Reports go to `target` (none when null) with `row` (1 to 4) as lParam.
    CWatchFile(HWND target, int row);
    // Stops and joins the watcher; a watch that ran is ended with an empty text.
    virtual ~CWatchFile();
    CWatchFile(const CWatchFile&) = delete;
    CWatchFile& operator=(const CWatchFile&) = delete;

    // Ends the current watch (joining its thread, then an empty text) and watches `path`: 1.
    // When the file does not exist: the current watch ends too, "File %s not found" is sent and
    // the result is 0. "\" is taken as "/".
    BOOL StartWatch(std::string_view path);

private:
    void WatchLoop();
    // Clears the running flag, joins the thread and drops the change handle; then the empty text
    // when a watch was running.
    void StopWatch();
    void ArmChangeHandle(const std::string& folder);
    void CloseChangeHandle();
    // Returns once something changed in the folder, the file is there again, or the watch stops.
    void WaitForFolderChange();
    // Waits up to `time`; false when the watch was stopped meanwhile.
    bool Pause(std::chrono::milliseconds time);
    bool IsRunning() const { return m_bRunning.load() == 1; }
    // The line for the file as it is now, its sums read anew.
    std::string FileLine();
    void Report(const std::string& text) const;

    // inotify on the file's folder; -1 when none (the missing file is then polled for).
    int m_hChange = -1;
    std::string m_strPath;
    std::atomic<BOOL> m_bRunning{0};
    const int m_nRow;
    const HWND m_hTarget;
    bool m_bWatching = false; // a watcher thread was started and not yet stopped

    std::mutex m_waitLock;
    std::condition_variable m_wakeUp;
    CManageThread m_thread;
};
