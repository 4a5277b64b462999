// Dialog 189, "Writer Select": the writer list, the red note of what each writer serves, the
// "don't ask me" box and OK/Cancel, over CDlgWriterSelect.
#pragma once

#include "App/CDlgWriterSelect.h"
#include "Dialogs/CButtonST.h"

#include <wx/dialog.h>

class wxCheckBox;
class wxChoice;
class wxStaticText;

class CDlgWriterSelectView : public wxDialog {
public:
    CDlgWriterSelectView(wxWindow* parent, CDlgWriterSelect& dialog);

    wxChoice* Writers() const { return m_writers; }
    wxCheckBox* Remember() const { return m_remember; }
    wxStaticText* NoteText() const { return m_note; }
    // OK as the user presses it: the choice into the dialog, then the dialog ends with wxID_OK.
    void OnOK();

private:
    CDlgWriterSelect& m_dialog;
    CButtonST m_ok;
    CButtonST m_cancel;
    wxChoice* m_writers = nullptr;
    wxStaticText* m_note = nullptr;
    wxCheckBox* m_remember = nullptr;
};
