#include "Dialogs/CMyDialogView.h"

CMyDialogView::CMyDialogView(wxWindow* parent, CMyDialog& page, wxWindowID id)
    : wxPanel(parent, id), m_page(page) {
    // Swallowed, so the dialog around the page never sees it and never closes on it.
    Bind(
        wxEVT_BUTTON, [](wxCommandEvent&) {}, wxID_OK);
}
