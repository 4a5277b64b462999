// Runs the driver's modal dialogs. Each call decides for itself: the windows when the caller is the
// main thread of a running window application in the process (the views come from the dialogs'
// module, loaded then and only where the toolkit is already in the process), else headless: the
// download runs its worker while the caller handles the worker's messages and logs the caption and
// each percent step, and the configuration dialog ends as Cancel (a host without windows cannot
// edit it). A module that cannot be loaded is said on the console and in the log, and the dialog
// runs headless.
#pragma once

#include "Dialogs/I_DialogViews.h"
#include "Platform/MessageTarget.h"
#include "Platform/WinTypes.h"

#include <functional>

class C_DownloadDlg;

class C_DialogRunner {
public:
    // Called on the caller's thread after each progress step of a headless download.
    using ProgressObserver = std::function<void(C_DownloadDlg&)>;

    // Views set here take the place of the module's (null: the module's again).
    static void SetViews(I_DialogViews* views);
    static void SetProgressObserver(ProgressObserver observer);

    // S_OK or E_FAIL (the worker's result; a cancel is E_FAIL).
    static HRESULT RunDownload(C_DownloadDlg& dialog, HWND owner);
    // IDOK or IDCANCEL.
    static int RunHWConfig(C_HWConfigDlg& dialog, HWND owner);
    // The USB dialogs: without windows they end as OK with the choices they hold.
    static int RunQueryUpdateUsbIceFw(C_QueryUpdateUsbIceFwDlg& dialog, HWND owner);
    static int RunUsbIceFwUpdateSelect(C_UsbIceFwUpdateSelectDlg& dialog, HWND owner);
    static int RunUsbSelect(C_USBSelectDlg& dialog, HWND owner);
    // The firmware note logs its lines in any case; a window shows it too where one can be shown.
    static void NoteChanged(const CMsgDlg& note);

private:
    static HRESULT RunDownloadHeadless(C_DownloadDlg& dialog);
};
