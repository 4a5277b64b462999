/*
 * Keeps a notebook and its tab model in step in both directions. A choice made in the model
 * reaches the notebook through the change handler, and a page change by the user is written back
 * to the model. Neither direction echoes, because each side acts only when the index differs.
 */
#include "Dialogs/CMyTabControlView.h"

#include "Dialogs/WxTextView.h"

#include <wx/dc.h>

CMyTabControlView::CMyTabControlView(wxWindow* parent, wxWindowID id, CMyTabControl& tabs)
    : wxNotebook(parent, id), m_tabs(tabs) {
    SetBackgroundColour(wxColour(CMyTabControl::kBackColour));
    SetForegroundColour(wxColour(CMyTabControl::kTextColour));
    m_tabs.SetChangeHandler([this] { ShowSelection(); });
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &CMyTabControlView::OnPageChanged, this);
    Bind(wxEVT_ERASE_BACKGROUND, &CMyTabControlView::OnEraseBackground, this);
}

// The handler captures this window, so it is removed before the window goes.
CMyTabControlView::~CMyTabControlView() {
    m_tabs.SetChangeHandler({});
}

bool CMyTabControlView::AddTab(wxWindow* page, std::string_view text) {
    if (page == nullptr) {
        return false;
    }
    page->SetBackgroundColour(wxColour(CMyTabControl::kBackColour));
    // The model gets the tab before the notebook has its page; the page count test in
    // ShowSelection covers that gap.
    const int index = m_tabs.InsertItem(m_tabs.GetItemCount(), text);
    AddPage(page, ToWx(m_tabs.GetItemText(index)));
    // The notebook chooses its first page by itself.
    if (GetSelection() != wxNOT_FOUND) {
        m_tabs.SetCurSel(GetSelection());
    }
    return true;
}

void CMyTabControlView::ShowSelection() {
    const int chosen = m_tabs.GetCurSel();
    if (chosen >= 0 && chosen < static_cast<int>(GetPageCount()) && chosen != GetSelection()) {
        // Unlike SetSelection, this sends no page-changed event.
        ChangeSelection(static_cast<size_t>(chosen));
    }
}

void CMyTabControlView::OnPageChanged(wxBookCtrlEvent& event) {
    // Page events travel up from child windows, so one from a notebook nested in a page must not
    // change this selection.
    if (event.GetEventObject() == this && event.GetSelection() != wxNOT_FOUND) {
        m_tabs.SetCurSel(event.GetSelection());
    }
    event.Skip();
}

void CMyTabControlView::OnEraseBackground(wxEraseEvent& event) {
    wxDC* dc = event.GetDC();
    if (dc == nullptr) {
        event.Skip();
        return;
    }
    dc->SetBackground(wxBrush(wxColour(CMyTabControl::kBackColour)));
    dc->Clear();
}
