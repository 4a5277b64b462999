#include "Dialogs/CMyFileComboboxView.h"

#include "Dialogs/WxTextView.h"

#include <wx/arrstr.h>
#include <wx/dnd.h>

#include <algorithm>

#include <string>
#include <vector>

class CMyFileComboboxView::FileDropTarget : public wxFileDropTarget {
public:
    explicit FileDropTarget(CMyFileComboboxView& view) : m_view(view) {}

    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override {
        std::vector<std::string> paths;
        paths.reserve(files.size());
        for (const wxString& file : files) {
            paths.push_back(FromWx(file));
        }
        m_view.m_row.OnDropFiles(paths);
        return true;
    }

private:
    CMyFileComboboxView& m_view;
};

CMyFileComboboxView::CMyFileComboboxView(wxWindow* parent, wxWindowID id, CMyFileCombobox& row)
    : wxComboBox(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_READONLY),
      m_row(row) {
    SetDropTarget(new FileDropTarget(*this)); // the window owns its drop target
    UpdateDisplayWidth();
    m_row.SetChangeHandler([this] { ShowRow(); });
    Bind(wxEVT_COMBOBOX, &CMyFileComboboxView::OnSelect, this);
    Bind(wxEVT_SIZE, &CMyFileComboboxView::OnSize, this);
    ShowRow();
}

CMyFileComboboxView::~CMyFileComboboxView() {
    // The row outlives its window; it must not call back into it.
    m_row.SetChangeHandler({});
    m_row.SetDisplayWidth(-1, {});
}

void CMyFileComboboxView::ShowRow() {
    wxArrayString texts;
    for (const std::string& text : m_row.GetItemTexts()) {
        texts.push_back(ToWx(text));
    }
    Set(texts);
    SetSelection(m_row.GetCurSel() >= 0 ? m_row.GetCurSel() : wxNOT_FOUND);
    // The shown text may be shortened: the whole path of the chosen file is a hover away.
    std::string path;
    if (m_row.GetFile(m_row.GetCurSel(), path) != 0) {
        SetToolTip(ToWx(path));
    } else {
        UnsetToolTip();
    }
}

void CMyFileComboboxView::OnSelect(wxCommandEvent& event) {
    m_row.OnSelChange(event.GetSelection());
}

void CMyFileComboboxView::OnSize(wxSizeEvent& event) {
    UpdateDisplayWidth();
    event.Skip();
}

int CMyFileComboboxView::TextRoom() const {
    // What the box adds to its text: its button and margins.
    const int chrome = std::max(GetSizeFromTextSize(100).x - 100, 0);
    return std::max(GetSize().GetWidth() - chrome, 1);
}

int CMyFileComboboxView::WidthForEntries() const {
    return wxComboBox::DoGetBestSize().x;
}

wxSize CMyFileComboboxView::DoGetBestSize() const {
    // The toolkit's own best size holds the longest entry whole, which would widen the row and
    // the window past the screen: the box asks for a few characters, and its row stretches it.
    return wxSize(GetSizeFromTextSize(GetCharWidth() * kLeastTextChars).x, wxComboBox::DoGetBestSize().y);
}

void CMyFileComboboxView::UpdateDisplayWidth() {
    // The list drops down as wide as the box; entries are shortened to the text's room in it.
    m_row.SetDisplayWidth(TextRoom(),
                          [this](std::string_view text) { return GetTextExtent(ToWx(text)).GetWidth(); });
}
