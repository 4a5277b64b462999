// Runs the driver's modal dialogs. Each call decides for itself: the windows when the caller is the
// main thread of a running window application in the process (the views register themselves when
// they are built into the library), else headless: the download runs its worker while the caller
// handles the worker's messages and logs the caption and each percent step, and the configuration
// dialog ends as Cancel (a host without windows cannot edit it).
#pragma once

#include "Platform/MessageTarget.h"
#include "Platform/WinTypes.h"

#include <functional>

class C_DownloadDlg;
class C_HWConfigDlg;
class C_QueryUpdateUsbIceFwDlg;
class C_USBSelectDlg;
class C_UsbIceFwUpdateSelectDlg;
class CMsgDlg;

class I_DialogViews {
public:
    virtual ~I_DialogViews() = default;
    // True when the calling thread may show windows now.
    virtual bool CanShow() const = 0;
    // Modal; the dialog's worker result stays in the dialog. IDOK or IDCANCEL.
    virtual int ShowDownload(C_DownloadDlg& dialog, HWND owner) = 0;
    // Modal; IDOK (the page was read back into the table) or IDCANCEL.
    virtual int ShowHWConfig(C_HWConfigDlg& dialog, HWND owner) = 0;
    // Modal, OK only: the choices are stored in the dialog.
    virtual int ShowQueryUpdateUsbIceFw(C_QueryUpdateUsbIceFwDlg& dialog, HWND owner) = 0;
    virtual int ShowUsbIceFwUpdateSelect(C_UsbIceFwUpdateSelectDlg& dialog, HWND owner) = 0;
    virtual int ShowUsbSelect(C_USBSelectDlg& dialog, HWND owner) = 0;
    // The firmware note changed (opened, moved on, closed); its window follows it.
    virtual void UpdateNote(const CMsgDlg& note) = 0;
};

class C_DialogRunner {
public:
    // Called on the caller's thread after each progress step of a headless download.
    using ProgressObserver = std::function<void(C_DownloadDlg&)>;

    // The views of this library, or null; the views register once, at load.
    static void SetViews(I_DialogViews* views);
    static I_DialogViews* Views();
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
