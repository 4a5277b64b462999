// The download progress dialog without its window: its caption, file name and the progress the
// worker reports (WM_USER+564, wParam total, lParam remaining; WM_CLOSE when it is done).
#pragma once

#include "Dialogs/CTextProgressCtrl.h"
#include "Platform/MessageTarget.h"
#include "Platform/WinTypes.h"

#include <string>

inline constexpr UINT WM_DOWNLOAD_PROGRESS = WM_USER + 564;

class C_DownloadDlg {
public:
    static constexpr int kTemplate = 1003;
    static constexpr int kExternal = 1;

    // The worker's side: what it tells the dialog.
    static void PostProgress(HWND dialog, DWORD total, DWORD remaining);
    static void PostClose(HWND dialog);

    void Setup(const std::string& path, int kind, DWORD length);
    // The window's texts after the progress message.
    void OnProgress(DWORD total, DWORD remaining);

    const std::string& Caption() const { return m_caption; }
    const std::string& FileName() const { return m_fileName; }
    const std::string& Path() const { return m_path; }
    int Kind() const { return m_kind; }
    DWORD Length() const { return m_length; }
    const std::string& TotalText() const { return m_total; }
    const std::string& DoneText() const { return m_done; }
    const std::string& RemainingText() const { return m_remaining; }
    const std::string& PercentText() const { return m_percent; }
    CTextProgressCtrl& Progress() { return m_progress; }

private:
    std::string m_caption;
    std::string m_path;
    std::string m_fileName;
    int m_kind = 0;
    DWORD m_length = 0;
    std::string m_total;
    std::string m_done;
    std::string m_remaining;
    std::string m_percent;
    CTextProgressCtrl m_progress;
};
