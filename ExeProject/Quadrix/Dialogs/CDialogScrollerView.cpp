#include "Dialogs/CDialogScrollerView.h"

CDialogScrollerView::CDialogScrollerView(wxWindow* parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL) {
    // Scroll bars only where the content exceeds the visible area.
    ShowScrollbars(wxSHOW_SB_DEFAULT, wxSHOW_SB_DEFAULT);
    SetScrollRate(kLineStep, kLineStep);
}
