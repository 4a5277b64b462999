/*
 * Shows a running download in a modal window. The worker's messages go to the message target,
 * whose wakeup has the window's thread pump them into OnMessage; that passes the numbers to the
 * dialog object and copies its texts and bar position into the controls. The modal loop ends as OK
 * on the worker's close and as Cancel through the button.
 */
#include "Dialogs/C_DownloadDlgView.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

C_DownloadDlgView::C_DownloadDlgView(wxWindow* parent, I_DownloadDlg& dialog)
    : wxDialog(parent, wxID_ANY, dialog.Caption()), m_dialog(dialog),
      m_target([this](const platform::Message& message) { return OnMessage(message); }) {
    auto* grid = new wxFlexGridSizer(2, wxSize(8, 4));
    const auto row = [this, grid](const char* label) {
        grid->Add(new wxStaticText(this, wxID_ANY, label));
        auto* value = new wxStaticText(this, wxID_ANY, "0", wxDefaultPosition, wxSize(120, -1));
        grid->Add(value);
        return value;
    };
    grid->Add(new wxStaticText(this, wxID_ANY, "File :"));
    grid->Add(new wxStaticText(this, wxID_ANY, dialog.FileName()));
    m_total = row("Total :");
    m_done = row("Downloaded :");
    m_remaining = row("Remaining :");
    // The range matches the dialog's own progress, which runs from 0 to 100.
    m_bar = new wxGauge(this, wxID_ANY, 100);
    m_percent = new wxStaticText(this, wxID_ANY, "0.00%");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 0, wxALL, 8);
    sizer->Add(m_bar, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    sizer->Add(m_percent, 0, wxALIGN_CENTER | wxALL, 4);
    sizer->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALIGN_CENTER | wxALL, 8);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // This blocks until the worker has ended, so nothing is still being sent when the
            // modal loop is told to stop.
            m_dialog.OnCancel();
            EndModal(wxID_CANCEL);
        },
        wxID_CANCEL);
    // The worker's posts wake this thread's event loop, which delivers them here.
    m_target.SetWakeup([this] { CallAfter([this] { m_target.Pump(); }); });
    SetSizerAndFit(sizer);
}

C_DownloadDlgView::~C_DownloadDlgView() {
    // Done here while the controls that the message handler writes to still exist.
    m_target.Detach();
}

int C_DownloadDlgView::Run() {
    // The start is queued because ShowModal blocks: the event loop runs it once the window is up,
    // and a call placed after ShowModal would come too late.
    CallAfter([this] { m_dialog.OnInitDialog(&m_target); });
    return ShowModal();
}

LRESULT C_DownloadDlgView::OnMessage(const platform::Message& message) {
    // Messages still waiting after a cancel are dropped, so a late close cannot turn the Cancel
    // result into OK.
    if (m_dialog.Cancelled()) {
        return 0;
    }
    if (message.id == WM_DOWNLOAD_PROGRESS) {
        m_dialog.OnProgress(static_cast<DWORD>(message.wParam), static_cast<DWORD>(message.lParam));
        m_total->SetLabel(m_dialog.TotalText());
        m_done->SetLabel(m_dialog.DoneText());
        m_remaining->SetLabel(m_dialog.RemainingText());
        m_percent->SetLabel(m_dialog.PercentText());
        m_bar->SetValue(m_dialog.ProgressPos());
    } else if (message.id == WM_CLOSE && IsModal()) {
        // EndModal is valid only while the dialog is modal, hence the check in the condition.
        EndModal(wxID_OK);
    }
    return 0;
}
