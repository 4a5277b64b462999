/*
 * Runs one download on a worker thread and keeps the texts and bar position that its progress
 * messages lead to. Setup and SetJob supply the job, OnInitDialog starts the thread, and whoever
 * handles the posted messages calls OnProgress. Finish joins the thread and gives the outcome. A
 * worker must be joined before the dialog is opened again, since assigning over a joinable
 * std::thread ends the program.
 */
#include "Dialogs/C_DownloadDlg.h"

#include "Platform/MessageTarget.h"

#include <cstdint>
#include <cstdio>

void C_DownloadDlg::PostProgress(HWND dialog, DWORD total, DWORD remaining) {
    ::PostMessageA(dialog, WM_DOWNLOAD_PROGRESS, total, static_cast<LPARAM>(remaining));
}

void C_DownloadDlg::PostClose(HWND dialog) {
    ::PostMessageA(dialog, WM_CLOSE, 0, 0);
}

C_DownloadDlg::~C_DownloadDlg() {
    // A dialog never leaves its worker behind: it would post to a target that is gone.
    if (m_worker.joinable()) {
        // Set before the join, or the join would wait for the whole transfer.
        m_cancel.Set();
        m_worker.join();
    }
}

void C_DownloadDlg::SetJob(const sDownloadJob& job) {
    m_job = job;
}

void C_DownloadDlg::OnInitDialog(HWND self) {
    m_progress.SetRange(0, 100);
    m_progress.SetPos(0);
    // These three replace whatever SetJob brought in the same fields.
    m_job.path = m_path;
    m_job.kind = m_kind;
    m_job.length = m_length;
    // Both resets come before the thread starts, so the worker cannot meet an earlier cancel and
    // its result is not overwritten.
    m_cancel.Reset();
    m_result = E_FAIL;
    m_worker = std::thread([this, self] { m_result = C_DownloadWorker::Run(m_job, m_cancel, self); });
}

void C_DownloadDlg::OnCancel() {
    m_cancel.Set();
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_result = E_FAIL;
}

HRESULT C_DownloadDlg::Finish() {
    if (m_worker.joinable()) {
        m_worker.join();
    }
    // A cancel wins even when the worker had already succeeded.
    return m_cancel.IsSet() ? E_FAIL : m_result.load();
}

void C_DownloadDlg::Setup(const std::string& path, int kind, DWORD length) {
    m_path = path;
    m_kind = kind;
    m_length = length;
    m_caption = kind == kExternal ? "External Object Downloading..." : "Internal Object Downloading...";
    const size_t slash = path.find_last_of("\\/");
    m_fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    m_progress.SetRange(0, 100);
}

void C_DownloadDlg::OnProgress(DWORD total, DWORD remaining) {
    // A remainder above the total counts as nothing done; the unsigned subtraction would wrap.
    const DWORD done = remaining > total ? 0 : total - remaining;
    // Nothing to send is all sent.
    const double percent = total == 0 ? 100.0 : done * 100.0 / total;
    char text[32];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(total));
    m_total = text;
    std::snprintf(text, sizeof text, "%d", static_cast<int>(done));
    m_done = text;
    std::snprintf(text, sizeof text, "%d", static_cast<int>(total - done));
    m_remaining = text;
    std::snprintf(text, sizeof text, "%2.2f%%", percent);
    m_percent = text;
    // The product is taken in 64 bits, as 32 would overflow from 42,949,673 bytes on. With 2 of 3
    // bytes done the bar stands at 66 while the text reads 66.67%.
    m_progress.SetPos(total == 0 ? 100 : static_cast<int>(uint64_t{done} * 100 / total));
}
