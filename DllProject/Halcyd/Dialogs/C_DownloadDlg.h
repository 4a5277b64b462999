// The download progress dialog without its window: its caption, file name and the progress the
// worker reports (WM_USER+564, wParam total, lParam remaining; WM_CLOSE when it is done), and the
// worker thread itself, which the window (or the headless runner) starts when it opens and whose
// result is the dialog's.
#pragma once

#include "Dialogs/CTextProgressCtrl.h"
#include "Dialogs/I_DownloadDlg.h"
#include "Download/C_DownloadWorker.h"
#include "Platform/MessageTarget.h"
#include "Platform/WinTypes.h"

#include <atomic>
#include <string>
#include <thread>

class C_DownloadDlg final : public I_DownloadDlg {
public:
    static constexpr int kTemplate = 1003;
    static constexpr int kExternal = 1;

    // The worker's side: what it tells the dialog.
    static void PostProgress(HWND dialog, DWORD total, DWORD remaining);
    static void PostClose(HWND dialog);

    C_DownloadDlg() = default;
    ~C_DownloadDlg();
    C_DownloadDlg(const C_DownloadDlg&) = delete;
    C_DownloadDlg& operator=(const C_DownloadDlg&) = delete;

    void Setup(const std::string& path, int kind, DWORD length);
    // The transfer's other fields (session, program base, image); path, kind and length are the
    // dialog's.
    void SetJob(const sDownloadJob& job);
    // Opening: starts the worker, which reports to `self` (the dialog's message target).
    void OnInitDialog(HWND self) override;
    // Cancel: the worker stops before its next piece; returns once it has ended.
    void OnCancel() override;
    // After WM_CLOSE: waits for the worker and hands back its result.
    HRESULT Finish() override;
    HRESULT Result() const { return m_result.load(); }
    bool Cancelled() const override { return m_cancel.IsSet(); }
    // The window's texts after the progress message.
    void OnProgress(DWORD total, DWORD remaining) override;

    const std::string& Caption() const override { return m_caption; }
    const std::string& FileName() const override { return m_fileName; }
    const std::string& Path() const { return m_path; }
    int Kind() const { return m_kind; }
    DWORD Length() const { return m_length; }
    const std::string& TotalText() const override { return m_total; }
    const std::string& DoneText() const override { return m_done; }
    const std::string& RemainingText() const override { return m_remaining; }
    const std::string& PercentText() const override { return m_percent; }
    int ProgressPos() const override { return m_progress.Pos(); }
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
    sDownloadJob m_job;
    C_IceEvent m_cancel;
    std::atomic<HRESULT> m_result{S_OK};
    std::thread m_worker;
};
