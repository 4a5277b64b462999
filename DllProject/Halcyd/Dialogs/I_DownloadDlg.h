// The download progress dialog as its window reaches it. The window lives in the dialogs' own
// module and the dialog (with its worker) in the driver, so every call the window makes crosses
// between the two through this table; the interface is defined here alone, so each side has it.
#pragma once

#include "Platform/MessageTarget.h"
#include "Platform/WinTypes.h"

#include <string>

// What the worker posts to the window: wParam total, lParam remaining (WM_CLOSE when it is done).
inline constexpr UINT WM_DOWNLOAD_PROGRESS = WM_USER + 564;

class I_DownloadDlg {
public:
    // Opening: starts the worker, which reports to `self` (the window's message target).
    virtual void OnInitDialog(HWND self) = 0;
    // Cancel: the worker stops before its next piece; returns once it has ended.
    virtual void OnCancel() = 0;
    // After WM_CLOSE: waits for the worker and hands back its result.
    virtual HRESULT Finish() = 0;
    virtual bool Cancelled() const = 0;
    // The window's texts after the progress message.
    virtual void OnProgress(DWORD total, DWORD remaining) = 0;

    virtual const std::string& Caption() const = 0;
    virtual const std::string& FileName() const = 0;
    virtual const std::string& TotalText() const = 0;
    virtual const std::string& DoneText() const = 0;
    virtual const std::string& RemainingText() const = 0;
    virtual const std::string& PercentText() const = 0;
    // The bar's position, 0 to 100.
    virtual int ProgressPos() const = 0;

protected:
    ~I_DownloadDlg() = default;
};
