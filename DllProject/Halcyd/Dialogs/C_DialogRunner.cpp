#include "Dialogs/C_DialogRunner.h"

#include "Common/Log/GetAppLogger.h"
#include "Dialogs/C_DownloadDlg.h"
#include "Dialogs/C_HWConfigDlg.h"
#include "Dialogs/C_QueryUpdateUsbIceFwDlg.h"
#include "Dialogs/C_USBSelectDlg.h"
#include "Dialogs/C_UsbIceFwUpdateSelectDlg.h"
#include "IceCmd/IcePrompt.h"
#include "Platform/CompanionModule.h"

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

std::atomic<I_DialogViews*> g_views{nullptr};

// True when the toolkit is already in the process (a window application runs in it): only then
// can a window be shown, and loading the dialogs' module then costs next to nothing. A host
// without it (a console run) never loads the toolkit on the driver's account.
bool ToolkitLoaded() {
#ifdef HALCYD_TOOLKIT_LIBRARY
    void* toolkit = ::dlopen(HALCYD_TOOLKIT_LIBRARY, RTLD_LAZY | RTLD_NOLOAD);
    if (toolkit == nullptr) {
        return false;
    }
    ::dlclose(toolkit);
    return true;
#else
    // A build without the toolkit has no dialogs' module.
    return false;
#endif
}

struct DialogsModule {
    std::mutex lock;
    bool tried = false;
    I_DialogViews* views = nullptr;
    std::string error;
};

// The module's views, loaded on first need and kept; null, with the reason, where it cannot be.
I_DialogViews* ModuleViews(std::string& error) {
    static DialogsModule module;
    std::lock_guard guard(module.lock);
    if (!module.tried) {
        module.tried = true;
        const auto entry = reinterpret_cast<I_DialogViews::Entry>(
            platform::LoadCompanionEntry(I_DialogViews::kModuleFile, I_DialogViews::kEntryName, &module.error));
        module.views = entry != nullptr ? entry(I_DialogViews::kRevision) : nullptr;
        if (entry != nullptr && module.views == nullptr) {
            module.error = platform::CompanionPath(I_DialogViews::kModuleFile) +
                           ": made for another build of the driver";
        }
    }
    error = module.error;
    return module.views;
}

// The views to show windows through, or null where the toolkit is not in the process; a module
// that fails to load is reported where a dialog is to open (`dialog`), not on each note step.
I_DialogViews* LoadedViews(const char* dialog) {
    if (I_DialogViews* views = g_views.load()) {
        return views;
    }
    if (!ToolkitLoaded()) {
        return nullptr;
    }
    std::string error;
    I_DialogViews* views = ModuleViews(error);
    if (views == nullptr && dialog != nullptr) {
        IceConsoleLine("Warning: " + error + "; \"" + dialog + "\" runs without its window");
    }
    return views;
}

std::mutex& ObserverLock() {
    static std::mutex lock;
    return lock;
}

C_DialogRunner::ProgressObserver& Observer() {
    static C_DialogRunner::ProgressObserver observer;
    return observer;
}

I_DialogViews* ShowingViews(const char* dialog) {
    I_DialogViews* views = LoadedViews(dialog);
    return views != nullptr && views->CanShow() ? views : nullptr;
}

} // namespace

void C_DialogRunner::SetViews(I_DialogViews* views) {
    g_views = views;
}

void C_DialogRunner::SetProgressObserver(ProgressObserver observer) {
    std::lock_guard guard(ObserverLock());
    Observer() = std::move(observer);
}

HRESULT C_DialogRunner::RunDownload(C_DownloadDlg& dialog, HWND owner) {
    if (I_DialogViews* views = ShowingViews(dialog.Caption().c_str())) {
        views->ShowDownload(dialog, owner);
        return dialog.Finish();
    }
    return RunDownloadHeadless(dialog);
}

int C_DialogRunner::RunHWConfig(C_HWConfigDlg& dialog, HWND owner) {
    if (I_DialogViews* views = ShowingViews(C_HWConfigDlg::kCaption)) {
        return views->ShowHWConfig(dialog, owner);
    }
    GetAppLogger()->LogAt("%s: no window to show it in, cancelled", 3, __FILE__, __LINE__,
                          C_HWConfigDlg::kCaption);
    return IDCANCEL;
}

int C_DialogRunner::RunQueryUpdateUsbIceFw(C_QueryUpdateUsbIceFwDlg& dialog, HWND owner) {
    I_DialogViews* views = ShowingViews(C_QueryUpdateUsbIceFwDlg::kCaption);
    return views != nullptr ? views->ShowQueryUpdateUsbIceFw(dialog, owner) : IDOK;
}

int C_DialogRunner::RunUsbIceFwUpdateSelect(C_UsbIceFwUpdateSelectDlg& dialog, HWND owner) {
    I_DialogViews* views = ShowingViews(C_UsbIceFwUpdateSelectDlg::kCaption);
    return views != nullptr ? views->ShowUsbIceFwUpdateSelect(dialog, owner) : IDOK;
}

int C_DialogRunner::RunUsbSelect(C_USBSelectDlg& dialog, HWND owner) {
    I_DialogViews* views = ShowingViews(C_USBSelectDlg::kCaption);
    return views != nullptr ? views->ShowUsbSelect(dialog, owner) : IDOK;
}

void C_DialogRunner::NoteChanged(const CMsgDlg& note) {
    // A window once opened is closed even when the note closes where none could be shown.
    if (I_DialogViews* views = LoadedViews(nullptr)) {
        views->UpdateNote(&note, note.Snapshot());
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
