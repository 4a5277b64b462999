// The scrolled area of a resizable dialog: its controls live inside it, and when the dialog is
// smaller than they need (a small screen), scroll bars bring every one of them into reach. A line
// is 60 pixels, a page the visible size; a scroll never leaves the content, and a resize keeps the
// position inside it. A window opens at the content's top-left corner: a control that takes the
// focus is scrolled into view only when the keyboard moved the focus there (the focus a window
// gives itself on opening would otherwise scroll its first controls out of sight).
#pragma once

#include <wx/scrolwin.h>

#include <chrono>

class CDialogScrollerView : public wxScrolledWindow {
public:
    static constexpr int kLineStep = 60;

    explicit CDialogScrollerView(wxWindow* parent);

protected:
    bool ShouldScrollToChildOnFocus(wxWindow* child) override;

private:
    void OnCharHook(wxKeyEvent& event);

    std::chrono::steady_clock::time_point m_lastKey{};
};
