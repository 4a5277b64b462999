#include "Dialogs/C_DialogRunner.h"

#include "Common/Log/GetAppLogger.h"
#include "Dialogs/C_DownloadDlg.h"
#include "Dialogs/C_HWConfigDlg.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

std::atomic<I_DialogViews*> g_views{nullptr};

std::mutex& ObserverLock() {
    static std::mutex lock;
    return lock;
}

C_DialogRunner::ProgressObserver& Observer() {
    static C_DialogRunner::ProgressObserver observer;
    return observer;
}

I_DialogViews* ShowingViews() {
    I_DialogViews* views = g_views.load();
    return views != nullptr && views->CanShow() ? views : nullptr;
}

} // namespace

void C_DialogRunner::SetViews(I_DialogViews* views) {
    g_views = views;
}

I_DialogViews* C_DialogRunner::Views() {
    return g_views.load();
}

void C_DialogRunner::SetProgressObserver(ProgressObserver observer) {
    std::lock_guard guard(ObserverLock());
    Observer() = std::move(observer);
}

HRESULT C_DialogRunner::RunDownload(C_DownloadDlg& dialog, HWND owner) {
    if (I_DialogViews* views = ShowingViews()) {
        views->ShowDownload(dialog, owner);
        return dialog.Finish();
    }
    return RunDownloadHeadless(dialog);
}

int C_DialogRunner::RunHWConfig(C_HWConfigDlg& dialog, HWND owner) {
    if (I_DialogViews* views = ShowingViews()) {
        return views->ShowHWConfig(dialog, owner);
    }
    GetAppLogger()->LogAt("%s: no window to show it in, cancelled", 3, __FILE__, __LINE__,
                          C_HWConfigDlg::kCaption);
    return IDCANCEL;
}

int C_DialogRunner::RunQueryUpdateUsbIceFw(C_QueryUpdateUsbIceFwDlg& dialog, HWND owner) {
    I_DialogViews* views = ShowingViews();
    return views != nullptr ? views->ShowQueryUpdateUsbIceFw(dialog, owner) : IDOK;
}

int C_DialogRunner::RunUsbIceFwUpdateSelect(C_UsbIceFwUpdateSelectDlg& dialog, HWND owner) {
    I_DialogViews* views = ShowingViews();
    return views != nullptr ? views->ShowUsbIceFwUpdateSelect(dialog, owner) : IDOK;
}

int C_DialogRunner::RunUsbSelect(C_USBSelectDlg& dialog, HWND owner) {
    I_DialogViews* views = ShowingViews();
    return views != nullptr ? views->ShowUsbSelect(dialog, owner) : IDOK;
}

void C_DialogRunner::NoteChanged(const CMsgDlg& note) {
    // A window once opened is closed even when the note closes where none could be shown.
    if (I_DialogViews* views = g_views.load()) {
        views->UpdateNote(note);
    }
}

HRESULT C_DialogRunner::RunDownloadHeadless(C_DownloadDlg& dialog) {
    ProgressObserver observer;
    {
        std::lock_guard guard(ObserverLock());
        observer = Observer();
    }
    GetAppLogger()->LogAt("%s %s", 3, __FILE__, __LINE__, dialog.Caption().c_str(),
                          dialog.FileName().c_str());
    std::mutex lock;
    std::condition_variable woken;
    bool pending = false;
    bool closed = false;
    int shown = -1;
    platform::ThreadMessageTarget target([&](const platform::Message& message) -> LRESULT {
        // A cancelled dialog is closing: what the worker still sent is not shown.
        if (dialog.Cancelled()) {
            return 0;
        }
        if (message.id == WM_DOWNLOAD_PROGRESS) {
            dialog.OnProgress(static_cast<DWORD>(message.wParam), static_cast<DWORD>(message.lParam));
            const int percent = dialog.Progress().Pos();
            if (percent != shown) {
                shown = percent;
                GetAppLogger()->LogAt("%s %s", 4, __FILE__, __LINE__, dialog.Caption().c_str(),
                                      dialog.PercentText().c_str());
            }
            if (observer) {
                observer(dialog);
            }
        } else if (message.id == WM_CLOSE) {
            closed = true;
        }
        return 0;
    });
    target.SetWakeup([&] {
        std::lock_guard guard(lock);
        pending = true;
        woken.notify_one();
    });
    dialog.OnInitDialog(&target);
    while (!closed && !dialog.Cancelled()) {
        {
            std::unique_lock wait(lock);
            woken.wait(wait, [&] { return pending; });
            pending = false;
        }
        target.Pump();
    }
    const HRESULT result = dialog.Finish();
    target.Detach();
    return result;
}
