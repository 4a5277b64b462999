// The window of a page: a panel that holds the page's logic (a CMyDialog) and shows it. OK
// commands (Enter on a default button) end nothing here: a page, like the main dialog, stays open.
#pragma once

#include "Dialogs/CMyDialog.h"

#include <wx/panel.h>

class CMyDialogView : public wxPanel {
public:
    CMyDialogView(wxWindow* parent, CMyDialog& page, wxWindowID id = wxID_ANY);

    CMyDialog& Page() { return m_page; }

private:
    CMyDialog& m_page;
};
