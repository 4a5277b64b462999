#include "Dialogs/CMyFileComboboxView.h"

#include "Dialogs/PathCompaction.h"
#include "Dialogs/WxTextView.h"

#include <wx/arrstr.h>
#include <wx/dc.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/settings.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The list's own border, left and right (the toolkit draws it a pixel wide).
constexpr int kListBorders = 2;

} // namespace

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
    : wxOwnerDrawnComboBox(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxArrayString(),
                           wxCB_READONLY),
      m_row(row), m_noFileTip("No file chosen") {
    SetDropTarget(new FileDropTarget(*this)); // the window owns its drop target
    UpdateDisplayWidth();
    m_row.SetChangeHandler([this] { ShowRow(); });
    Bind(wxEVT_COMBOBOX, &CMyFileComboboxView::OnSelect, this);
    ShowRow();
    // The base took its own best size while it was being made: the row's is a few characters.
    InvalidateBestSize();
    SetInitialSize();
}

CMyFileComboboxView::~CMyFileComboboxView() {
    // The row outlives its window; it must not call back into it.
    m_row.SetChangeHandler({});
    m_row.SetDisplayWidth(-1, {});
}

void CMyFileComboboxView::SetNoFileTip(const wxString& tip) {
    if (tip != m_noFileTip) {
        m_noFileTip = tip;
        ShowTip();
    }
}

void CMyFileComboboxView::ShowRow() {
    wxArrayString paths;
    for (int item = 0; item < m_row.GetCount(); ++item) {
        std::string path;
        m_row.GetFile(item, path);
        paths.push_back(ToWx(path));
    }
    if (paths != GetStrings()) {
        Set(paths);
        m_listed.clear();
    }
    SetSelection(m_row.GetCurSel() >= 0 ? m_row.GetCurSel() : wxNOT_FOUND);
    ShowTip();
    // The same entry may now be shortened otherwise.
    Refresh();
}

void CMyFileComboboxView::ShowTip() {
    // The shown text may be shortened: the whole path of the chosen file is a hover away, and
    // an empty box tells what it is for.
    std::string path;
    const wxString tip = m_row.GetFile(m_row.GetCurSel(), path) != 0 ? ToWx(path) : m_noFileTip;
    if (tip.empty()) {
        UnsetToolTip();
    } else if (GetToolTipText() != tip) {
        SetToolTip(tip);
    }
}

void CMyFileComboboxView::OnSelect(wxCommandEvent& event) {
    m_row.OnSelChange(event.GetSelection());
}

void CMyFileComboboxView::OnResize() {
    wxOwnerDrawnComboBox::OnResize();
    // After the base: it places the text area the entries are shortened to.
    UpdateDisplayWidth();
}

int CMyFileComboboxView::TextRoom() const {
    const int margin = std::max(GetMargins().x, 0);
    const wxRect area = GetTextRect();
    if (area.width > 0) {
        return std::max(area.width - margin, 1);
    }
    // Not laid out yet: what the box adds to its text is its button and margins.
    const int chrome = std::max(GetSizeFromTextSize(100).x - 100, 0);
    return std::max(GetSize().GetWidth() - chrome, 1);
}

wxString CMyFileComboboxView::ShownText(unsigned item) const {
    return ToWx(m_row.GetItemText(static_cast<int>(item)));
}

int CMyFileComboboxView::WidthForEntries() const {
    int widest = 0;
    for (const std::string& text : m_row.GetItemTexts()) {
        widest = std::max(widest, GetTextExtent(ToWx(text)).GetWidth());
    }
    return GetSize().GetWidth() - TextRoom() + widest;
}

int CMyFileComboboxView::ListWidthLimit() const {
    const int display = wxDisplay::GetFromWindow(this);
    return wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetGeometry().GetWidth();
}

int CMyFileComboboxView::ListTextRoom() const {
    return ListWidthLimit() - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) - kListBorders - 2 * kListMargin;
}

wxString CMyFileComboboxView::ListText(unsigned item, int room) const {
    const std::vector<std::string> paths = Paths();
    if (item >= paths.size()) {
        return {};
    }
    // Shortening a long path measures it many times: each entry is shortened once for a room.
    if (room != m_listedRoom || GetFont() != m_listedFont || m_listed.size() != paths.size()) {
        m_listed.assign(paths.size(), std::nullopt);
        m_listedRoom = room;
        m_listedFont = GetFont();
    }
    std::optional<wxString>& listed = m_listed[item];
    if (!listed) {
        const std::string& path = paths[item];
        // Files of one name keep shown what tells them apart, as in the box.
        listed = ToWx(CompactPathText(path, room,
                                      [this](std::string_view text) { return GetTextExtent(ToWx(text)).GetWidth(); },
                                      DifferingFolderPart(path, paths)));
    }
    return *listed;
}

wxString CMyFileComboboxView::ListTip(unsigned item) const {
    return item < GetCount() ? GetString(item) : wxString();
}

std::vector<std::string> CMyFileComboboxView::Paths() const {
    std::vector<std::string> paths;
    for (unsigned item = 0; item < GetCount(); ++item) {
        paths.push_back(FromWx(GetString(item)));
    }
    return paths;
}

wxSize CMyFileComboboxView::DoGetBestSize() const {
    // A best size that held the longest entry would widen the row and the window past the
    // screen: the box asks for a few characters, and its row stretches it.
    return wxSize(GetSizeFromTextSize(GetCharWidth() * kLeastTextChars).x, wxOwnerDrawnComboBox::DoGetBestSize().y);
}

void CMyFileComboboxView::OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const {
    if (item < 0 || static_cast<unsigned>(item) >= GetCount()) {
        return;
    }
    const int y = rect.y + (rect.height - dc.GetCharHeight()) / 2;
    if ((flags & wxODCB_PAINTING_CONTROL) != 0) {
        dc.DrawText(ShownText(static_cast<unsigned>(item)), rect.x + std::max(GetMargins().x, 0), y);
    } else {
        // The list shortens an entry only as far as its width asks.
        dc.DrawText(ListText(static_cast<unsigned>(item), rect.width - 2 * kListMargin), rect.x + kListMargin, y);
    }
}

wxCoord CMyFileComboboxView::OnMeasureItemWidth(size_t item) const {
    // The list takes its widest entry's width, and a path may be thousands of characters long:
    // it grows no wider than the screen, and its entries are shortened to that.
    const int whole = GetTextExtent(GetString(static_cast<unsigned>(item))).GetWidth() + kListBorders + 2 * kListMargin;
    return std::min(whole, ListTextRoom() + kListBorders + 2 * kListMargin);
}

void CMyFileComboboxView::ShowPopup() {
    wxOwnerDrawnComboBox::ShowPopup();
    // The toolkit makes the list when it first drops down.
    if (!m_listHooked && GetVListBoxComboPopup() != nullptr) {
        GetVListBoxComboPopup()->Bind(wxEVT_MOTION, &CMyFileComboboxView::OnListMotion, this);
        m_listHooked = true;
    }
}

void CMyFileComboboxView::OnListMotion(wxMouseEvent& event) {
    event.Skip(); // the list still follows the pointer with its highlight
    wxVListBoxComboPopup* list = GetVListBoxComboPopup();
    // The list's own hit test would find the window's, not the row's (it is shadowed there).
    const int item = list->VirtualHitTest(event.GetPosition().y);
    const wxString tip = item >= 0 ? ListTip(static_cast<unsigned>(item)) : wxString();
    if (tip.empty()) {
        list->UnsetToolTip();
    } else if (list->GetToolTipText() != tip) {
        list->SetToolTip(tip);
    }
}

void CMyFileComboboxView::UpdateDisplayWidth() {
    // The box shows the chosen entry shortened to its text's room.
    m_row.SetDisplayWidth(TextRoom(),
                          [this](std::string_view text) { return GetTextExtent(ToWx(text)).GetWidth(); });
}
