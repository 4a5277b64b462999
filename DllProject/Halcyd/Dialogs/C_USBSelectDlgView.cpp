/*
 * Fills the combo from the dialog state while constructing and remembers whether there was
 * anything to list. Callers go through Run, which skips the modal loop in the empty case. OK
 * stores the combo's index.
 */
#include "Dialogs/C_USBSelectDlgView.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>

C_USBSelectDlgView::C_USBSelectDlgView(wxWindow* parent, C_USBSelectDlg& dialog)
    : wxDialog(parent, wxID_ANY, C_USBSelectDlg::kCaption), m_dialog(dialog) {
    std::vector<std::string> items;
    int selected = 0;
    m_empty = !m_dialog.OnInitDialog(items, selected);
    m_boxes = new wxChoice(this, 1056);
    for (const std::string& item : items) {
        m_boxes->Append(item);
    }
    // SetSelection needs a valid index; a stored one outside the list leaves the combo unselected.
    if (selected >= 0 && selected < static_cast<int>(items.size())) {
        m_boxes->SetSelection(selected);
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_boxes, 0, wxEXPAND | wxALL, 8);
    sizer->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALIGN_CENTER | wxALL, 8);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            m_dialog.OnOK(m_boxes->GetSelection());
            EndModal(wxID_OK);
        },
        wxID_OK);
    SetSizerAndFit(sizer);
}

int C_USBSelectDlgView::Run() {
    return m_empty ? wxID_CANCEL : ShowModal();
}
