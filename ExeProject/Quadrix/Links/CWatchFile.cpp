#include "Links/CWatchFile.h"

#include "Common/Strings/C_CUString.h"
#include "Links/WholeFileHelpers.h"
#include "Platform/PathBasics.h"
#include "Settings/FormatThousands.h"
#include "Settings/ProgramHelpers.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long one wait for a folder change lasts before the running flag is looked at again.
constexpr int kChangeSliceMs = 50;

// Creations, deletions, renames and writes in the folder; the folder itself going away.
constexpr uint32_t kChangeMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                 IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

// The watcher whose thread this is: it cannot restart itself from its own report.
thread_local const CWatchFile* t_pReporting = nullptr;

bool Exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

CWatchFile::CWatchFile(HWND target, int row) : m_nRow(row), m_hTarget(target) {}

CWatchFile::~CWatchFile() {
    StopWatch();
}

BOOL CWatchFile::StartWatch(std::string_view path) {
    if (t_pReporting == this) {
        return 0;
    }
    const std::string file = platform::ToSlashPath(path);
    // The current watch ends either way: its reports would otherwise go on filling the row under
    // the new file's name.
    StopWatch();
    if (!Exists(file)) {
        Report("File " + file + " not found");
        return 0;
    }
    m_strPath = file;
    ArmChangeHandle(FolderOf(file));
    m_bRunning = 1;
    m_thread.m_BoundFunction = [this] { WatchLoop(); };
    if (m_thread.Start() != 1) {
        m_bRunning = 0;
        CloseChangeHandle();
        return 0;
    }
    m_bWatching = true;
    return 1;
}

void CWatchFile::StopWatch() {
    {
        std::lock_guard guard(m_waitLock);
        m_bRunning = 0;
    }
    m_wakeUp.notify_all();
    m_thread.Stop(); // delivers the reports sent to this thread meanwhile
    CloseChangeHandle();
    if (m_bWatching) {
        m_bWatching = false;
        Report("");
    }
}

void CWatchFile::ArmChangeHandle(const std::string& folder) {
    CloseChangeHandle();
    m_hChange = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_hChange >= 0 && ::inotify_add_watch(m_hChange, folder.c_str(), kChangeMask) < 0) {
        CloseChangeHandle();
    }
}

void CWatchFile::CloseChangeHandle() {
    if (m_hChange >= 0) {
        ::close(m_hChange);
        m_hChange = -1;
    }
}

void CWatchFile::WatchLoop() {
    t_pReporting = this;
    while (IsRunning()) {
        uint64_t length = 0;
        if (!QueryFileLength(m_strPath, length)) {
            Report("File " + m_strPath + " not found");
            WaitForFolderChange();
            continue;
        }
        const std::string line = FileLine();
        if (!line.empty()) {
            Report(line);
        }
        Pause(kPollInterval);
    }
    t_pReporting = nullptr;
}

std::string CWatchFile::FileLine() {
    struct stat status {};
    std::tm local{};
    if (::stat(m_strPath.c_str(), &status) != 0 || ::localtime_r(&status.st_mtim.tv_sec, &local) == nullptr) {
        return {};
    }
    // Read again at every poll: a file rewritten in place keeps its size, and a writer may put
    // its time back, so nothing short of its bytes tells that it changed.
    DWORD sum = 0;
    DWORD crc = 0;
    std::string text;
    const bool summed = GetFileCheckSum(m_strPath, sum, text) == 1 && GetFileCRC32(m_strPath, crc, text) == 1;
    char time[64];
    std::strftime(time, sizeof time, "%Y/%m/%d %H:%M", &local);
    const auto size = static_cast<uint64_t>(status.st_size);
    const std::string length = FormatThousands(static_cast<DWORD>(size), static_cast<DWORD>(size >> 32));
    C_CUString line;
    if (summed) {
        C_CUString digits;
        digits.Format("%04X", static_cast<unsigned>(sum & 0xFFFF));
        line.Format("Modify Time:%s\tChecksum/CRC32:0x%s/0x%X\tLength:%s", time, digits.c_str(),
                    static_cast<unsigned>(crc), length.c_str());
    } else {
        line.Format("Modify Time:%s\tChecksum/CRC32:%s\tLength:%s", time, "Fail", length.c_str());
    }
    return line.str();
}

void CWatchFile::WaitForFolderChange() {
    while (IsRunning()) {
        if (m_hChange < 0) {
            // No change handle: look for the file at the poll interval instead.
            if (!Pause(kPollInterval) || Exists(m_strPath)) {
                return;
            }
            continue;
        }
        // Changes seen up to here led to the report just sent; wait for the next one. A file
        // that came back meanwhile needs no wait.
        bool lost = false;
        alignas(inotify_event) char events[4096];
        ssize_t got;
        while ((got = ::read(m_hChange, events, sizeof events)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                lost = lost || (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (lost) {
            // The folder went away: its watch is gone with it.
            CloseChangeHandle();
            continue;
        }
        if (Exists(m_strPath)) {
            return;
        }
        while (IsRunning()) {
            pollfd ready{m_hChange, POLLIN, 0};
            const int result = ::poll(&ready, 1, kChangeSliceMs);
            if (result > 0) {
                return;
            }
            if (result < 0 && errno != EINTR) {
                CloseChangeHandle();
                break;
            }
        }
    }
}

bool CWatchFile::Pause(std::chrono::milliseconds time) {
    std::unique_lock guard(m_waitLock);
    return !m_wakeUp.wait_for(guard, time, [this] { return !IsRunning(); });
}

void CWatchFile::Report(const std::string& text) const {
    if (m_hTarget == nullptr) {
        return;
    }
    platform::Message message{kReportMessage, reinterpret_cast<WPARAM>(text.c_str()), m_nRow, text};
    m_hTarget->Send(message);
}
