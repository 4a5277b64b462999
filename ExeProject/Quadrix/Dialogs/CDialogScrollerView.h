// The scrolled area of a resizable dialog: its controls live inside it, and when the dialog is
// smaller than they need (a small screen), scroll bars bring every one of them into reach. A line
// is 60 pixels, a page the visible size; a scroll never leaves the content, and a resize keeps the
// position inside it.
#pragma once

#include <wx/scrolwin.h>

class CDialogScrollerView : public wxScrolledWindow {
public:
    static constexpr int kLineStep = 60;

    explicit CDialogScrollerView(wxWindow* parent);
};
