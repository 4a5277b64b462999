#include "Dialogs/ChipPages/CChipPropertyPageView.h"

#include "Dialogs/WxTextView.h"

#include <wx/headerctrl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <wx/settings.h>

#include <algorithm>
#include <charconv>

namespace {

// The header, with its columns readable from outside.
class CChipGridHeader : public wxHeaderCtrlSimple {
public:
    using wxHeaderCtrlSimple::GetColumn;
    using wxHeaderCtrlSimple::wxHeaderCtrlSimple;
};

wxPGChoices ToChoices(const std::vector<std::string>& options) {
    wxPGChoices choices;
    for (const std::string& option : options) {
        choices.Add(ToWx(option));
    }
    return choices;
}

int IndexOf(const std::vector<std::string>& options, const std::string& text) {
    for (size_t n = 0; n < options.size(); ++n) {
        if (options[n] == text) {
            return static_cast<int>(n);
        }
    }
    return -1;
}

} // namespace

CChipPropertyPageView::CChipPropertyPageView(wxWindow* parent, CChipPropertyPage& page, wxWindowID id)
    : CMyDialogView(parent, page, id), m_page(page) {
    m_header = new CChipGridHeader(this);
    m_grid = new CPropertyGridView(this);
    // The first column keeps the page's width instead of following the window.
    m_grid->SetWindowStyleFlag(m_grid->GetWindowStyleFlag() & ~wxPG_SPLITTER_AUTO_CENTER);
    m_description = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_header, 0, wxEXPAND);
    sizer->Add(m_grid, 1, wxEXPAND);
    sizer->Add(m_description, 0, wxEXPAND);
    SetSizer(sizer);

    // A cell cut by a narrower window shows its whole text when the pointer rests on it.
    m_grid->SetWindowStyleFlag(m_grid->GetWindowStyleFlag() | wxPG_TOOLTIPS);
    // The grid may move its splitter when it gets its size; the header follows it.
    m_grid->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        CallAfter([this] { KeepSplitter(); });
    });
    m_grid->Bind(wxEVT_PG_COL_DRAGGING, [this](wxPropertyGridEvent& event) {
        event.Skip();
        m_nameWidth = m_grid->GetSplitterPosition();
        CallAfter([this] { KeepSplitter(); });
    });
    m_grid->SetItemChangedHandler(
        [this](const std::string& key, int, const std::string& text) { ItemChanged(key, text); });
    m_grid->Bind(wxEVT_PG_SELECTED, [this](wxPropertyGridEvent& event) {
        ShowDescription(event.GetProperty());
        event.Skip();
    });
    m_page.SetGridObserver([this] { ShowPage(); });
    ShowPage();
}

CChipPropertyPageView::~CChipPropertyPageView() {
    m_page.SetGridObserver({});
}

wxPGProperty* CChipPropertyPageView::ItemProperty(int item) const {
    return item >= 0 && static_cast<size_t>(item) < m_items.size() ? m_items[static_cast<size_t>(item)]
                                                                   : nullptr;
}

wxPGProperty* CChipPropertyPageView::GroupProperty(int group) const {
    return group >= 0 && static_cast<size_t>(group) < m_groups.size() ? m_groups[static_cast<size_t>(group)]
                                                                      : nullptr;
}

const wxHeaderColumn& CChipPropertyPageView::HeaderColumn(unsigned column) const {
    return static_cast<const CChipGridHeader*>(m_header)->GetColumn(column);
}

std::string CChipPropertyPageView::DescriptionShown() const {
    return FromWx(m_description->GetValue());
}

void CChipPropertyPageView::ShowPage() {
    if (!m_page.IsBuilt()) {
        return;
    }
    if (m_items.size() != m_page.Grid().Items().size()) {
        BuildGrid();
    }
    SyncItems();
    // The selected item's editor was made before its value came: it shows the value now.
    if (m_grid->GetSelection() != nullptr) {
        m_grid->RefreshEditor();
    }
    m_grid->Refresh();
}

void CChipPropertyPageView::BuildGrid() {
    const CChipPropertyGrid& model = m_page.Grid();
    const sChipGridLayout& layout = model.Layout();
    m_grid->Clear();
    m_groups.clear();
    m_items.clear();
    m_options.clear();

    while (m_header->GetColumnCount() > 0) {
        m_header->DeleteColumn(0);
    }
    m_header->AppendColumn(wxHeaderColumnSimple(ToWx(layout.NameHeader), layout.FirstColumnWidth));
    // The value column reaches past any window width.
    m_header->AppendColumn(wxHeaderColumnSimple(ToWx(layout.ValueHeader), 4000));
    // ...so the header asks for no width of its own: the grid's names and options say how wide
    // the page is.
    m_header->SetMinSize(wxSize(1, -1));
    LimitDescriptionRows(m_descriptionLimit);

    for (const auto& group : model.Groups()) {
        m_groups.push_back(m_grid->AppendGroupRow(*group));
    }
    const auto& items = model.Items();
    for (size_t n = 0; n < items.size(); ++n) {
        const sChipGridItem& item = items[n];
        wxPGProperty* parent = item.Group >= 0 ? GroupProperty(item.Group) : nullptr;
        const std::string key = std::to_string(n);
        wxPGProperty* property = nullptr;
        if (item.Editable) {
            property = new wxStringProperty(ToWx(item.Name), ToWx(key), ToWx(item.Value));
            if (parent != nullptr) {
                m_grid->AppendIn(parent, property);
            } else {
                m_grid->Append(property);
            }
            property->SetHelpString(ToWx(item.Description));
        } else if (item.ShowsUnlisted) {
            property =
                m_grid->AppendSizeItem(parent, key, item.Name, item.Options, item.Value, item.Description);
        } else {
            property =
                m_grid->AppendOptionItem(parent, key, item.Name, item.Options,
                                         std::max(IndexOf(item.Options, item.Value), 0), item.Description);
        }
        m_items.push_back(property);
        m_options.push_back(item.Options);
    }
    m_grid->ExpandAll();

    // Three pixels taller than the toolkit's grid font (at 96 dots per inch), where the page has
    // the room for it (LimitWidth).
    if (!m_baseFont.IsOk()) {
        m_baseFont = m_grid->GetFont();
        m_largeFont = m_baseFont;
        m_largeFont.SetFractionalPointSize(m_baseFont.GetFractionalPointSize() + 2.25);
    }
    m_grid->SetFont(m_baseFont);
    m_baseNeededWidth = FitColumns();
    m_grid->SetFont(m_largeFont);
    m_neededWidth = FitColumns();
    m_grid->SetMinSize(wxDefaultSize); // the limit is set again below, in the font it picks
    LimitWidth(m_widthLimit);

    for (wxPGProperty* property : m_items) {
        if (property != nullptr) {
            m_grid->SelectProperty(property);
            ShowDescription(property);
            break;
        }
    }
    Layout();
}

int CChipPropertyPageView::FitColumns() {
    // Every name whole: the widest label with its indent.
    m_nameWidth = m_page.Grid().Layout().FirstColumnWidth;
    // An item under a group is indented by about a row's height.
    const auto fitName = [this](const wxPGProperty* property) {
        const int depth = static_cast<int>(std::max(1u, property->GetDepth()));
        m_nameWidth = std::max(m_nameWidth, m_grid->GetMarginWidth() + (depth - 1) * m_grid->GetRowHeight() +
                                                m_grid->GetTextExtent(property->GetLabel()).x + 8);
    };
    for (const wxPGProperty* property : m_groups) {
        fitName(property);
    }
    for (const wxPGProperty* property : m_items) {
        fitName(property);
    }
    // Every value whole, whichever option is chosen.
    int valueWidth = 0;
    for (const wxPGProperty* property : m_items) {
        for (unsigned n = 0; n < property->GetChoices().GetCount(); ++n) {
            valueWidth = std::max(valueWidth, m_grid->GetTextExtent(property->GetChoices().GetLabel(n)).x);
        }
        valueWidth = std::max(valueWidth, m_grid->GetTextExtent(property->GetValueAsString()).x);
    }
    // The group rows' words too: they are the page's values as much as the options are.
    for (const wxPGProperty* property : m_groups) {
        valueWidth = std::max(valueWidth, m_grid->GetTextExtent(property->GetValueAsString()).x);
    }
    // The chosen option's list button is about a row's height wide.
    const int valueRoom = valueWidth + m_grid->GetRowHeight() + 8;
    const int needed = m_nameWidth + valueRoom + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_grid) +
                       m_grid->GetWindowBorderSize().x;
    // Every row in view without scrolling the grid, hidden ones included (a chip may show them):
    // the page's fields are what a run is made with.
    const int rows = static_cast<int>(m_groups.size() + m_items.size());
    m_neededHeight = rows * m_grid->GetRowHeight() + m_grid->GetWindowBorderSize().y + 2;
    return needed;
}

bool CChipPropertyPageView::LargeFont() const {
    return m_largeFont.IsOk() && m_grid->GetFont() == m_largeFont;
}

void CChipPropertyPageView::LimitWidth(int width) {
    // A page held narrower than its texts in the larger font takes the toolkit's own, which shows
    // them whole where the larger one would cut them.
    if (m_baseFont.IsOk()) {
        const bool large = width <= 0 || width >= m_neededWidth;
        if (LargeFont() != large) {
            m_grid->SetFont(large ? m_largeFont : m_baseFont);
            FitColumns();
        }
    }
    const int needed = LargeFont() || !m_baseFont.IsOk() ? m_neededWidth : m_baseNeededWidth;
    const int wanted = width > 0 ? std::min(needed, width) : needed;
    if (width == m_widthLimit && m_grid->GetMinSize() == wxSize(wanted, m_neededHeight)) {
        return; // asked again for what it has: nothing to lay out or draw
    }
    m_widthLimit = width;
    m_grid->SetMinSize(wxSize(wanted, m_neededHeight));
    InvalidateBestSize();
    KeepSplitter();
}

void CChipPropertyPageView::LimitDescriptionRows(int rows) {
    m_descriptionLimit = rows;
    if (!m_page.IsBuilt()) {
        return;
    }
    // A hidden pane gives its rows to the fields: they are what a run is made with.
    if (m_description->IsShown() != (rows >= 0)) {
        m_description->Show(rows >= 0);
        InvalidateBestSize();
    }
    const int own = m_page.Grid().Layout().DescriptionRows;
    const int shown = rows > 0 ? std::min(rows, own) : own;
    const wxSize least(-1, m_description->GetCharHeight() * shown + 8);
    if (m_description->GetMinSize() != least) {
        m_description->SetMinSize(least);
        InvalidateBestSize();
    }
}

void CChipPropertyPageView::KeepSplitter() {
    m_grid->PlaceEditor();
    // A grid not yet given its width cannot take the splitter there.
    if (m_nameWidth <= 0 || m_grid->GetClientSize().x <= m_nameWidth / 2) {
        return;
    }
    // A page held narrower than its texts keeps some room for the values as well.
    const bool held = m_widthLimit > 0 && m_widthLimit < (LargeFont() ? m_neededWidth : m_baseNeededWidth);
    const int wanted = held ? std::min(m_nameWidth, m_grid->GetClientSize().x * 3 / 5) : m_nameWidth;
    if (m_grid->GetSplitterPosition() != wanted) {
        m_grid->PlaceSplitter(wanted);
    }
    // The header's columns start where the grid's do.
    const int splitter = m_grid->GetSplitterPosition();
    if (m_header->GetColumnCount() > 0 && HeaderColumn(0).GetWidth() != splitter) {
        const wxString title = HeaderColumn(0).GetTitle();
        m_header->DeleteColumn(0);
        m_header->InsertColumn(wxHeaderColumnSimple(title, splitter), 0);
    }
}

void CChipPropertyPageView::SyncItems() {
    const auto& items = m_page.Grid().Items();
    for (size_t n = 0; n < items.size() && n < m_items.size(); ++n) {
        const sChipGridItem& item = items[n];
        wxPGProperty* property = m_items[n];
        if (FromWx(property->GetLabel()) != item.Name) {
            m_grid->SetPropertyLabel(property, ToWx(item.Name));
        }
        if (FromWx(property->GetHelpString()) != item.Description) {
            m_grid->SetPropertyHelpString(property, ToWx(item.Description));
        }
        if (!item.Editable && m_options[n] != item.Options) {
            property->SetChoices(ToChoices(item.Options));
            m_options[n] = item.Options;
        }
        if (item.Editable) {
            if (FromWx(property->GetValueAsString()) != item.Value) {
                property->SetValue(wxVariant(ToWx(item.Value)));
            }
        } else if (item.ShowsUnlisted) {
            static_cast<CSizeListPropertyView*>(property)->ShowText(ToWx(item.Value));
        } else {
            const int index = IndexOf(item.Options, item.Value);
            if (index >= 0 && index != property->GetChoiceSelection()) {
                property->SetChoiceSelection(index);
            }
        }
        if (property->IsEnabled() != item.Enabled) {
            m_grid->EnableProperty(property, item.Enabled);
        }
        if (property->HasFlag(wxPG_PROP_HIDDEN) == item.Visible) {
            m_grid->HideProperty(property, !item.Visible);
        }
    }
}

void CChipPropertyPageView::ItemChanged(const std::string& key, const std::string& text) {
    int item = -1;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), item);
    if (error == std::errc() && end == key.data() + key.size()) {
        m_page.ChangeItem(item, text);
    }
}

void CChipPropertyPageView::ShowDescription(wxPGProperty* property) {
    m_description->ChangeValue(property != nullptr ? property->GetHelpString() : wxString());
}
