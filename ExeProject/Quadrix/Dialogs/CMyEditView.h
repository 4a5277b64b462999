// The numeric edit field's text control: lets through only what the field (CMyEdit) accepts and
// tells it of Enter. The field's text follows the control and the other way round.
#pragma once

#include "Dialogs/CMyEdit.h"

#include <wx/textctrl.h>

class CMyEditView : public wxTextCtrl {
public:
    // The least width an edit is given.
    static constexpr int kMinWidth = 80;
    // `edit` is bound (parent window and id) by its page; `id` should be the same id.
    CMyEditView(wxWindow* parent, wxWindowID id, CMyEdit& edit);
    ~CMyEditView() override;

    CMyEdit& Edit() { return m_edit; }

private:
    void ApplyTextLimit();
    void OnKeyDown(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnText(wxCommandEvent& event);
    void ShowEdit();

    CMyEdit& m_edit;
    // What the control held last that the field accepted, to put back a refused paste.
    wxString m_accepted;
};
