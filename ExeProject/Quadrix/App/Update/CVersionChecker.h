// Looks once a day, on a thread of its own, for a newer version of the program in a version
// list on the web, offers it through the main dialog, and on the user's word downloads and
// unpacks the installers and leaves a script that the program starts when it exits.
//
// It reports to the main dialog with message 0x1400, wParam the code below, the texts in the
// payload (VersionCheckPayload.h). Sends are synchronous, so the thread waits while the dialog
// handles each one.
#pragma once

#include "App/Update/CVersionCheckerAction.h"
#include "App/Update/VersionCheckPayload.h"
#include "App/Update/sVersionEntry.h"
#include "Links/CManageThread.h"
#include "Platform/MessageTarget.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CVersionChecker final : public CVersionCheckerAction {
public:
    static constexpr UINT kMessage = 0x1400;
    enum Code : WPARAM {
        CodeError = 1,
        CodeLog = 2,
        CodeUpdateAvailable = 3,
        CodeBatchReady = 4,
        CodeProgress = 5
    };
    enum State : int32_t {
        StateFinished = 0,
        StateWaiting = 1,
        StateCheck = 2,
        StateOffered = 3,
        StateUpdate = 4
    };

    static constexpr const char* kVersionListUrl =
        "https://github.com/OpenVeltrane/ZoSpeech-Tools/raw/master/Versions.txt";
    static constexpr const char* kTimeFileName = "check_version_time.dat";
    static constexpr const char* kScriptName = "AutoRun.bat";
    static constexpr int64_t kRemindSeconds = 86400;

    // The downloader and the unpacker are "wget/wget.exe" and "wget/7z.exe" in the program's
    // folder (empty: the running program's).
    explicit CVersionChecker(std::string programFolder = {});
    // Stops the thread first (a running download or unpack is ended).
    ~CVersionChecker() override;

    // Stores what it checks against, prepares and cleans the install folder, reads the time
    // file and starts the thread. 1 when the thread runs; 0 with the message text set.
    BOOL Start(HWND notify, std::string currentVersion, std::string toolName);
    void RequestUpdate() override;
    void RemindLater() override;
    // Ends the thread (for the owner's shutdown and for tests); 1 when it has ended.
    BOOL Stop();

    // Seams: the clock (seconds since 1970), the pause of the thread's waits (a real one by
    // default: they wait for the time of day and for the user, so a simulated run that skips
    // protocol pauses must not turn them into a busy loop), the folder below which
    // "Veltrane/Install/<tool>" is made (default: the home folder; without one there is no check,
    // since a shared folder would let another user swap the installer),
    // the version list's address. Set before Start.
    void SetClock(std::function<int64_t()> clock);
    void SetSleep(std::function<void(DWORD milliseconds)> sleep);
    void SetInstallBase(std::string folder);
    void SetVersionListUrl(std::string url);

    int32_t GetState() const { return m_nState.load(); }
    int64_t GetNextCheckTime() const { return m_nNextCheckTime.load(); }
    // True once the thread has left its loop (after a check without update, or an update).
    bool IsFinished() const { return m_bFinished.load(); }
    std::string GetMessage() const;
    sVersionNotice GetShownTexts() const;
    const std::string& GetInstallFolder() const { return m_strInstallFolder; }
    const std::string& GetTimeFile() const { return m_strTimeFile; }
    const std::string& GetToolFolder() const { return m_strToolFolder; }
    std::string GetBatchFile() const;

    // The next check time the time file keeps: its first eight bytes, least significant first.
    // Nothing for a file shorter than that, or one that cannot be opened (the reason in *error).
    static std::optional<int64_t> ReadNextCheckTime(const std::string& path, std::string* error);

private:
    void ThreadBody();
    void Check();
    void Update();
    bool Download(const std::string& url, const std::string& target, bool withProgress);
    bool Unpack(const std::string& archive, const std::string& folder);
    enum FolderResult { FolderMade, FolderFailed, FolderRefused };
    // Makes the missing levels; the base and every level below it must be folders of ours that
    // group and others cannot write, or the folder is refused (code 1 names the level).
    FolderResult MakeInstallFolder(const std::string& base);
    void CleanInstallFolder();
    void ReadTimeFile();
    // Accepts an entry for the update or says (code 1) why its address or names are refused.
    bool IsEntryUsable(const sVersionEntry& entry);
    int64_t Now() const;
    void Pause(DWORD milliseconds) const;

    void SendError(std::string text);
    void SendLog(std::string text);
    void Send(Code code, std::string payload);
    void SetMessage(std::string text);

    std::vector<sVersionEntry> m_entries;
    std::vector<sVersionEntry> m_pending;
    HWND m_hNotify = nullptr;
    std::string m_strCurrentVersion;
    VersionNumber m_currentVersion;
    std::string m_strToolName;
    std::string m_strInstallBase;
    std::string m_strInstallFolder;
    std::string m_strTimeFile;
    std::string m_strVersionListUrl = kVersionListUrl;
    std::string m_strUnzipTool;
    std::string m_strDownloadTool;
    std::string m_strToolFolder;
    std::atomic<int64_t> m_nNextCheckTime{0};
    std::atomic<int32_t> m_nState{StateFinished};
    std::atomic<bool> m_bFinished{false};
    std::function<int64_t()> m_clock;
    std::function<void(DWORD)> m_sleep;

    mutable std::mutex m_textLock; // the texts are written by the thread and by RemindLater
    sVersionNotice m_shown;
    sVersionProgress m_progress;
    std::string m_strMessage;
    std::string m_strBatchFile;

    CManageThread m_thread; // last: it goes first, while everything it uses is still there
};
