/*
 * Shows the two stored check states and writes them back only when OK is pressed; closing the
 * window another way leaves them as they were.
 */
#include "Dialogs/C_QueryUpdateUsbIceFwDlgView.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>

C_QueryUpdateUsbIceFwDlgView::C_QueryUpdateUsbIceFwDlgView(wxWindow* parent, C_QueryUpdateUsbIceFwDlg& dialog)
    : wxDialog(parent, wxID_ANY, C_QueryUpdateUsbIceFwDlg::kCaption), m_dialog(dialog) {
    bool update = false;
    bool showNextTime = false;
    m_dialog.OnInitDialog(update, showNextTime);
    // The dialog window owns its child controls and deletes them, so these pointers are never
    // freed here.
    m_update = new wxCheckBox(this, 1058, "Update USB ICE F/W ?");
    m_showNextTime = new wxCheckBox(this, 1059, "Show up this window next time");
    m_update->SetValue(update);
    m_showNextTime->SetValue(showNextTime);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_update, 0, wxALL, 8);
    sizer->Add(m_showNextTime, 0, wxALL, 8);
    sizer->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALIGN_CENTER | wxALL, 8);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            m_dialog.OnOK(m_update->GetValue(), m_showNextTime->GetValue());
            // The handler does not skip the event, so it must end the modal loop itself.
            EndModal(wxID_OK);
        },
        wxID_OK);
    SetSizerAndFit(sizer);
}
