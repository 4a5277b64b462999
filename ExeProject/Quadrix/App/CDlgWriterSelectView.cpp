/*
 * Shows the writer choice as a wxWidgets dialog and carries the user's input back to it. The
 * constructor has the list prepared and copies it into the controls; nothing flows back until OK,
 * so Cancel leaves the writer id and the remember flag alone.
 */
#include "App/CDlgWriterSelectView.h"

#include "Dialogs/CButtonSTView.h"
#include "Dialogs/WxTextView.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

CDlgWriterSelectView::CDlgWriterSelectView(wxWindow* parent, CDlgWriterSelect& dialog)
    : wxDialog(parent, wxID_ANY, "Writer Select"), m_dialog(dialog) {
    // Must come first: the controls below are filled from the list, note, selection and box state
    // that it sets.
    m_dialog.OnInitDialog();

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "Please select the suitable writer for programming"), 0,
               wxALL, 8);
    m_writers = new wxChoice(this, CDlgWriterSelect::kIdCombo);
    for (const std::string& item : m_dialog.Items()) {
        m_writers->Append(ToWx(item));
    }
    if (m_dialog.GetCurSel() >= 0) {
        m_writers->SetSelection(m_dialog.GetCurSel());
    }
    sizer->Add(m_writers, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

    auto* information = new wxStaticBoxSizer(wxVERTICAL, this, "Information");
    // The text is a child of the static box itself, as wxWidgets advises for controls inside a
    // wxStaticBoxSizer.
    m_note = new wxStaticText(information->GetStaticBox(), CDlgWriterSelect::kIdNote, ToWx(m_dialog.Note()));
    m_note->SetForegroundColour(wxColour(255, 0, 0));
    information->Add(m_note, 0, wxALL, 4);
    sizer->Add(information, 0, wxEXPAND | wxALL, 8);

    m_remember =
        new wxCheckBox(this, CDlgWriterSelect::kIdRemember, "Next time don't ask me and select this result");
    m_remember->SetValue(m_dialog.m_bChecked);
    sizer->Add(m_remember, 0, wxLEFT | wxRIGHT, 8);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new CButtonSTView(this, wxID_OK, "OK", m_ok, CButtonST::BS_DEFPUSHBUTTON);
    ok->SetTooltipText("OK");
    auto* cancel = new CButtonSTView(this, wxID_CANCEL, "Cancel", m_cancel);
    cancel->SetTooltipText("Cancel");
    buttons->Add(ok, 0, wxALL, 4);
    buttons->Add(cancel, 0, wxALL, 4);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 4);
    SetSizerAndFit(sizer);

    // The handler does not skip the event, so the dialog's default OK handling does not run as
    // well.
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CANCEL); });
}

void CDlgWriterSelectView::OnOK() {
    // The selection and the box have to be stored before m_dialog.OnOK, which reads both.
    m_dialog.SetCurSel(m_writers->GetSelection());
    m_dialog.m_bChecked = m_remember->GetValue();
    m_dialog.OnOK();
    // EndModal is valid only while the dialog runs modally; otherwise just the return code is set
    // and the dialog stays open.
    if (IsModal()) {
        EndModal(wxID_OK);
    } else {
        SetReturnCode(wxID_OK);
    }
}
