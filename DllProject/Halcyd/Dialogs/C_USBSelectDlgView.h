// The window of the choice among the attached boxes: combo 1056 of the boxes, the stored one
// selected; OK stores the selection. With no box to choose from it is never shown.
#pragma once

#include "Dialogs/C_USBSelectDlg.h"

#include <wx/dialog.h>

class wxChoice;

class C_USBSelectDlgView final : public wxDialog {
public:
    C_USBSelectDlgView(wxWindow* parent, C_USBSelectDlg& dialog);
    // wxID_OK, or wxID_CANCEL at once when there is nothing to choose.
    int Run();

private:
    C_USBSelectDlg& m_dialog;
    wxChoice* m_boxes = nullptr;
    bool m_empty = false;
};
