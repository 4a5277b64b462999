// The driver's windows for its dialogs: the one entry of the dialogs' module, which the dialog
// runner loads where a window application runs. They are shown only on the main thread of that
// application; any other caller gets the headless run.
#include "Dialogs/C_DownloadDlgView.h"
#include "Dialogs/C_HWConfigDlgView.h"
#include "Dialogs/C_QueryUpdateUsbIceFwDlgView.h"
#include "Dialogs/C_USBSelectDlgView.h"
#include "Dialogs/C_UsbIceFwUpdateSelectDlgView.h"
#include "Dialogs/I_DialogViews.h"
#include "WIce/CMsgDlgView.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/thread.h>

namespace {

wxWindow* Parent() {
    return wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
}

class C_DialogViews final : public I_DialogViews {
public:
    bool CanShow() const override {
        return wxTheApp != nullptr && wxThread::IsMain() && wxTheApp->IsMainLoopRunning() &&
               wxEventLoopBase::GetActive() != nullptr;
    }
    int ShowDownload(I_DownloadDlg& dialog, HWND) override {
        C_DownloadDlgView view(Parent(), dialog);
        const int result = view.Run();
        // The worker is gone before its window is.
        dialog.Finish();
        return result == wxID_OK ? IDOK : IDCANCEL;
    }
    int ShowHWConfig(C_HWConfigDlg& dialog, HWND) override {
        C_HWConfigDlgView view(Parent(), dialog);
        return view.ShowModal() == wxID_OK ? IDOK : IDCANCEL;
    }
    int ShowQueryUpdateUsbIceFw(C_QueryUpdateUsbIceFwDlg& dialog, HWND) override {
        C_QueryUpdateUsbIceFwDlgView view(Parent(), dialog);
        return view.ShowModal() == wxID_OK ? IDOK : IDCANCEL;
    }
    int ShowUsbIceFwUpdateSelect(C_UsbIceFwUpdateSelectDlg& dialog, HWND) override {
        C_UsbIceFwUpdateSelectDlgView view(Parent(), dialog);
        return view.ShowModal() == wxID_OK ? IDOK : IDCANCEL;
    }
    int ShowUsbSelect(C_USBSelectDlg& dialog, HWND) override {
        C_USBSelectDlgView view(Parent(), dialog);
        return view.Run() == wxID_OK ? IDOK : IDCANCEL;
    }
    void UpdateNote(const void* note, const CMsgDlg::Shown& shown) override {
        // Windows belong to the main thread; a note moved on elsewhere keeps to its lines.
        if (wxTheApp != nullptr && wxThread::IsMain()) {
            CMsgDlgView::Update(note, shown, CanShow());
        }
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) I_DialogViews* HalcydDialogViews(int revision) {
    // One set for every driver the process loads; it has no state of its own.
    static C_DialogViews views;
    return revision == I_DialogViews::kRevision ? &views : nullptr;
}
