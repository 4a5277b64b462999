/*
 * Builds one radio per speed, with consecutive control ids, so that an id and a stored index
 * convert into each other by adding or subtracting kFirstRadio.
 */
#include "Dialogs/C_UsbIceFwUpdateSelectDlgView.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>

C_UsbIceFwUpdateSelectDlgView::C_UsbIceFwUpdateSelectDlgView(wxWindow* parent,
                                                             C_UsbIceFwUpdateSelectDlg& dialog)
    : wxDialog(parent, wxID_ANY, C_UsbIceFwUpdateSelectDlg::kCaption), m_dialog(dialog) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    for (int i = 0; i < 2; ++i) {
        // Only the first radio starts a group; the second joins it, which makes the two exclude
        // each other.
        m_radios[i] = new wxRadioButton(this, C_UsbIceFwUpdateSelectDlg::kFirstRadio + i,
                                        C_UsbIceFwUpdateSelectDlg::kChoices[i], wxDefaultPosition,
                                        wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        sizer->Add(m_radios[i], 0, wxALL, 8);
    }
    const int checked = m_dialog.CheckedRadioOnOpen() - C_UsbIceFwUpdateSelectDlg::kFirstRadio;
    // A stored index outside the two choices checks no radio here.
    if (checked >= 0 && checked < 2) {
        m_radios[checked]->SetValue(true);
    }
    sizer->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALIGN_CENTER | wxALL, 8);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            for (wxRadioButton* radio : m_radios) {
                if (radio->GetValue()) {
                    // The id is passed, not the index; OnOK turns 1058 into 1.
                    m_dialog.OnOK(radio->GetId());
                }
            }
            EndModal(wxID_OK);
        },
        wxID_OK);
    SetSizerAndFit(sizer);
}
