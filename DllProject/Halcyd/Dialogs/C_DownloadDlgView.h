// The window of the download progress dialog: totals, the file name, a progress bar and the
// percentage, updated from the worker's messages, which reach the window's thread through a
// message target; the worker's close ends it, Cancel stops the worker first.
#pragma once

#include "Dialogs/I_DownloadDlg.h"
#include "Platform/MessageTarget.h"

#include <wx/dialog.h>

class wxGauge;
class wxStaticText;

class C_DownloadDlgView final : public wxDialog {
public:
    C_DownloadDlgView(wxWindow* parent, I_DownloadDlg& dialog);
    ~C_DownloadDlgView() override;

    // Starts the worker once the modal loop runs; wxID_OK after the worker closed the dialog,
    // wxID_CANCEL after a cancel.
    int Run();

private:
    LRESULT OnMessage(const platform::Message& message);

    I_DownloadDlg& m_dialog;
    platform::ThreadMessageTarget m_target;
    wxStaticText* m_total = nullptr;
    wxStaticText* m_done = nullptr;
    wxStaticText* m_remaining = nullptr;
    wxStaticText* m_percent = nullptr;
    wxGauge* m_bar = nullptr;
};
