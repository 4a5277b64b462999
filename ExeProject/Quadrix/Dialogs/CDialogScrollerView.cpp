#include "Dialogs/CDialogScrollerView.h"

#include <wx/toplevel.h>

namespace {

// A focus change this soon after a key press is the keyboard's.
constexpr std::chrono::milliseconds kKeyboardFocusWindow{1000};

} // namespace

CDialogScrollerView::CDialogScrollerView(wxWindow* parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL) {
    // Scroll bars only where the content exceeds the visible area.
    ShowScrollbars(wxSHOW_SB_DEFAULT, wxSHOW_SB_DEFAULT);
    SetScrollRate(kLineStep, kLineStep);
    // Every key of the window passes the top-level window's hook first (bound with this as the
    // handler, so the binding ends with this window).
    if (wxWindow* top = wxGetTopLevelParent(this); top != nullptr) {
        top->Bind(wxEVT_CHAR_HOOK, &CDialogScrollerView::OnCharHook, this);
    }
}

void CDialogScrollerView::OnCharHook(wxKeyEvent& event) {
    m_lastKey = std::chrono::steady_clock::now();
    event.Skip();
}

bool CDialogScrollerView::ShouldScrollToChildOnFocus(wxWindow*) {
    return std::chrono::steady_clock::now() - m_lastKey < kKeyboardFocusWindow;
}
