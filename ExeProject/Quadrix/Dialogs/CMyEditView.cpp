#include "Dialogs/CMyEditView.h"

#include "Dialogs/WxTextView.h"

CMyEditView::CMyEditView(wxWindow* parent, wxWindowID id, CMyEdit& edit)
    : wxTextCtrl(parent, id), m_edit(edit) {
    // Room for a few hexadecimal digits; the toolkit's own wish is wider than a row of them fits.
    SetMinSize(wxSize(kMinWidth, -1));
    m_edit.SetChangeHandler([this] { ShowEdit(); });
    Bind(wxEVT_KEY_DOWN, &CMyEditView::OnKeyDown, this);
    Bind(wxEVT_CHAR, &CMyEditView::OnChar, this);
    Bind(wxEVT_TEXT, &CMyEditView::OnText, this);
    ShowEdit();
}

CMyEditView::~CMyEditView() {
    m_edit.SetChangeHandler({});
}

void CMyEditView::ApplyTextLimit() {
    // The owner may change the limit after construction, so it is applied when keys first come.
    if (!m_edit.m_bLimitTextSet) {
        SetMaxLength(static_cast<unsigned long>(m_edit.m_nTextLimit));
        m_edit.m_bLimitTextSet = true;
    }
}

void CMyEditView::OnKeyDown(wxKeyEvent& event) {
    ApplyTextLimit();
    if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER) {
        m_edit.OnEnterKey();
    }
    event.Skip();
}

void CMyEditView::OnChar(wxKeyEvent& event) {
    ApplyTextLimit();
    const wxChar ch = event.GetUnicodeKey();
    const int key = event.GetKeyCode();
    // Keys that type nothing (arrows, Home, Delete, Tab, Enter, Escape) keep their usual work.
    if (ch == WXK_NONE || key == WXK_DELETE || key == WXK_TAB || key == WXK_RETURN || key == WXK_ESCAPE) {
        event.Skip();
        return;
    }
    const unsigned typed = event.ControlDown() || event.AltDown() ? 0 : static_cast<unsigned>(ch);
    if (!m_edit.AcceptsChar(typed)) {
        return; // discarded, control characters and shortcuts too
    }

    // The character is applied here, so the field sees the text it would make before it exists.
    long from = 0;
    long to = 0;
    GetSelection(&from, &to);
    if (typed == CMyEdit::kBackspace) {
        if (from == to && from > 0) {
            --from;
        }
        if (from != to) {
            Remove(from, to);
        }
        return;
    }
    wxString text = GetValue();
    text.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), wxString(ch));
    if (m_edit.m_bLimitTextSet && static_cast<int>(text.length()) > m_edit.m_nTextLimit) {
        return;
    }
    if (!m_edit.AcceptsText(FromWx(text))) {
        return; // the value would not fit in 32 bits
    }
    Replace(from, to, wxString(ch));
}

void CMyEditView::OnText(wxCommandEvent& event) {
    const wxString text = GetValue();
    const std::string utf8 = FromWx(text);
    if (!m_edit.AcceptsText(utf8)) {
        // Pasted or dropped in past the key filter: put back what the field held.
        ChangeValue(m_accepted);
        SetInsertionPointEnd();
        return;
    }
    m_accepted = text;
    m_edit.TextChanged(utf8);
    event.Skip();
}

void CMyEditView::ShowEdit() {
    // The page sets whatever text it likes; it is shown as it is.
    m_accepted = ToWx(m_edit.GetText());
    if (GetValue() != m_accepted) {
        ChangeValue(m_accepted);
    }
}
