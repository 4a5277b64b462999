/*
 * Wraps the flash check in a modal window: Run queues the check and then enters the modal loop, so
 * the check starts with the window up and ends the loop when it returns.
 */
#include "WIce/C_WriterCheckDlgView.h"

#include <wx/gauge.h>
#include <wx/sizer.h>

C_WriterCheckDlgView::C_WriterCheckDlgView(wxWindow* parent, C_WriterCheckDlg& dialog,
                                           platform::IPrompt& prompt)
    : wxDialog(parent, wxID_ANY, C_WriterCheckDlg::kCaption), m_dialog(dialog), m_prompt(prompt),
      m_timer(this) {
    m_bar = new wxGauge(this, 1060, 100, wxDefaultPosition, wxSize(300, -1));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_bar, 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(sizer);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        m_dialog.Tick();
        m_bar->SetValue(m_dialog.Progress());
    });
    Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& event) {
        if (event.GetKeyCode() != WXK_ESCAPE) {
            event.Skip();
        }
    });
    // A close that cannot be vetoed goes through even while m_done is false, so the timer is
    // stopped here as well.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        if (!m_done && event.CanVeto()) {
            event.Veto();
            return;
        }
        m_timer.Stop();
        event.Skip();
    });
}

C_WriterCheckDlgView::~C_WriterCheckDlgView() {
    m_timer.Stop();
}

HRESULT C_WriterCheckDlgView::Run() {
    m_dialog.Open();
    m_bar->SetValue(0);
    // Has to be queued before ShowModal, which blocks until the EndModal in this callback.
    CallAfter([this] {
        m_timer.Start(static_cast<int>(C_WriterCheckDlg::kTimerMs));
        m_dialog.Check(m_prompt);
        m_timer.Stop();
        m_done = true;
        EndModal(wxID_OK);
    });
    ShowModal();
    return m_dialog.Result();
}
