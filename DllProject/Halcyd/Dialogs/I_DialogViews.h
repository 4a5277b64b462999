// How the driver's dialog logic shows its windows. The windows and the toolkit under them live in
// a module of their own beside the driver (HalcydDialogs.so), which the driver loads only when a
// dialog opens in a process that already runs the toolkit; so a console host never loads it.
// The module reaches nothing of the driver's state by name: it compiles the dialogs' page rules
// (which touch only the dialog's own fields) for itself, and whatever reaches further (the
// download's worker, the firmware note) crosses through this table and the interfaces it names,
// which are defined in headers alone so that each side has them whole.
#pragma once

#include "Platform/MessageTarget.h"
#include "Platform/WinTypes.h"
#include "WIce/CMsgDlg.h"

class C_HWConfigDlg;
class C_QueryUpdateUsbIceFwDlg;
class C_USBSelectDlg;
class C_UsbIceFwUpdateSelectDlg;
class I_DownloadDlg;

class I_DialogViews {
public:
    // The module's file and its one entry, which returns the module's views (owned by the module,
    // alive for the life of the process) when `revision` is the module's own, else null: a module
    // from another build does not fit.
    static constexpr const char* kModuleFile = "HalcydDialogs.so";
    static constexpr const char* kEntryName = "HalcydDialogViews";
    static constexpr int kRevision = 1;
    using Entry = I_DialogViews* (*)(int revision);

    // True when the calling thread may show windows now.
    virtual bool CanShow() const = 0;
    // Modal; the dialog's worker result stays in the dialog. IDOK or IDCANCEL.
    virtual int ShowDownload(I_DownloadDlg& dialog, HWND owner) = 0;
    // Modal; IDOK (the page was read back into the table) or IDCANCEL.
    virtual int ShowHWConfig(C_HWConfigDlg& dialog, HWND owner) = 0;
    // Modal, OK only: the choices are stored in the dialog.
    virtual int ShowQueryUpdateUsbIceFw(C_QueryUpdateUsbIceFwDlg& dialog, HWND owner) = 0;
    virtual int ShowUsbIceFwUpdateSelect(C_UsbIceFwUpdateSelectDlg& dialog, HWND owner) = 0;
    virtual int ShowUsbSelect(C_USBSelectDlg& dialog, HWND owner) = 0;
    // The firmware note `note` changed (opened, moved on, closed); its window follows `shown`.
    virtual void UpdateNote(const void* note, const CMsgDlg::Shown& shown) = 0;

protected:
    ~I_DialogViews() = default;
};
